# reduzer-accountd in a child process under attack beside a good client, and a long soak:
# latency, resident memory and CPU time of the server itself.
add_library(reduzer_accountd_bench_server STATIC ${CMAKE_CURRENT_LIST_DIR}/accountd_forked_server.cpp)
target_link_libraries(reduzer_accountd_bench_server PUBLIC reduzer_accountd)
foreach(name attack soak)
    add_executable(bench_accountd_${name} ${CMAKE_CURRENT_LIST_DIR}/accountd_${name}_bench.cpp)
    target_link_libraries(bench_accountd_${name} PRIVATE
        reduzer_accountd_bench_server reduzer_test_support benchmark::benchmark)
endforeach()
