# The stamp that the program and its HTTP module both carry, so that the program loads only the
# module built with it. It is a digest of everything that makes the two binaries what they are: the
# sources, the build files, the compiler and its settings. The same sources built the same way give
# the same stamp (builds stay reproducible); any change gives another. Unlike a digest of the
# module file, it survives stripping, which packaging does to both.
#
# Usage: cmake -DOUTPUT=<header> -DSOURCE_DIR=<top of the sources> -DSETTINGS=<text>
#              -DINPUTS=<files, relative to SOURCE_DIR> -P BuildStamp.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(text "${SETTINGS}")
foreach(input IN LISTS INPUTS)
    file(SHA256 ${SOURCE_DIR}/${input} digest)
    string(APPEND text "\n${input} ${digest}")
endforeach()
string(SHA256 stamp "${text}")

set(header "// Made by cmake/BuildStamp.cmake from the sources and the build settings.
#pragma once
#define ZANTRO_BUILD_STAMP \"zantro-build-stamp:${stamp}\"
")
# Rewritten only when it changes, so that what includes it is not rebuilt for nothing.
set(old "")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL header)
    file(WRITE ${OUTPUT} "${header}")
endif()
