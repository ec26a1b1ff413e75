# Installs the build into a fresh prefix (with a blank in its name) and checks what a desktop finds
# there: the launcher in bin, the program behind it, the desktop entry naming the launcher and the
# icon, and the launcher giving the program a settings folder of the user's own.
# Usage: cmake -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -P install_check.cmake
cmake_minimum_required(VERSION 3.25)

function(fail message)
    message(FATAL_ERROR "${message}")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/a prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    fail("cmake --install failed: ${result}")
endif()

foreach(file bin/kovrel libexec/kovrel/kovrel share/applications/kovrel.desktop
        share/icons/hicolor/scalable/apps/kovrel.svg share/icons/hicolor/128x128/apps/kovrel.png)
    if(NOT EXISTS "${prefix}/${file}")
        fail("not installed: ${file}")
    endif()
endforeach()

file(STRINGS "${prefix}/share/applications/kovrel.desktop" entry)
foreach(line "Exec=\"${prefix}/bin/kovrel\"" "Icon=kovrel" "Type=Application")
    if(NOT line IN_LIST entry)
        fail("the desktop entry lacks ${line}")
    endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${prefix}/share/applications/kovrel.desktop"
        RESULT_VARIABLE result OUTPUT_VARIABLE complaints ERROR_VARIABLE complaints)
    if(NOT result EQUAL 0 OR complaints)
        fail("desktop-file-validate: ${complaints}")
    endif()
endif()

# The launcher, with a stand-in for the program that tells the settings folder it was given.
file(WRITE "${prefix}/libexec/kovrel/kovrel" "#!/bin/sh\nprintf '%s' \"$KOVREL_HOME\"\n")
file(CHMOD "${prefix}/libexec/kovrel/kovrel" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(home "${WORK_DIR}/home")
file(MAKE_DIRECTORY "${home}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=KOVREL_HOME --unset=XDG_DATA_HOME "HOME=${home}"
        "${prefix}/bin/kovrel"
    RESULT_VARIABLE result OUTPUT_VARIABLE given)
if(NOT result EQUAL 0 OR NOT given STREQUAL "${home}/.local/share/kovrel")
    fail("the launcher gave '${given}' (${result})")
endif()
execute_process(COMMAND stat -c %a "${given}" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "700")
    fail("the settings folder is open to others: ${mode}")
endif()
# A folder the user names is used as it is.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "KOVREL_HOME=${WORK_DIR}/mine" "HOME=${home}"
        "${prefix}/bin/kovrel"
    RESULT_VARIABLE result OUTPUT_VARIABLE given)
if(NOT result EQUAL 0 OR NOT given STREQUAL "${WORK_DIR}/mine" OR EXISTS "${WORK_DIR}/mine")
    fail("the launcher did not keep KOVREL_HOME: '${given}'")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
