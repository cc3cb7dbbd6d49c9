# Qt Test programs for the own account window and its list view, run offscreen.
foreach(name cool_list_view own_info_form)
    reduzer_add_test(test_owninfo_${name} QTEST LABELS gui TEST_NAME owninfo_${name}
        SOURCES owninfo/${name}_test.cpp
        LIBS reduzer_owninfo)
endforeach()
