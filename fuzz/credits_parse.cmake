include(${CMAKE_CURRENT_LIST_DIR}/common/core_fuzzer.cmake)
reduzer_add_core_fuzzer(fuzz_credits_parse ${CMAKE_CURRENT_LIST_DIR}/src/credits_parse.cpp)
