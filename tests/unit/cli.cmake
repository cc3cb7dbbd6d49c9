# The command-line front end in-process: options, output formats, terminal lines; and the
# command-line library it shares with the peers (parser, prompts).
add_executable(cli_tests
    ${CMAKE_CURRENT_LIST_DIR}/cli/cli_options_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli/command_line_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli/terminal_prompt_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli/own_status_format_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli/terminal_ui_test.cpp)
target_link_libraries(cli_tests PRIVATE reduzer_cli GTest::gtest_main)
gtest_discover_tests(cli_tests PROPERTIES LABELS unit)
