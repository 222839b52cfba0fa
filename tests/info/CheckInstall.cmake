# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks what a desktop and a user need from it.
# Arguments: BUILD_DIR (the build folder), SOURCE_DIR, APP_ID (the menu entry's name),
# VALIDATE (desktop-file-validate), APPSTREAMCLI.
if(DEFINED ENV{TMPDIR})
    set(tmp "$ENV{TMPDIR}")
else()
    set(tmp "/tmp")
endif()
string(RANDOM LENGTH 12 tag)
set(prefix "${tmp}/sprechkladde-install-${tag}")

function(fail message)
    file(REMOVE_RECURSE "${prefix}")
    message(FATAL_ERROR "${message}")
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    fail("cmake --install failed:\n${out}")
endif()

set(sizes 16 22 24 32 48 64 128 256)
file(GLOB samples RELATIVE "${SOURCE_DIR}/examples" "${SOURCE_DIR}/examples/*.txt")
set(desktop "${prefix}/share/applications/${APP_ID}.desktop")
set(metainfo "${prefix}/share/metainfo/${APP_ID}.metainfo.xml")
set(expected bin/sprechkladde bin/sprechkladde-desktop share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml share/icons/hicolor/scalable/apps/sprechkladde.svg
    share/man/man1/sprechkladde.1 share/man/man1/sprechkladde-desktop.1)
foreach(size ${sizes})
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/sprechkladde.png)
endforeach()
foreach(sample ${samples})
    list(APPEND expected share/sprechkladde/examples/${sample})
endforeach()
foreach(file ${expected})
    if(NOT EXISTS "${prefix}/${file}")
        fail("not installed: ${file}")
    endif()
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
message(STATUS "installed: ${installed}")

# Each icon has the size its folder promises (width and height in the PNG header).
foreach(size ${sizes})
    set(png "${prefix}/share/icons/hicolor/${size}x${size}/apps/sprechkladde.png")
    file(READ "${png}" header OFFSET 16 LIMIT 8 HEX)
    math(EXPR want "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" want "${want}")
    string(LENGTH "${want}" digits)
    math(EXPR zeros "8 - ${digits}")
    string(REPEAT "0" ${zeros} pad)
    if(NOT header STREQUAL "${pad}${want}${pad}${want}")
        fail("${png} is not ${size}x${size}: ${header}")
    endif()
endforeach()

# Nothing of ours is a shared library: the installed program must not search for one.
file(READ_ELF "${prefix}/bin/sprechkladde" RPATH rpath RUNPATH runpath)
if(rpath OR runpath)
    fail("the installed program carries a search path: ${rpath}${runpath}")
endif()

