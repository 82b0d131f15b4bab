# One library per subsystem; headers are included from the src/ root ("foundation/text.h").
function(magnora_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# A GoogleTest program whose cases ctest lists one by one when it runs.
function(magnora_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} magnora_test_support GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "MAGNORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

set(_magnora_window_test_environment
    "MAGNORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;MAGNORA_SCREENS=${PROJECT_SOURCE_DIR}/build/screens;GDK_BACKEND=x11;NO_AT_BRIDGE=1;GTK_OVERLAY_SCROLLING=0")

# Properties whose value is a list (several variables, several labels) cannot go through
# gtest_discover_tests: its layers of list expansion split the value into separate arguments, so
# the tests lost all but their first variable. They are set on the discovered tests afterwards, by
# a script ctest includes after the one that lists them in `list_var`.
function(_magnora_set_discovered_properties list_var labels)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${list_var}_properties.cmake")
    file(WRITE "${script}"
        "if(${list_var})\n"
        "    set_tests_properties(\${${list_var}} PROPERTIES\n"
        "        ENVIRONMENT [==[${_magnora_window_test_environment}]==] LABELS [==[${labels}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# A GoogleTest program with windows: its main runs the toolkit (tests/support/window_test_main.cpp),
# each case gets a fresh HOME, and the test command provides the X server.
function(magnora_add_window_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} magnora_window_test_support GTest::gtest GTest::gmock)
    target_precompile_headers(${name} REUSE_FROM magnora_window_test_support)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        TEST_FILTER "-Screens.*" TEST_LIST ${name}_WINDOW_TESTS)
    _magnora_set_discovered_properties(${name}_WINDOW_TESTS "window")
    # Cases of the suite "Screens" only take pictures of windows for review (build/screens).
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        TEST_FILTER "Screens.*" TEST_LIST ${name}_SCREEN_TESTS)
    _magnora_set_discovered_properties(${name}_SCREEN_TESTS "window;screens")
endfunction()

# The program's resources (data/Resources: the help pages) in a "Resources" folder beside a program,
# where the program looks for them.
function(magnora_copy_resources target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/data/Resources
                $<TARGET_FILE_DIR:${target}>/Resources)
endfunction()
