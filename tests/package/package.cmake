# The window icon compiled into the desktop client (Qt Test, offscreen). The packages themselves
# are checked by scripts/package-check.sh, from ./run package and ./run test.
reduzer_add_test(test_gui_app_icon QTEST LABELS gui TEST_NAME gui.app_icon
    SOURCES app_icon_test.cpp
    LIBS reduzer_app)
