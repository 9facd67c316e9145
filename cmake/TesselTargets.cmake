# Common settings for every target of the project.
# Headers are included by their path from the top of the tree ("hid/hid.h"); a library passes
# that root on to what links it.
function(tessel_target_options target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    else()
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A unity build includes each source into a combined one, where GCC takes the source's
        # anonymous namespace for a header's and warns of every type that uses it.
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
    if(TESSEL_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
        # GCC's flow analysis misreads the instrumentation: false "may be used uninitialized"
        # warnings inside the standard library's <regex>.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
        endif()
    endif()
    if(TESSEL_SANITIZE OR TESSEL_TSAN)
        # After the build type's -O2 -g: a sanitizer's reports still name every function, file
        # and line at -O1 with line tables only, and the instrumented code then compiles in less
        # than half the time (UBSan's checks are slow to optimise at -O2).
        target_compile_options(${target} PRIVATE -O1 -g1)
    endif()
    if(TESSEL_FUZZ)
        # Coverage feedback for the fuzzer in every library it reaches, but not in the harnesses
        # and test helpers (see the list).
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                                 -fno-sanitize-recover=all -fno-omit-frame-pointer
            -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage_ignorelist.txt)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(TESSEL_TSAN)
        target_compile_options(${target} PRIVATE -fsanitize=thread)
        target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
endfunction()

# The platform's file of each seam a folder has: <seam>_windows.cpp on Windows, <seam>_linux.cpp
# elsewhere (<seam>_<platform>_test.cpp for a test's). A seam may have a file for one platform
# only (a test of what only one platform does); a seam with neither file is a mistake. WINDOWS_LIBS and LINUX_LIBS are what those files link.
# tessel_platform_sources(target seam... [WINDOWS_LIBS libs...] [LINUX_LIBS libs...])
function(tessel_platform_sources target)
    cmake_parse_arguments(P "" "" "WINDOWS_LIBS;LINUX_LIBS" ${ARGN})
    if(WIN32)
        set(platform windows)
        set(libs ${P_WINDOWS_LIBS})
    else()
        set(platform linux)
        set(libs ${P_LINUX_LIBS})
    endif()
    foreach(seam IN LISTS P_UNPARSED_ARGUMENTS)
        file(GLOB any RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
             ${CMAKE_CURRENT_SOURCE_DIR}/${seam}_linux*.cpp
             ${CMAKE_CURRENT_SOURCE_DIR}/${seam}_windows*.cpp)
        if(NOT any)
            message(FATAL_ERROR "${target}: no file for the seam ${seam}")
        endif()
        foreach(name ${seam}_${platform}.cpp ${seam}_${platform}_test.cpp)
            if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
                target_sources(${target} PRIVATE ${name})
            endif()
        endforeach()
    endforeach()
    if(libs)
        target_link_libraries(${target} PRIVATE ${libs})
    endif()
endfunction()

# A GoogleTest program beside the code it tests, registered with CTest.
# tessel_add_test(NAME name SOURCES ... [PLATFORM seams...] LIBS ... LABELS ... [SIM args...]
#                 [TIMEOUT s] [SHARDS n])
# PLATFORM adds each seam's file of this platform (tessel_platform_sources). With SIM, the
# program runs under the virtual converter (tessel-sim SIM-args -- program).
# With SHARDS, its cases are split among n tests name_0 ... name_<n-1> (GoogleTest's sharding),
# which run side by side; only for a program whose cases each make a virtual converter, folders
# and servers of their own, so they take no resource lock.
function(tessel_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT;SHARDS" "SOURCES;PLATFORM;LIBS;LABELS;SIM" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_PLATFORM)
        tessel_platform_sources(${T_NAME} ${T_PLATFORM})
    endif()
    tessel_target_options(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(T_SHARDS)
        math(EXPR last_shard "${T_SHARDS} - 1")
        foreach(shard RANGE ${last_shard})
            add_test(NAME ${T_NAME}_${shard} COMMAND ${T_NAME})
            set_tests_properties(${T_NAME}_${shard} PROPERTIES
                LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}")
        endforeach()
        return()
    endif()
    if(T_SIM)
        add_test(NAME ${T_NAME}
                 COMMAND $<TARGET_FILE:tessel-sim> ${T_SIM} -- $<TARGET_FILE:${T_NAME}>)
        set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK tessel_sim)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()

# A program that draws pictures at build time, from one source file with Qt Gui (and Qt Svg, for
# the scalable icons of packaging/icon_files.h). Built here, unless this is a cross build: its
# pictures are then drawn by the same program of a build of this tree for the build machine
# (TESSEL_HOST_BUILD_DIR), so they are the same on every platform and nothing of the target has to
# run while building.
# Sets `var` to what a custom command runs and depends on.
function(tessel_drawing_program var name source)
    if(CMAKE_CROSSCOMPILING)
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        tessel_host_drawing_program(program ${folder} ${name})
        set(${var} ${program} PARENT_SCOPE)
    else()
        find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE Qt6::Gui Qt6::Svg)
        tessel_target_options(${name})
        set(${var} ${name} PARENT_SCOPE)
    endif()
endfunction()

# The drawing program `name` of the source folder `folder` that a cross build runs: the host
# build's.
function(tessel_host_drawing_program var folder name)
    set(program ${TESSEL_HOST_BUILD_DIR}/${folder}/${name})
    if(NOT TESSEL_HOST_BUILD_DIR OR NOT EXISTS ${program})
        message(FATAL_ERROR "A cross build draws its pictures with ${name} of a build for "
                            "the build machine: set TESSEL_HOST_BUILD_DIR to one")
    endif()
    set(${var} ${program} PARENT_SCOPE)
endfunction()

# On Windows, a program's icon as Explorer, the Start menu and the file types it opens show it:
# `target`.ico among its resources, drawn by the drawing program `name` of the source folder
# `folder` with the arguments ARGN before the file's name.
# tessel_windows_icon(target folder name [arguments...])
function(tessel_windows_icon target folder name)
    if(NOT WIN32)
        return()
    endif()
    set(program ${name})
    if(CMAKE_CROSSCOMPILING)
        tessel_host_drawing_program(program ${folder} ${name})
    endif()
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
    set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}-icon.rc)
    add_custom_command(OUTPUT ${icon} COMMAND ${program} ${ARGN} ${icon} DEPENDS ${program}
                       VERBATIM)
    file(WRITE ${resources} "1 ICON \"${icon}\"\n")
    set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${icon})
    target_sources(${target} PRIVATE ${resources})
endfunction()

# A program with Qt windows. On Windows, Qt is static: the windows platform plugin comes in by
# default, the offscreen one (the window tests, and QT_QPA_PLATFORM=offscreen) is added here.
function(tessel_qt_program target)
    if(WIN32)
        qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin)
    endif()
endfunction()
