# The command-line front end in-process: options, output formats, terminal lines; and the
# command-line library it shares with the peers (parser, prompts).
reduzer_add_test(cli_tests GTEST LABELS unit
    SOURCES cli/cli_options_test.cpp cli/command_line_test.cpp cli/terminal_prompt_test.cpp
            cli/own_status_format_test.cpp cli/terminal_ui_test.cpp
    LIBS reduzer_cli)
