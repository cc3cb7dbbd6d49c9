include(${CMAKE_CURRENT_LIST_DIR}/common/core_fuzzer.cmake)
reduzer_add_core_fuzzer(fuzz_serial_parse ${CMAKE_CURRENT_LIST_DIR}/src/serial_parse.cpp)
