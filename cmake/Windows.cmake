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
