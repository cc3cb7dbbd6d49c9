# reduzer-accountd against real clients on loopback: the desktop client's own TUpdateClient for
# the requests, load and a crash; a raw socket driver for bad input.
file(GLOB accountd_e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/accountd_*.cpp)
reduzer_add_test(accountd_e2e_tests GTEST LABELS integration TIMEOUT 120 DISCOVERY_TIMEOUT 60
    SOURCES ${accountd_e2e_sources}
    LIBS reduzer_accountd reduzer_client reduzer_platform_posix
    PROGRAMS reduzer-accountd)
