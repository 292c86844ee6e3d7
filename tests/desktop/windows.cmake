# The tests of a Windows build, run under Wine on this Linux machine.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Wine and its prefix come from cmake/Wine.cmake, which every Windows build includes. Each program
# runs through wine_run.py, so that its test ends when it does, whatever Wine's services hold
# open, and starts once more only when Wine lost its server as it started, before it ran.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${Python3_EXECUTABLE} ${ZANTRO_DESKTOP_TESTS}/wine_run.py ${ZANTRO_WINE})

# Offscreen, Qt for Windows reads fonts from one folder through FreeType rather than asking the
# system: the Linux tests' faces, so both runs lay the window out alike.
set(ZANTRO_WINDOWS_GUI_ENVIRONMENT "QT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/liberation2")

# The simulator is a Linux program that a test under Wine cannot start: it is started around the
# test. Every such test points the Wine user's proxy setting at its own simulator, and the
# prefix's registry is one for all, so they take turns.
# Optional: the test's own name, when it is a second run of `target`, and the run's arguments.
function(zantro_add_windows_sim_test target)
    set(name ${target})
    set(arguments ${ARGN})
    if(arguments)
        list(POP_FRONT arguments name)
    endif()
    add_test(NAME ${name}
             COMMAND ${Python3_EXECUTABLE} ${ZANTRO_DESKTOP_TESTS}/with_gateway_sim.py
                     ${PROJECT_SOURCE_DIR}/tools/gateway_sim.py ${ZANTRO_WINE}
                     $<TARGET_FILE:${target}> ${arguments})
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_internet_settings)
endfunction()

function(zantro_add_windows_program_tests)
    # libcurl, WinHTTP and the HTML parser come with the HTTP module on the first send, not with the
    # program.
    add_test(NAME program_links_no_network
             COMMAND sh -c "${CMAKE_OBJDUMP} -p \"$1\" | grep 'DLL Name' && ! ${CMAKE_OBJDUMP} -p \"$1\" | grep 'DLL Name' | grep -qiE 'curl|winhttp|gumbo|Network'"
                     sh $<TARGET_FILE:zantro>)

    # The real program on the real windows platform, on its own X server: one send with keyboard
    # and mouse, and nothing written to the prefix's files or registry.
    add_test(NAME windows_end_to_end
             COMMAND ${Python3_EXECUTABLE} ${ZANTRO_DESKTOP_TESTS}/wine_end_to_end.py
                     ${ZANTRO_WINE} ${ZANTRO_WINEPREFIX} $<TARGET_FILE:zantro>
                     ${PROJECT_SOURCE_DIR}/tools/gateway_sim.py)
    # Alone: the tests share one Wine prefix, and so one Wine server, whose desktop would belong
    # to this test's X server while it runs, and could outlive it.
    set_tests_properties(windows_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                         RESOURCE_LOCK wine_internet_settings RUN_SERIAL TRUE)

    # The Windows program under a window manager, driven by keys and another program's clipboard,
    # as the Linux one is; the Wine user's proxy setting is the shared one.
    add_test(NAME real_desktop
             COMMAND ${Python3_EXECUTABLE} ${ZANTRO_DESKTOP_TESTS}/real_desktop.py
                     --wine ${ZANTRO_WINE} $<TARGET_FILE:zantro>
                     ${PROJECT_SOURCE_DIR}/tools/gateway_sim.py)
    set_tests_properties(real_desktop PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                         RESOURCE_LOCK wine_internet_settings RUN_SERIAL TRUE
                         ENVIRONMENT ZANTRO_WINEPREFIX=${ZANTRO_WINEPREFIX})

endfunction()
