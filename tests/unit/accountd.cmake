# reduzer-accountd's parts without a network: frame parser, session, storage, command line.
file(GLOB accountd_unit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/accountd/*.cpp)
add_executable(accountd_unit_tests ${accountd_unit_sources})
target_link_libraries(accountd_unit_tests PRIVATE reduzer_accountd GTest::gtest_main)
gtest_discover_tests(accountd_unit_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
