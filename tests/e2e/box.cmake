# The box link end to end: the commands against a real tarn-box-sim, the serial transport on a
# pseudo-terminal, the framed exchange against a scripted transport, and a box that cannot be
# opened (with the udev rule that gives access). Serial: the box answers within 100 ms, which
# other tests competing for the CPU can upset.
reduzer_add_test(box_e2e_tests GTEST LABELS integration SERIAL DISCOVERY_TIMEOUT 30
    SOURCES box_access_test.cpp box_read_test.cpp box_send_command_test.cpp
            box_serial_transport_test.cpp box_sim_options_test.cpp
    LIBS reduzer_commands reduzer_box reduzer_boxsim PkgConfig::LIBUSB
    PROGRAMS tarn-box-sim)
target_compile_definitions(box_e2e_tests PRIVATE
    TARN_BOX_RULES="${PROJECT_SOURCE_DIR}/packaging/60-tarn-box.rules"
    TARN_BOX_POSTINST="${PROJECT_SOURCE_DIR}/packaging/reduzer-dealer-admin/postinst")
