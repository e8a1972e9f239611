# The Debian packages, built by `make package` with `cpack -G DEB`, one per component:
#   zavlo384-tools  (component tools) zavlo384-cli and zavlo384-station, their manual
#                   pages, the guide and the examples with the demo; nothing of Qt, for a
#                   line server without a desktop;
#   zavlo384        (component window) the window, its desktop entry, icon and manual
#                   page; depends on the tools of the same version.
# Each carries its copyright file and changelog in /usr/share/doc/<package>/.
set(ZAVLO384_PACKAGING ${CMAKE_CURRENT_LIST_DIR})
# The packages' own revision of the release: a new package of the same release counts up.
set(ZAVLO384_DEB_REVISION 1)
set(ZAVLO384_DEB_VERSION ${ZAVLO384_VERSION_TEXT}-${ZAVLO384_DEB_REVISION})

set(ZV_PACKAGE_tools zavlo384-tools)
set(ZV_PACKAGE_window zavlo384)
set(CPACK_COMPONENTS_ALL tools)
if(TARGET zavlo384)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()

set(ZV_DOC_TOOLS share/doc/${ZV_PACKAGE_tools})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ZV_DOC_TOOLS} COMPONENT tools)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/zavlo384.png)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/zavlo384.png DESTINATION ${ZV_DOC_TOOLS}/docs COMPONENT tools)
endif()
# The demo runs from here as it is: it finds the programs on the PATH.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${ZV_DOC_TOOLS}/examples COMPONENT tools
        USE_SOURCE_PERMISSIONS)
if(TARGET zavlo384)
  install(FILES ${ZAVLO384_PACKAGING}/zavlo384.desktop DESTINATION share/applications COMPONENT window)
  install(FILES ${ZAVLO384_PACKAGING}/zavlo384.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT window)
endif()

# The changelog as Debian keeps it, compressed without a time stamp so that two builds of
# one release give the same bytes.
find_program(GZIP gzip REQUIRED)
set(ZV_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
configure_file(${ZAVLO384_PACKAGING}/changelog.in ${ZV_PACKAGING_OUT}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${ZV_PACKAGING_OUT}/changelog.Debian.gz
  COMMAND ${GZIP} -9nkf changelog.Debian
  DEPENDS ${ZV_PACKAGING_OUT}/changelog.Debian
  WORKING_DIRECTORY ${ZV_PACKAGING_OUT}
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${ZV_PACKAGING_OUT}/changelog.Debian.gz)

foreach(component ${CPACK_COMPONENTS_ALL})
  set(package ${ZV_PACKAGE_${component}})
  install(FILES ${ZAVLO384_PACKAGING}/copyright ${ZV_PACKAGING_OUT}/changelog.Debian.gz
          DESTINATION share/doc/${package} COMPONENT ${component})
  # The packages are not for Debian's archive, so there is no package request's bug for
  # their first changelog entry to close.
  file(WRITE ${ZV_PACKAGING_OUT}/overrides/${package} "${package}: initial-upload-closes-no-bugs\n")
  install(FILES ${ZV_PACKAGING_OUT}/overrides/${package} DESTINATION share/lintian/overrides COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME zavlo384)
set(CPACK_PACKAGE_VERSION ${ZAVLO384_VERSION_TEXT})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZAVLO384_DEB_REVISION})
set(CPACK_PACKAGE_CONTACT "Zavlo384 developers <zavlo384@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The long descriptions keep within 80 columns, for the terminals that show them.
set(ZV_DEB_ABOUT
    "Zavlo384 sends a controller's monitor commands in PBT telegrams over a\n"
    "serial line, downloads Motorola S-record images in acknowledged blocks,\n"
    "runs command scripts with checks of the replies and keeps a running\n"
    "report.\n"
    ".\n")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${ZV_PACKAGE_tools})
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
    "service and download tool for a controller on a serial line (batch)\n"
    ${ZV_DEB_ABOUT}
    "This package holds the batch front end for production lines\n"
    "(zavlo384-cli), the simulated controller station for training and tests\n"
    "(zavlo384-station) and the examples with a demo of the two; it needs no\n"
    "desktop. The window is in the package zavlo384.")
# srec_cat makes the binary the demo compares the read-back image with.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "srecord")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${ZV_PACKAGE_window})
set(CPACK_COMPONENT_WINDOW_DEPENDS tools)
string(CONCAT CPACK_DEBIAN_WINDOW_DESCRIPTION
    "service and download tool for a controller on a serial line (window)\n"
    ${ZV_DEB_ABOUT}
    "This package holds the window for service technicians, with a Czech\n"
    "interface (zavlo384). The batch front end and the simulated station are\n"
    "in zavlo384-tools.")
# Qt loads its platform plugins at run time, so the library scan cannot see them: without
# them the window cannot open on a desktop. The window's fonts (DejaVu Sans and Sans Mono)
# and Qt's Czech texts are files it asks for by name.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, qt6-translations-l10n")

include(CPack)