execute_process(COMMAND "${VALIDATE}" "${desktop}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    fail("desktop-file-validate:\n${out}")
endif()
# validate-tree also checks that metainfo, menu entry and icon belong together.
execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net --explain "${prefix}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    fail("appstreamcli validate-tree:\n${out}")
endif()

# The entry must name what was installed: the launcher on PATH and the icon by its theme name.
file(STRINGS "${desktop}" exec REGEX "^Exec=")
file(STRINGS "${desktop}" icon REGEX "^Icon=")
file(STRINGS "${desktop}" name REGEX "^Name=")
file(STRINGS "${desktop}" comment REGEX "^Comment=")
if(NOT exec STREQUAL "Exec=sprechkladde-desktop" OR NOT icon STREQUAL "Icon=sprechkladde")
    fail("Exec or Icon do not match the installed files: ${exec} ${icon}")
endif()
if(NOT name STREQUAL "Name=Trelvo Sprechkladde" OR NOT comment MATCHES "^Comment=.+")
    fail("Name or Comment missing: ${name} ${comment}")
endif()

# The man page renders without a warning, and its BEDIENUNG says what the README's guide says,
# word for word: the page is made from the guide, and nothing may be lost on the way.
find_program(GROFF groff)
if(NOT GROFF)
    fail("groff is missing (package groff-base)")
endif()
set(page "${prefix}/share/man/man1/sprechkladde.1")
execute_process(COMMAND "${GROFF}" -man -Tutf8 -k -ww -z "${page}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    fail("groff on the man page:\n${out}")
endif()
execute_process(COMMAND "${GROFF}" -man -Tutf8 -k -P-cbou -rLL=5000n -rHY=0 "${page}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE shown ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    fail("groff could not render the man page: ${err}")
endif()
string(REGEX MATCH "\nBEDIENUNG\n(.*)\nFILES\n" _ "${shown}")
set(shown "${CMAKE_MATCH_1}")
foreach(pair "‐;-" "−;-" "“;\"" "”;\"" "•;-")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(REPLACE "${from}" "${to}" shown "${shown}")
endforeach()
file(READ "${SOURCE_DIR}/README.md" readme)
string(REGEX MATCH "\n## Bedienung am Funktisch \\(Kurzanleitung\\)\n(.*)" _ "${readme}")
string(FIND "${CMAKE_MATCH_1}" "\n## " end)
string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} guide)
string(REGEX REPLACE "[*`]" "" guide "${guide}")
foreach(text shown guide)
    string(REGEX REPLACE "[ \t\n]+" " " ${text} "${${text}}")
    string(STRIP "${${text}}" ${text})
endforeach()
if(guide STREQUAL "" OR NOT shown STREQUAL guide)
    string(LENGTH "${guide}" length)
    set(at 0)
    while(at LESS length)
        string(SUBSTRING "${guide}" ${at} 1 a)
        string(SUBSTRING "${shown}" ${at} 1 b)
        if(NOT a STREQUAL b)
            break()
        endif()
        math(EXPR at "${at} + 1")
    endwhile()
    string(SUBSTRING "${guide}" ${at} 80 a)
    string(SUBSTRING "${shown}" ${at} 80 b)
    fail("the man page's BEDIENUNG differs from the README's guide at\n  README: ${a}\n  man:    ${b}")
endif()

# The launcher, with a stand-in for the program that notes where it ran and with what.
file(WRITE "${prefix}/bin/sprechkladde"
    "#!/bin/sh\npwd > \"$HOME/ran\"\nprintf '%s\\n' \"$@\" >> \"$HOME/ran\"\n")
file(CHMOD "${prefix}/bin/sprechkladde" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
function(launch home)
    file(MAKE_DIRECTORY "${home}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${home}"
            "${prefix}/bin/sprechkladde-desktop" "eins" "zwei drei"
        WORKING_DIRECTORY "${prefix}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        fail("sprechkladde-desktop failed:\n${out}")
    endif()
    file(STRINGS "${home}/ran" ran)
    if(NOT ran STREQUAL "${home}/Sprechkladde;eins;zwei drei")
        fail("the program ran as: ${ran}")
    endif()
endfunction()

# First start: the folder is created and holds every sample.
launch("${prefix}/home-new")
foreach(sample ${samples})
    file(READ "${prefix}/home-new/Sprechkladde/${sample}" copy)
    file(READ "${SOURCE_DIR}/examples/${sample}" original)
    if(NOT copy STREQUAL original)
        fail("${sample} was not copied whole to a new master data folder")
    endif()
endforeach()

# The operator's own files stay; only what is missing is added.
list(GET samples 0 own)
file(WRITE "${prefix}/home-own/Sprechkladde/${own}" "Eigener Eintrag\n")
launch("${prefix}/home-own")
file(READ "${prefix}/home-own/Sprechkladde/${own}" kept)
if(NOT kept STREQUAL "Eigener Eintrag\n")
    fail("the launcher replaced the operator's ${own}")
endif()
file(GLOB present RELATIVE "${prefix}/home-own/Sprechkladde" "${prefix}/home-own/Sprechkladde/*")
list(SORT present)
list(SORT samples)
if(NOT present STREQUAL samples)
    fail("missing samples were not added: ${present}")
endif()

# A program that ends with an error is not silent from the menu: the launcher shows what it
# wrote on the desktop (here a notify-send that notes what it was to show) and passes the
# status on. A session's QT_QPA_PLATFORM=wayland gets X11 as the fallback.
file(WRITE "${prefix}/bin/sprechkladde"
    "#!/bin/sh\necho \"platform: $QT_QPA_PLATFORM\" >&2\necho 'kaputt: Zeile eins' >&2\nexit 3\n")
file(MAKE_DIRECTORY "${prefix}/stubs")
file(WRITE "${prefix}/stubs/notify-send" "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/shown\"\n")
file(CHMOD "${prefix}/stubs/notify-send" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(MAKE_DIRECTORY "${prefix}/home-fail")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${prefix}/home-fail"
        "PATH=${prefix}/stubs:$ENV{PATH}" "QT_QPA_PLATFORM=wayland"
        "${prefix}/bin/sprechkladde-desktop"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 3 OR NOT err MATCHES "kaputt: Zeile eins")
    fail("a failing start ended with ${rc} and wrote: ${err}")
endif()
if(NOT EXISTS "${prefix}/home-fail/shown")
    fail("a failing start was not shown on the desktop")
endif()
file(READ "${prefix}/home-fail/shown" shown)
if(NOT shown MATCHES "Trelvo Sprechkladde wurde mit einem Fehler beendet"
   OR NOT shown MATCHES "kaputt: Zeile eins" OR NOT shown MATCHES "platform: wayland;xcb")
    fail("a failing start showed: ${shown}")
endif()

# A crash or a kill is told in German; what the shell wrote about it (in English) follows only
# as the detail. Each case: the signal, the status the launcher passes on, the German sentence.
foreach(case "SEGV;139;Das Programm ist abgestürzt \\(Speicherzugriffsfehler, Signal SEGV\\)\\."
             "KILL;137;Das Programm wurde von außen abgebrochen \\(Signal KILL\\)")
    list(GET case 0 signal)
    list(GET case 1 status)
    list(GET case 2 sentence)
    file(WRITE "${prefix}/bin/sprechkladde"
        "#!/bin/sh\necho 'Zeile vorher' >&2\nkill -${signal} $$\n")
    set(home "${prefix}/home-${signal}")
    file(MAKE_DIRECTORY "${home}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${home}"
            "PATH=${prefix}/stubs:$ENV{PATH}" "${prefix}/bin/sprechkladde-desktop"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL status)
        fail("a start ended by ${signal} ended the launcher with ${rc}: ${err}")
    endif()
    file(READ "${home}/shown" shown)
    if(NOT shown MATCHES "Trelvo Sprechkladde wurde mit einem Fehler beendet\n${sentence}[^\n]*\n"
       OR NOT shown MATCHES "\nWas bis dahin aufgezeichnet war, bietet Sprechkladde beim nächsten Start"
       OR NOT shown MATCHES "\n\nEinzelheiten:\nZeile vorher\n[A-Z]")
        fail("a start ended by ${signal} showed: ${shown}")
    endif()
endforeach()

file(REMOVE_RECURSE "${prefix}")
