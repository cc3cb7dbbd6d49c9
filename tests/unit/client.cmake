# TUpdateClient and the dealer commands against scripted server peers.
reduzer_add_test(client_tests GTEST LABELS unit DISCOVERY_TIMEOUT 30
    SOURCES client/update_client_test.cpp client/commands_test.cpp client/event_loop_test.cpp
            client/runner_test.cpp client/settings_test.cpp
    LIBS reduzer_commands reduzer_platform_posix)
