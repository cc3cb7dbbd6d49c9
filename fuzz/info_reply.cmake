include(${CMAKE_CURRENT_LIST_DIR}/common/core_fuzzer.cmake)
reduzer_add_core_fuzzer(fuzz_info_reply ${CMAKE_CURRENT_LIST_DIR}/src/info_reply.cpp)
