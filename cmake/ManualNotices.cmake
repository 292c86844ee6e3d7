# Test: the manual page explains every notice the program can show, so that a new one is not
# shipped undocumented. The notices are the string literals in src/ that end in "!".
# Usage: cmake -DSOURCE_DIR=<top of the sources> -P ManualNotices.cmake
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp)
file(READ ${SOURCE_DIR}/data/zantro.1 manual)
set(notices)
foreach(source IN LISTS sources)
    file(READ ${source} code)
    string(REGEX MATCHALL "QStringLiteral\\(\"[^\"]*!\"\\)" found "${code}")
    list(APPEND notices ${found})
endforeach()
# Finding none would mean the notices moved out of sight and nothing was checked.
if(NOT notices)
    message(FATAL_ERROR "no notices found in ${SOURCE_DIR}/src")
endif()
foreach(notice IN LISTS notices)
    string(REGEX REPLACE "^QStringLiteral\\(\"(.*)\"\\)$" "\\1" notice "${notice}")
    string(FIND "${manual}" ".B ${notice}\n" at)
    if(at EQUAL -1)
        message(SEND_ERROR "data/zantro.1 does not explain the notice \"${notice}\"")
    endif()
endforeach()
