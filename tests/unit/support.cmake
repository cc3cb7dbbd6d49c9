# Shared test helpers: scripted server peers, test keys, the command fixture and a real
# reduzer-accountd process (the doubles they build on are in tests/support/CMakeLists.txt).
add_library(reduzer_test_support STATIC
    ${PROJECT_SOURCE_DIR}/tests/support/accountd_process.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/command_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/peer_script.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/scripted_server.cpp)
target_link_libraries(reduzer_test_support PUBLIC reduzer_test_doubles reduzer_commands reduzer_platform_posix GTest::gtest
                      Threads::Threads)
