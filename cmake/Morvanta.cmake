# Shared rules for the project's libraries and tests.

# Warnings and sanitizers for our own targets only.
function(morvanta_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(MORVANTA_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${MORVANTA_SANITIZE}
                                                 -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=all)
        target_link_options(${target} PRIVATE -fsanitize=${MORVANTA_SANITIZE})
    endif()
endfunction()

# morvanta_add_library(<target> SOURCES ... [DEPS ...])
# One library per folder of the layout; headers are included by their path from the root.
function(morvanta_add_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    morvanta_target_defaults(${target})
endfunction()

# morvanta_add_test(<target> LABEL <area> SOURCES ... [DEPS ...])
function(morvanta_add_test target)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
    morvanta_target_defaults(${target})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${ARG_LABEL}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
