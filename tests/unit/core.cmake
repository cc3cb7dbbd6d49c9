# Unit tests of the Qt-free core library.
file(GLOB core_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*.cpp)
reduzer_add_test(core_tests GTEST LABELS unit DISCOVERY_TIMEOUT 60
    SOURCES ${core_test_sources}
    LIBS reduzer_core)
