# Runs the C preprocessor over an OpenCL root file from the source root, so the line markers
# carry paths relative to it, and writes a dependency file with absolute paths, which the build
# tool resolves against the build folder.
# An optional prelude is placed in front unexpanded, with a line marker naming it. Files to
# append are included after the root file, in the order given ("|" between them), through a
# root text read from standard input, so no path of the build folder reaches the line markers.
# -D CC=... -D ROOT=<source root> -D INPUT=<root file, relative> [-D PRELUDE=<file, relative>]
# [-D APPEND=<file|file|..., relative>] -D OUTPUT=<text> -D DEPFILE=<file>
if(APPEND)
    string(REPLACE "|" ";" append "${APPEND}")
    set(root_text "#include \"${INPUT}\"\n")
    foreach(file ${append})
        string(APPEND root_text "#include \"${file}\"\n")
    endforeach()
    file(WRITE ${OUTPUT}.root "${root_text}")
    execute_process(
        COMMAND ${CC} -E -x c -nostdinc -undef -I . - -o ${OUTPUT}
                -MD -MF ${DEPFILE}.relative -MT ${OUTPUT}
        INPUT_FILE ${OUTPUT}.root
        WORKING_DIRECTORY ${ROOT}
        RESULT_VARIABLE status)
else()
    execute_process(
        COMMAND ${CC} -E -x c -nostdinc -undef -I . ${INPUT} -o ${OUTPUT}
                -MD -MF ${DEPFILE}.relative -MT ${OUTPUT}
        WORKING_DIRECTORY ${ROOT}
        RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "preprocessing ${INPUT} failed")
endif()
if(PRELUDE)
    file(READ ${ROOT}/${PRELUDE} prelude)
    file(READ ${OUTPUT} expanded)
    file(WRITE ${OUTPUT} "# 1 \"${PRELUDE}\"\n${prelude}${expanded}")
endif()
file(READ ${DEPFILE}.relative deps)
string(REGEX REPLACE "([ \t\n])(\\./)?([^/ \t\n\\\\][^ \t\n]*)" "\\1${ROOT}/\\3" deps "${deps}")
file(WRITE ${DEPFILE} "${deps}")
