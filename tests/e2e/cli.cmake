# reduzer-dealer as a child process against reduzer-accountd and tarn-box-sim; both programs'
# password prompts on a pseudo-terminal, their shell completion scripts and --version.
find_package(nlohmann_json 3 REQUIRED)
reduzer_add_test(cli_e2e_tests GTEST LABELS integration TIMEOUT 120
    SOURCES cli/completion_test.cpp cli/password_prompt_test.cpp cli/reduzer_dealer_test.cpp
        cli/version_test.cpp
    LIBS reduzer_cli reduzer_accountd nlohmann_json::nlohmann_json
    PROGRAMS reduzer-accountd tarn-box-sim reduzer-dealer)
target_compile_definitions(cli_e2e_tests PRIVATE
    COMPLETIONS_DIR="${PROJECT_BINARY_DIR}/completions")
add_dependencies(cli_e2e_tests reduzer-accountd-completions reduzer-dealer-completions)
