# reduzer-accountd against real clients on loopback: the desktop client's own TUpdateClient for
# the requests, load and a crash; a raw socket driver for bad input.
file(GLOB accountd_e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/accountd_*.cpp)
add_executable(accountd_e2e_tests ${accountd_e2e_sources})
target_link_libraries(accountd_e2e_tests PRIVATE
    reduzer_accountd reduzer_client reduzer_platform_posix GTest::gtest_main)
target_include_directories(accountd_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(accountd_e2e_tests PRIVATE
    ACCOUNTD_BINARY="$<TARGET_FILE:reduzer-accountd>")
add_dependencies(accountd_e2e_tests reduzer-accountd)
gtest_discover_tests(accountd_e2e_tests PROPERTIES LABELS integration TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
