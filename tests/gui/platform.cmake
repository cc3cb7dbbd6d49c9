# The Qt event pump and client socket (Qt Test, offscreen).
reduzer_add_test(test_gui_platform QTEST LABELS gui TIMEOUT 120 TEST_NAME gui.platform
    SOURCES platform_test.cpp
    LIBS reduzer_platform_qt Qt6::Network)
