# Helpers shared by the subsystem folders.

# tornel_library(NAME SOURCES... [LIBS ...]) - a static subsystem library.
function(tornel_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# tornel_plugin(NAME SOURCES... [LIBS ...]) - a plug-in library in plugins/, exporting only the
# four component-server entry points, registered into the build tree's machine store after
# every build so that tests and `make run` find it.
function(tornel_plugin name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tornel_comserver)
    set_target_properties(${name} PROPERTIES
        PREFIX "lib"
        LIBRARY_OUTPUT_DIRECTORY ${TORNEL_INSTALL_DIR}/plugins
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
    add_dependencies(${name} tornel-regsvr)
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND $<TARGET_FILE:tornel-regsvr> $<TARGET_FILE:${name}>
        COMMENT "Registering ${name}")
    set_property(GLOBAL APPEND PROPERTY TORNEL_PLUGINS ${name})
endfunction()

# tornel_test(NAME SOURCES... LIBS ... [LABELS ...] [PLUGINS ...] [REALTIME]) - a GoogleTest
# program whose tests ctest discovers; PLUGINS are built (and so registered) before it runs.
# REALTIME: its tests play against a real-time clock and run alone (no other test loads the
# machine meanwhile).
function(tornel_test name)
    cmake_parse_arguments(ARG "REALTIME" "" "SOURCES;LIBS;LABELS;PLUGINS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tornel_testsupport GTest::gtest GTest::gmock)
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    if(ARG_PLUGINS)
        add_dependencies(${name} ${ARG_PLUGINS})
    endif()
    set(serial FALSE)
    if(ARG_REALTIME)
        set(serial TRUE)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300 RUN_SERIAL ${serial})
    # Discovery passes only the first of several labels on; the folder's label list carries
    # them all to the tests discovered in it.
    list(LENGTH ARG_LABELS labelCount)
    if(labelCount GREATER 1)
        set_property(DIRECTORY APPEND PROPERTY LABELS ${ARG_LABELS})
    endif()
endfunction()
