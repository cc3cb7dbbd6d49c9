# The Qt event pump and client socket (Qt Test, offscreen).
add_executable(test_gui_platform ${CMAKE_CURRENT_LIST_DIR}/platform_test.cpp)
set_target_properties(test_gui_platform PROPERTIES AUTOMOC ON)
target_link_libraries(test_gui_platform PRIVATE reduzer_platform_qt Qt6::Network Qt6::Test)
add_test(NAME gui.platform COMMAND test_gui_platform)
set_tests_properties(gui.platform PROPERTIES LABELS gui ENVIRONMENT QT_QPA_PLATFORM=offscreen
    TIMEOUT 120)
