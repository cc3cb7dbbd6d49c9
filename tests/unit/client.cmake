# TUpdateClient and the dealer commands against scripted server peers.
add_executable(client_tests
    ${CMAKE_CURRENT_LIST_DIR}/client/update_client_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client/commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client/event_loop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client/runner_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client/settings_test.cpp)
target_link_libraries(client_tests PRIVATE reduzer_test_support GTest::gtest_main)
gtest_discover_tests(client_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 30)
