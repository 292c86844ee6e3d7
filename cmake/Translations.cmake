# Test: every text the user reads is translated in each translations/*.ts file, and nothing else
# is there. Each file is finished (no entry unfinished, vanished, obsolete or empty), and lupdate,
# run over the sources into a copy of the files with the options the update target uses, leaves
# the copy as it is: a text added, changed or dropped in the sources would change it.
# Usage: cmake -DSOURCE_DIR=<top of the sources> -DLUPDATE=<lupdate> -DWORK_DIR=<scratch folder>
#        "-DOPTIONS=<lupdate's options>" -P Translations.cmake
file(GLOB ts_files ${SOURCE_DIR}/translations/*.ts)
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.ui)
if(NOT ts_files OR NOT sources)
    message(FATAL_ERROR "no translations or no sources found under ${SOURCE_DIR}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(copies)
foreach(ts IN LISTS ts_files)
    get_filename_component(name ${ts} NAME)
    file(READ ${ts} text)
    foreach(state unfinished vanished obsolete)
        if(text MATCHES "<translation type=\"${state}\"")
            message(SEND_ERROR "translations/${name} has ${state} entries")
        endif()
    endforeach()
    if(text MATCHES "<translation>[ \t\n]*</translation>|<translation */>")
        message(SEND_ERROR "translations/${name} has empty translations")
    endif()
    file(COPY ${ts} DESTINATION ${WORK_DIR})
    list(APPEND copies ${WORK_DIR}/${name})
endforeach()

execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${sources} -ts ${copies}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed (${status}):\n${output}")
endif()
foreach(ts IN LISTS ts_files)
    get_filename_component(name ${ts} NAME)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ts} ${WORK_DIR}/${name}
                    RESULT_VARIABLE differs)
    if(differs)
        execute_process(COMMAND diff -u ${ts} ${WORK_DIR}/${name} OUTPUT_VARIABLE difference)
        message(SEND_ERROR "translations/${name} is not what lupdate makes of the sources; build "
                           "the update_translations target and translate what it marks "
                           "unfinished:\n${difference}")
    endif()
endforeach()
