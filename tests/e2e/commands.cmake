# The dealer commands against a real reduzer-accountd child process.
add_executable(dealer_commands_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/commands/dealer_commands_test.cpp)
target_link_libraries(dealer_commands_e2e_tests PRIVATE reduzer_test_support GTest::gtest_main)
target_compile_definitions(dealer_commands_e2e_tests PRIVATE
    ACCOUNTD_BINARY="$<TARGET_FILE:reduzer-accountd>")
add_dependencies(dealer_commands_e2e_tests reduzer-accountd)
gtest_discover_tests(dealer_commands_e2e_tests PROPERTIES LABELS integration TIMEOUT 120)
