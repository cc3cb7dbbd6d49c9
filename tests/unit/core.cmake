# Unit tests of the Qt-free core library.
file(GLOB core_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*.cpp)
add_executable(core_tests ${core_test_sources})
target_link_libraries(core_tests PRIVATE reduzer_core reduzer_test_doubles GTest::gtest_main)
target_include_directories(core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/core)
gtest_discover_tests(core_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
