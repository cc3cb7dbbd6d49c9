# Throughput of the core's hot paths beside raw OpenSSL on the same buffers.
file(GLOB bench_core_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*.cpp)
add_executable(bench_core ${bench_core_sources})
target_link_libraries(bench_core PRIVATE reduzer_core benchmark::benchmark)
