# reduzer-accountd on SQLite beside PostgreSQL with one and with three servers: balance requests
# and credit moves per second over 8 connections, in one run.
add_executable(bench_accountd_pg ${CMAKE_CURRENT_LIST_DIR}/accountd_pg_bench.cpp)
target_link_libraries(bench_accountd_pg PRIVATE
    reduzer_test_support reduzer_accountd reduzer_client reduzer_platform_posix benchmark::benchmark)
