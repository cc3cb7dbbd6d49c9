# Whole dealer commands against an in-process reduzer-accountd on loopback: Create Account beside
# the server's own processing time, and Own Account Status of a 12 MiB block beside Triple-DES,
# beside a paced line, and in peak memory beside the block.
add_library(bench_client_support STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_client_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paced_relay.cpp)
target_link_libraries(bench_client_support PUBLIC
    reduzer_test_support reduzer_accountd reduzer_commands reduzer_platform_posix benchmark::benchmark)
add_executable(bench_client ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp)
target_link_libraries(bench_client PRIVATE bench_client_support)
add_executable(bench_own_status ${CMAKE_CURRENT_LIST_DIR}/own_status_bench.cpp)
target_link_libraries(bench_own_status PRIVATE bench_client_support)
# Its memory figure runs the command-line client as a child process.
target_compile_definitions(bench_own_status PRIVATE
    REDUZER_DEALER_PATH="$<TARGET_FILE:reduzer-dealer>")
add_dependencies(bench_own_status reduzer-dealer)
