# Qt Test programs for the own account window and its list view, run offscreen.
foreach(name cool_list_view own_info_form)
    add_executable(test_owninfo_${name} ${CMAKE_CURRENT_LIST_DIR}/owninfo/${name}_test.cpp)
    set_target_properties(test_owninfo_${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(test_owninfo_${name} PRIVATE reduzer_owninfo Qt6::Test)
    add_test(NAME owninfo_${name} COMMAND test_owninfo_${name})
    set_tests_properties(owninfo_${name} PROPERTIES
        LABELS gui ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endforeach()
