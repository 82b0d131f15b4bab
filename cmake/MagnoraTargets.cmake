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
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} magnora_test_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        TEST_FILTER "-Screens.*"
        PROPERTIES ENVIRONMENT "MAGNORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
    # A program that runs a windowed tool may take pictures of its windows too (suite "Screens").
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        TEST_FILTER "Screens.*"
        PROPERTIES ENVIRONMENT "MAGNORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" LABELS screens)
endfunction()


# A GoogleTest program with windows: its main runs the toolkit (tests/support/window_test_main.cpp),
# each case gets a fresh HOME, and the test command provides the X server.
function(magnora_add_window_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} magnora_window_test_support GTest::gtest GTest::gmock)
    target_precompile_headers(${name} REUSE_FROM magnora_window_test_support)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        TEST_FILTER "-Screens.*"
        PROPERTIES ENVIRONMENT "MAGNORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" LABELS window)
    # Cases of the suite "Screens" only take pictures of windows for review (build/screens); one label
    # each, since the discovery step keeps only the first value of a list.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        TEST_FILTER "Screens.*"
        PROPERTIES ENVIRONMENT "MAGNORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" LABELS screens)
endfunction()

# The program's resources (data/Resources: the help pages) in a "Resources" folder beside a program,
# where the program looks for them.
function(magnora_copy_resources target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/data/Resources
                $<TARGET_FILE_DIR:${target}>/Resources)
endfunction()
