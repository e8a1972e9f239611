# The Windows build (make windows, in build-windows/): common/, link/, engine/ and the
# batch front end (zavlo384-cli.exe) with their win32/ sides, nothing of Qt; with
# ZAVLO384_TESTS, the tests that run under Wine (tests/win32/).
set(ZAVLO384_GUI OFF)
add_subdirectory(common)
add_subdirectory(link)
add_subdirectory(engine)
add_subdirectory(app)

if(ZAVLO384_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()

# make windows-package: the zip for users (cmake/WindowsPackage.cmake).
add_custom_target(windows_package
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DEXE=$<TARGET_FILE:zavlo384-cli> -DSTRIP=${CMAKE_STRIP}
          -DNAME=zavlo384-cli-${ZAVLO384_VERSION_TEXT}-win64 -DOUT=${CMAKE_BINARY_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/WindowsPackage.cmake
  DEPENDS zavlo384-cli
  VERBATIM)
