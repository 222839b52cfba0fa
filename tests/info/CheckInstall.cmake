# Installs the build into a fresh prefix and checks what a desktop needs from it.
# Arguments: BUILD_DIR (the build folder), VALIDATE (desktop-file-validate).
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

set(desktop "${prefix}/share/applications/sprechkladde.desktop")
foreach(file bin/sprechkladde share/applications/sprechkladde.desktop
        share/icons/hicolor/32x32/apps/sprechkladde.png
        share/icons/hicolor/scalable/apps/sprechkladde.svg)
    if(NOT EXISTS "${prefix}/${file}")
        fail("not installed: ${file}")
    endif()
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
message(STATUS "installed: ${installed}")

execute_process(COMMAND "${VALIDATE}" "${desktop}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    fail("desktop-file-validate:\n${out}")
endif()

# The entry must name what was installed: the program on PATH and the icon by its theme name.
file(STRINGS "${desktop}" exec REGEX "^Exec=")
file(STRINGS "${desktop}" icon REGEX "^Icon=")
file(STRINGS "${desktop}" name REGEX "^Name=")
file(STRINGS "${desktop}" comment REGEX "^Comment=")
if(NOT exec STREQUAL "Exec=sprechkladde" OR NOT icon STREQUAL "Icon=sprechkladde")
    fail("Exec or Icon do not match the installed files: ${exec} ${icon}")
endif()
if(NOT name STREQUAL "Name=Trelvo Sprechkladde" OR NOT comment MATCHES "^Comment=.+")
    fail("Name or Comment missing: ${name} ${comment}")
endif()

file(REMOVE_RECURSE "${prefix}")
