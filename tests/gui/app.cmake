# The desktop client's windows: main window and runner wiring, the dealer dialogs (Qt Test,
# offscreen).
foreach(name main_window dialogs)
    add_executable(test_gui_${name} ${CMAKE_CURRENT_LIST_DIR}/app_${name}_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/app_modal.cpp)
    set_target_properties(test_gui_${name} PROPERTIES AUTOMOC ON)
    target_include_directories(test_gui_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(test_gui_${name} PRIVATE reduzer_app Qt6::Test)
    add_test(NAME gui.${name} COMMAND test_gui_${name})
    set_tests_properties(gui.${name} PROPERTIES LABELS gui
        ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
endforeach()
