# The dealer commands against a real reduzer-accountd child process.
reduzer_add_test(dealer_commands_e2e_tests GTEST LABELS integration TIMEOUT 120
    SOURCES commands/dealer_commands_test.cpp
    LIBS reduzer_commands reduzer_platform_posix
    PROGRAMS reduzer-accountd)
