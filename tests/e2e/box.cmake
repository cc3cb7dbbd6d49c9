# The box link end to end: the commands against a real tarn-box-sim, the serial transport on a
# pseudo-terminal, the framed exchange against a scripted transport, and a box that cannot be
# opened (with the udev rule that gives access).
add_executable(box_e2e_tests
    ${CMAKE_CURRENT_LIST_DIR}/box_access_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/box_read_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/box_send_command_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/box_serial_transport_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/box_sim_options_test.cpp)
target_link_libraries(box_e2e_tests PRIVATE reduzer_test_doubles reduzer_commands reduzer_box reduzer_boxsim
                                            PkgConfig::LIBUSB GTest::gtest_main)
target_compile_definitions(box_e2e_tests PRIVATE TARN_BOX_SIM="$<TARGET_FILE:tarn-box-sim>"
    TARN_BOX_RULES="${PROJECT_SOURCE_DIR}/packaging/60-tarn-box.rules"
    TARN_BOX_POSTINST="${PROJECT_SOURCE_DIR}/packaging/postinst")
add_dependencies(box_e2e_tests tarn-box-sim)
# Serial: the box answers within 100 ms, which other tests competing for the CPU can upset.
gtest_discover_tests(box_e2e_tests PROPERTIES LABELS integration RUN_SERIAL TRUE
                     DISCOVERY_TIMEOUT 30)
