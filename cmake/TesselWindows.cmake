# What the Windows build (toolchain cmake/mingw-w64-x86_64.cmake) takes from elsewhere: hidapi's
# Windows backend, GoogleTest and CLI11; its tests run under wine.
if(TESSEL_SANITIZE OR TESSEL_TSAN OR TESSEL_FUZZ)
    message(FATAL_ERROR "The sanitizer and fuzz builds are Linux builds")
endif()

# The programs' icons are Windows resources (tessel_windows_icon).
enable_language(RC)

# printf formats are checked against GNU's rules by the Linux build. mingw-w64's compiler checks
# the attribute against Microsoft's C library, whereas its own printf (mingw-w64's, which C++
# programs use) takes GNU's formats: its warnings would be wrong.
add_compile_options(-Wno-format)

# mingw-w64's libstdc++ 12 has no futex, and its atomic waits can miss their wake-up (GCC bug
# 106183). std::stop_callback waits through one (a binary semaphore) when it is destroyed while
# its callback runs on another thread, as when a condition_variable_any's wait for a stop token
# ends just as the window asks the job to stop: the job then hangs, and the window with it.
# Semaphores of the system's own (winpthreads) in their place.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

# GoogleTest from Debian's source of it (package googletest), built with the cross compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Every test under wine runs in a wine session of its own (testing/wine_session.py): a prefix of
# its own, linked from a template prefix that each ctest run makes anew (CTestCustom.cmake
# below), a wine server of its own, and wine's HID bus up before its program starts. Test
# programs of this build run so as CTest's emulator; the tests that drive a program from outside
# take the same session from the environment TESSEL_WINE_ENVIRONMENT lists.
find_program(TESSEL_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(TESSEL_PYTHON /usr/bin/python3)
set(TESSEL_WINE_SESSION ${PROJECT_SOURCE_DIR}/testing/wine_session.py)
# Windows programs on an X display of their own: TESSEL_WINE_DESKTOP WIDTHxHEIGHT -- COMMAND...
set(TESSEL_WINE_DESKTOP ${TESSEL_PYTHON} ${PROJECT_SOURCE_DIR}/testing/wine_desktop.py)
set(TESSEL_WINE_ENVIRONMENT
    TESSEL_WINE=${TESSEL_WINE} TESSEL_WINESERVER=${TESSEL_WINESERVER}
    TESSEL_WINE_HID_BUS=${CMAKE_BINARY_DIR}/testing/tessel-wine-hid-bus.exe
    TESSEL_WINE_TEMPLATE=${CMAKE_BINARY_DIR}/wine-prefix TESSEL_WINE_SESSION=${TESSEL_WINE_SESSION})
set(CMAKE_CROSSCOMPILING_EMULATOR env ${TESSEL_WINE_ENVIRONMENT} ${TESSEL_PYTHON}
                                  ${TESSEL_WINE_SESSION} once --)
list(JOIN TESSEL_WINE_ENVIRONMENT " " environment)
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
     "set(CTEST_CUSTOM_PRE_TEST \"env ${environment} ${TESSEL_PYTHON} ${TESSEL_WINE_SESSION} template --prefix ${CMAKE_BINARY_DIR}/wine-prefix\")\n")

add_subdirectory(third_party/hidapi)
add_library(tessel_hidapi INTERFACE)
target_link_libraries(tessel_hidapi INTERFACE hidapi::winapi)

# A Linux build of this tree (scripts/test's), whose programs this build runs: the drawing
# programs make the pictures, the test drivers run the Windows programs inside its tessel-sim.
set(TESSEL_HOST_BUILD_DIR "" CACHE PATH
    "A Linux build of this tree, whose drawing programs and wine test drivers this build runs")

# CLI11 is header-only: Debian's copy (package libcli11-dev), taken into the build folder so that
# nothing else of the host's /usr/include reaches the cross compiler.
file(COPY /usr/include/CLI DESTINATION ${CMAKE_BINARY_DIR}/cli11)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${CMAKE_BINARY_DIR}/cli11)
