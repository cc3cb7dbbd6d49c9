# reduzer-dealer as a child process against reduzer-accountd and tarn-box-sim; both programs'
# password prompts on a pseudo-terminal and their shell completion scripts.
find_package(nlohmann_json 3 REQUIRED)
add_executable(cli_e2e_tests
    ${CMAKE_CURRENT_LIST_DIR}/cli/completion_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli/password_prompt_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli/reduzer_dealer_test.cpp)
target_link_libraries(cli_e2e_tests PRIVATE reduzer_test_support reduzer_cli reduzer_accountd
                      nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_definitions(cli_e2e_tests PRIVATE
    ACCOUNTD_BINARY="$<TARGET_FILE:reduzer-accountd>"
    BOXSIM_BINARY="$<TARGET_FILE:tarn-box-sim>"
    CLI_BINARY="$<TARGET_FILE:reduzer-dealer>"
    COMPLETIONS_DIR="${PROJECT_BINARY_DIR}/completions")
add_dependencies(cli_e2e_tests reduzer-accountd tarn-box-sim reduzer-dealer
                 reduzer-accountd-completions reduzer-dealer-completions)
gtest_discover_tests(cli_e2e_tests PROPERTIES LABELS integration TIMEOUT 120)
