# The desktop client's windows: main window and runner wiring, the dealer dialogs (Qt Test,
# offscreen).
foreach(name main_window dialogs)
    add_executable(test_gui_${name} ${CMAKE_CURRENT_LIST_DIR}/app_${name}_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/app_modal.cpp)
    set_target_properties(test_gui_${name} PROPERTIES AUTOMOC ON)
    target_include_directories(test_gui_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(test_gui_${name} PRIVATE reduzer_app reduzer_test_doubles Qt6::Test)
    add_test(NAME gui.${name} COMMAND test_gui_${name})
    set_tests_properties(gui.${name} PROPERTIES LABELS gui
        ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
endforeach()

# The window end to end against a real reduzer-accountd.
add_executable(test_gui_end_to_end ${CMAKE_CURRENT_LIST_DIR}/app_end_to_end_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/app_modal.cpp)
target_include_directories(test_gui_end_to_end PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_gui_end_to_end PRIVATE reduzer_app reduzer_test_support Qt6::Test
                      GTest::gtest)
target_compile_definitions(test_gui_end_to_end PRIVATE
    ACCOUNTD_BINARY="$<TARGET_FILE:reduzer-accountd>")
add_dependencies(test_gui_end_to_end reduzer-accountd)
gtest_discover_tests(test_gui_end_to_end PROPERTIES LABELS gui TIMEOUT 120
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)
