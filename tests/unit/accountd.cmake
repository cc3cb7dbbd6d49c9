# reduzer-accountd's parts without a network: frame parser, session, storage, command line.
file(GLOB accountd_unit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/accountd/*.cpp)
reduzer_add_test(accountd_unit_tests GTEST LABELS unit DISCOVERY_TIMEOUT 60
    SOURCES ${accountd_unit_sources}
    LIBS reduzer_accountd)
# The configuration file the package ships, read by the tests with the serve command's options.
target_compile_definitions(accountd_unit_tests PRIVATE
    SHIPPED_ACCOUNTD_CONF="${PROJECT_SOURCE_DIR}/packaging/accountd.conf")
