# Installation and the Debian package (cpack -G DEB in the build folder, or ./run package).
include(GNUInstallDirs)
install(TARGETS reduzer-dealer reduzer-accountd tarn-box-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(REDUZER_GUI)
    install(TARGETS reduzer-dealer-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/reduzer-dealer-admin.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/reduzer-dealer-admin.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
file(GLOB man_pages ${PROJECT_SOURCE_DIR}/docs/man/*.1)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Access to the boxes for the user at the seat; the postinst makes udev apply it at once.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-tarn-box.rules DESTINATION lib/udev/rules.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reduzer-dealer-admin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TARN")
set(CPACK_PACKAGE_CONTACT "REDUZER dealer support <support@reduzer.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "REDUZER Dealer Admin Client for TARN Box dealers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The desktop client (reduzer-dealer-admin) and command-line front end\n(reduzer-dealer) with which a dealer creates and recharges sub-accounts,\nviews the own account database, extends box support terms, moves credits\nto a box and reads a connected box's serial number; with the reference\naccount server (reduzer-accountd) and a simulated box (tarn-box-sim).")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin at run time; shlibdeps cannot see that dependency.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
