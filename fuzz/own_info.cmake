include(${CMAKE_CURRENT_LIST_DIR}/common/core_fuzzer.cmake)
reduzer_add_core_fuzzer(fuzz_own_info ${CMAKE_CURRENT_LIST_DIR}/src/own_info.cpp)
