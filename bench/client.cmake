# Whole dealer commands against an in-process reduzer-accountd on loopback: Create Account beside
# the server's own processing time, and Own Account Status of a 12 MiB block beside Triple-DES.
add_library(bench_client_support STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_client_support.cpp)
target_link_libraries(bench_client_support PUBLIC
    reduzer_test_support reduzer_accountd reduzer_commands reduzer_platform_posix benchmark::benchmark)
add_executable(bench_client ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp)
target_link_libraries(bench_client PRIVATE bench_client_support)
add_executable(bench_own_status ${CMAKE_CURRENT_LIST_DIR}/own_status_bench.cpp)
target_link_libraries(bench_own_status PRIVATE bench_client_support)
