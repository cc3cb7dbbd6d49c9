# The desktop client's windows: main window and runner wiring, the dealer dialogs (Qt Test,
# offscreen).
foreach(name main_window dialogs)
    reduzer_add_test(test_gui_${name} QTEST LABELS gui TIMEOUT 120 TEST_NAME gui.${name}
        SOURCES app_${name}_test.cpp app_modal.cpp
        LIBS reduzer_app)
endforeach()

# The window end to end against a real reduzer-accountd.
reduzer_add_test(test_gui_end_to_end GTEST OWN_MAIN LABELS gui TIMEOUT 120
    SOURCES app_end_to_end_test.cpp app_modal.cpp
    LIBS reduzer_app Qt6::Test
    PROGRAMS reduzer-accountd)
