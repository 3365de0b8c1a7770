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

# morvanta_add_test(<target> LABEL <area> SOURCES ... [DEPS ...] [LOCK <resource>])
# LOCK: the target's tests share something on disk and run one at a time (beside other tests).
function(morvanta_add_test target)
    cmake_parse_arguments(ARG "" "LABEL;LOCK" "SOURCES;DEPS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
    morvanta_target_defaults(${target})
    set(lock)
    if(ARG_LOCK)
        set(lock RESOURCE_LOCK ${ARG_LOCK})
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${ARG_LABEL}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                   ${lock})
endfunction()

# morvanta_embed_opencl(<out var> ROOT <file relative to the source root>
#                       [PRELUDE <file relative to the source root>]
#                       [APPEND <files relative to the source root>...]
#                       HEADER <header to include> FUNCTION <name> | BY_PATH)
# Preprocesses an OpenCL root file (line markers kept) and compiles the text into a generated
# source, either behind FUNCTION with its FNV-1a-64 hash or, with BY_PATH, as the symbols a
# Function whose library path is ROOT looks up; <out var> receives that source. The prelude is
# placed in front verbatim, so its conditionals reach the OpenCL compiler; the APPEND files are
# included after the root file, in their order.
function(morvanta_embed_opencl out_var)
    cmake_parse_arguments(ARG "BY_PATH" "ROOT;PRELUDE;HEADER;FUNCTION" "APPEND" ${ARGN})
    list(JOIN ARG_APPEND "|" append)
    set(append_deps ${ARG_APPEND})
    list(TRANSFORM append_deps PREPEND ${PROJECT_SOURCE_DIR}/)
    set(prelude_deps)
    if(ARG_PRELUDE)
        set(prelude_deps ${PROJECT_SOURCE_DIR}/${ARG_PRELUDE})
    endif()
    get_filename_component(name ${ARG_ROOT} NAME)
    set(text ${CMAKE_CURRENT_BINARY_DIR}/${name}.i)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    add_custom_command(
        OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -D CC=${CMAKE_C_COMPILER} -D ROOT=${PROJECT_SOURCE_DIR}
                -D INPUT=${ARG_ROOT} -D PRELUDE=${ARG_PRELUDE} -D APPEND=${append}
                -D OUTPUT=${text}
                -D DEPFILE=${text}.d -P ${PROJECT_SOURCE_DIR}/cmake/preprocess_opencl.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_ROOT} ${prelude_deps} ${append_deps}
                ${PROJECT_SOURCE_DIR}/cmake/preprocess_opencl.cmake
        DEPFILE ${text}.d
        COMMENT "Preprocessing ${ARG_ROOT}"
        VERBATIM)
    if(ARG_BY_PATH)
        set(embed_arguments --symbol ${text} ${source} ${ARG_ROOT})
    else()
        set(embed_arguments ${text} ${source} ${ARG_HEADER} ${ARG_FUNCTION})
    endif()
    add_custom_command(
        OUTPUT ${source}
        COMMAND embed_text ${embed_arguments}
        DEPENDS embed_text ${text}
        COMMENT "Embedding ${ARG_ROOT}"
        VERBATIM)
    set(${out_var} ${source} PARENT_SCOPE)
endfunction()

# morvanta_copy_resources(<target> <folder under resources> <glob> <what>)
# Copies resources/<folder> to <target's folder>/Contents/Resources/<folder>, where the program
# looks for it; the copy is made again whenever a file changes. The targets of one build folder
# share one copy: two copies removing and filling the same folder at once would race.
function(morvanta_copy_resources target folder pattern what)
    string(MD5 folder_hash "${CMAKE_CURRENT_BINARY_DIR}")
    string(SUBSTRING "${folder_hash}" 0 12 folder_hash)
    set(copy copy_${folder}_${folder_hash})
    if(NOT TARGET ${copy})
        set(source ${PROJECT_SOURCE_DIR}/resources/${folder})
        file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/${pattern})
        set(destination $<TARGET_FILE_DIR:${target}>/Contents/Resources/${folder})
        set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${folder}_resources.stamp)
        add_custom_command(
            OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} -E rm -rf ${destination}
            COMMAND ${CMAKE_COMMAND} -E copy_directory ${source} ${destination}
            COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
            DEPENDS ${files}
            COMMENT "Copying ${what} for ${target}"
            VERBATIM)
        add_custom_target(${copy} DEPENDS ${stamp})
    endif()
    add_dependencies(${target} ${copy})
endfunction()

# morvanta_copy_profiles(<target>): the effect-preset index files (resources/profiles).
function(morvanta_copy_profiles target)
    morvanta_copy_resources(${target} profiles *.json "the preset index files")
endfunction()

# morvanta_copy_branded_presets(<target>): the shipped presets (resources/branded_presets),
# where the presets manager reads them.
function(morvanta_copy_branded_presets target)
    morvanta_copy_resources(${target} branded_presets *.mvpreset "the shipped presets")
endfunction()

# morvanta_copy_icc_profiles(<target>)
# Copies the generated built-in ICC profiles to <target's folder>/Contents/Resources/icc, where
# the program looks for them.
function(morvanta_copy_icc_profiles target)
    add_dependencies(${target} icc_profile_files)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${MORVANTA_ICC_DIR}
                $<TARGET_FILE_DIR:${target}>/Contents/Resources/icc
        VERBATIM)
endfunction()
