# reduzer-accountd under 1, 8 and 64 concurrent clients: handshakes, logins and balance
# requests per second, beside this machine's RSA-1024 private-key rate.
add_executable(bench_accountd ${CMAKE_CURRENT_LIST_DIR}/accountd_bench.cpp)
target_link_libraries(bench_accountd PRIVATE
    reduzer_test_support reduzer_accountd reduzer_client reduzer_platform_posix benchmark::benchmark)
