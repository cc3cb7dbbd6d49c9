# Shared test helpers: scripted server peer, recording ui, temporary folders.
file(GLOB test_support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
add_library(reduzer_test_support STATIC ${test_support_sources})
target_include_directories(reduzer_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(reduzer_test_support PUBLIC reduzer_commands reduzer_posix reduzer_core
                      GTest::gtest Threads::Threads)
