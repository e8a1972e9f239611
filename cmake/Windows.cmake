# The Windows build (make windows, in build-windows/): common/ and link/ with their win32/
# sides, and the engine's pure parts; with ZAVLO384_TESTS, the tests that run under Wine
# (tests/win32/). The rest of the engine and the batch front end join as they move onto
# the seams of common/.
add_subdirectory(common)
add_subdirectory(link)

add_subdirectory(engine)

if(ZAVLO384_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()
