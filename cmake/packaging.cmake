# Installation and the three Debian packages (./run package: cpack in build-release), one CPack
# component each:
#   client     reduzer-dealer-admin: the desktop client, reduzer-dealer, the box's udev rule
#   server     reduzer-accountd: the account server as a systemd service; links no Qt
#   simulator  tarn-box-sim
# The files Debian wants beside the programs (copyright, changelog, gzip'd man pages, icons,
# completions) are made here at build time; packaging/README.md says why the package looks as
# it does.
include(GNUInstallDirs)

set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${PROJECT_BINARY_DIR}/packaging)
set(pkg_files)

# gzip -9n: the best compression, and no name or time stamp in the header, so the same input
# makes the same bytes.
function(reduzer_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9n -c ${source} > ${output}
        DEPENDS ${source}
        COMMENT "gzip ${output}")
    set(pkg_files ${pkg_files} ${output} PARENT_SCOPE)
endfunction()

# Each package's documentation folder: the copyright of the whole source and its changelog.
function(reduzer_package_docs component package)
    install(FILES ${pkg_src}/copyright ${pkg_out}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

# The man page of a program, compressed, in its package.
function(reduzer_package_man component program)
    reduzer_gzip(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${pkg_out}/man/${program}.1.gz)
    install(FILES ${pkg_out}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${component})
    set(pkg_files ${pkg_files} PARENT_SCOPE)
endfunction()

# The completions the build writes from a program's own option tables (reduzer_add_completions).
function(reduzer_package_completions component program)
    install(FILES ${PROJECT_BINARY_DIR}/completions/bash/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${component})
    install(FILES ${PROJECT_BINARY_DIR}/completions/zsh/_${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT ${component})
endfunction()

file(MAKE_DIRECTORY ${pkg_out}/man)
# Native package: the one changelog of the source, as changelog.gz in every package.
reduzer_gzip(${pkg_src}/changelog ${pkg_out}/changelog.gz)

# --- client: reduzer-dealer-admin ---
install(TARGETS reduzer-dealer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
reduzer_package_man(client reduzer-dealer)
reduzer_package_completions(client reduzer-dealer)
reduzer_package_docs(client reduzer-dealer-admin)
# Access to the boxes for the user at the seat; the postinst makes udev apply it at once.
install(FILES ${pkg_src}/60-tarn-box.rules DESTINATION lib/udev/rules.d COMPONENT client)
if(REDUZER_GUI)
    install(TARGETS reduzer-dealer-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT client)
    reduzer_package_man(client reduzer-dealer-admin)
    install(FILES ${pkg_src}/reduzer-dealer-admin.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
    install(FILES ${pkg_src}/example.reduzer.DealerAdmin.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)

    # The icon: the SVG, and PNGs of the hicolor sizes made from it, which the desktop entry
    # names and the window shows (compiled into the program as :/icons/hicolor/...).
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set(icon_svg ${pkg_src}/reduzer-dealer-admin.svg)
    set(icon_pngs)
    foreach(size 16 22 24 32 48 64 128 256)
        set(png ${pkg_out}/icons/hicolor/${size}x${size}/apps/reduzer-dealer-admin.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/hicolor/${size}x${size}/apps
            COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
            DEPENDS ${icon_svg}
            COMMENT "Icon ${size}x${size}")
        list(APPEND icon_pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                COMPONENT client)
    endforeach()
    install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            COMPONENT client)
    add_custom_target(reduzer-icons DEPENDS ${icon_pngs})
    add_dependencies(reduzer_app reduzer-icons)
    qt_add_resources(reduzer_app reduzer_icons PREFIX /icons BASE ${pkg_out}/icons
                     FILES ${icon_pngs})
endif()

# --- server: reduzer-accountd ---
install(TARGETS reduzer-accountd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
reduzer_package_man(server reduzer-accountd)
reduzer_package_completions(server reduzer-accountd)
reduzer_package_docs(server reduzer-accountd)
# For the system's own prefix, where this system's systemd looks (Debian 12: units in
# /lib/systemd/system); below any other prefix, where an install there can write.
set(SYSTEMD_UNIT_DIR lib/systemd/system)
set(SYSUSERS_DIR lib/sysusers.d)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    pkg_get_variable(SYSTEMD_UNIT_DIR systemd systemdsystemunitdir)
    pkg_get_variable(SYSUSERS_DIR systemd sysusersdir)
    if(NOT SYSTEMD_UNIT_DIR OR NOT SYSUSERS_DIR)
        message(FATAL_ERROR "systemd's pkg-config file (systemd.pc) names no unit folders")
    endif()
endif()
install(FILES ${pkg_src}/reduzer-accountd.service DESTINATION ${SYSTEMD_UNIT_DIR} COMPONENT server)
install(FILES ${pkg_src}/reduzer-accountd.sysusers DESTINATION ${SYSUSERS_DIR}
        RENAME reduzer-accountd.conf COMPONENT server)
install(FILES ${pkg_src}/accountd.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/reduzer-accountd
        COMPONENT server)

# --- simulator: tarn-box-sim ---
install(TARGETS tarn-box-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)
reduzer_package_man(simulator tarn-box-sim)
reduzer_package_docs(simulator tarn-box-sim)

add_custom_target(reduzer-package-files ALL DEPENDS ${pkg_files})

# --- the packages ---
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server simulator)
set(CPACK_PACKAGE_NAME reduzer-dealer-admin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TARN")
set(CPACK_PACKAGE_CONTACT "REDUZER dealer support <support@reduzer.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE reduzer-dealer-admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Directories 0755 whatever the umask of the one who builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME reduzer-dealer-admin)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "REDUZER Dealer Admin Client for TARN Box dealers\n\
The desktop client (reduzer-dealer-admin) and command-line front end\n\
(reduzer-dealer) with which a dealer creates and recharges sub-accounts,\n\
views the own account database, extends box support terms, moves credits\n\
to a box and reads a connected box's serial number. A udev rule gives the\n\
user at the seat access to the boxes.")
# Qt loads its platform plugin at run time; shlibdeps cannot see that dependency.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-wine")
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${pkg_src}/reduzer-dealer-admin/postinst)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME reduzer-accountd)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "reference account server for the REDUZER dealer clients\n\
Serves the account protocol of the REDUZER dealer clients on TCP and keeps\n\
dealers, their sub-accounts and the box accounts in an SQLite database,\n\
with administrator's commands to fill it. Runs as a systemd service under\n\
its own system user.")
# The postinst makes the service's user with systemd-sysusers.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "systemd (>= 238) | systemd-sysusers")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${pkg_src}/reduzer-accountd/conffiles
    ${pkg_src}/reduzer-accountd/postinst ${pkg_src}/reduzer-accountd/prerm
    ${pkg_src}/reduzer-accountd/postrm)

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME tarn-box-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION
    "simulated TARN Box on a pseudo-terminal\n\
Opens a pseudo-terminal, prints its device path and answers the TARN Box's\n\
identity and information commands, with faults on demand, so that the\n\
REDUZER dealer clients can be tried and tested without a box.")
include(CPack)
