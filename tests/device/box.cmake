# The box link against emulated devices (umockdev): discovery, the USB transport answered live
# with real packet semantics, and the command over both kinds of box. Each program runs whole
# under umockdev-wrapper.
foreach(name box_discovery_device_test box_usb_device_test)
    reduzer_add_test(${name} GTEST UMOCKDEV LABELS device TIMEOUT 300
        SOURCES ${name}.cpp
        LIBS reduzer_test_umockdev reduzer_commands reduzer_box reduzer_boxsim
        PROGRAMS tarn-box-sim)
endforeach()
