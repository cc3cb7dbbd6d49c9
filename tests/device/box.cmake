# The box link against emulated devices (umockdev): discovery, the USB transport answered live
# with real packet semantics, and the command over both kinds of box. Each program runs whole
# under umockdev-wrapper.
if(REDUZER_HAVE_UMOCKDEV)
    foreach(name box_discovery_device_test box_usb_device_test)
        add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
        target_link_libraries(${name} PRIVATE reduzer_test_umockdev reduzer_commands reduzer_box
            GTest::gtest_main)
        target_compile_definitions(${name} PRIVATE TARN_BOX_SIM="$<TARGET_FILE:tarn-box-sim>")
        add_test(NAME ${name} COMMAND ${UMOCKDEV_WRAPPER} $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES LABELS device TIMEOUT 300)
    endforeach()
endif()
