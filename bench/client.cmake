# One whole Create Account command against an in-process reduzer-accountd, beside the server's
# own processing time for the same bytes.
if(TARGET reduzer_accountd_lib AND TARGET reduzer_commands AND TARGET reduzer_posix)
    add_executable(bench_client ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp)
    target_link_libraries(bench_client PRIVATE reduzer_accountd_lib reduzer_commands reduzer_posix
                          benchmark::benchmark)
endif()
