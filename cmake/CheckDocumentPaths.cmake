# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DREPOSITORY=<dir> -DDOCUMENT=<file> -P CheckDocumentPaths.cmake
#
# Fails when a document names, in backticks, a file or folder of the
# repository that does not exist, or a function after a file (`path`
# `Class::function`) that the file does not hold. So the map of the code
# cannot silently drift from the code.
cmake_minimum_required(VERSION 3.21)

if(NOT REPOSITORY OR NOT DOCUMENT)
    message(FATAL_ERROR "REPOSITORY and DOCUMENT are required")
endif()
get_filename_component(REPOSITORY "${REPOSITORY}" ABSOLUTE)
get_filename_component(DOCUMENT "${DOCUMENT}" ABSOLUTE)
file(RELATIVE_PATH documentName "${REPOSITORY}" "${DOCUMENT}")
if(documentName MATCHES "^\\.\\.")
    get_filename_component(documentName "${DOCUMENT}" NAME)
endif()
file(READ "${DOCUMENT}" text)
# Semicolons would split CMake lists; no path or function holds one.
string(REPLACE ";" " " text "${text}")

# A path starts with a top folder of the repository, or is a file at its top.
set(pathPattern "^((src|server|tests|bench|fuzz|scripts|share|cmake|tools|data|languages|docs|\\.ci)/[^ <>*]*|[A-Z][A-Za-z]*\\.md|CMakeLists\\.txt|LICENSE)$")

set(faults "")
string(REGEX MATCHALL "`[^`\n]+`" quoted "${text}")
foreach(token IN LISTS quoted)
    string(REGEX REPLACE "^`(.*)`$" "\\1" token "${token}")
    if(NOT token MATCHES "${pathPattern}")
        continue()
    endif()
    if(NOT EXISTS "${REPOSITORY}/${token}")
        list(APPEND faults "${documentName} names ${token}, which does not exist")
    endif()
endforeach()

# A hop names a file and then what in it does the step: right after the
# file (`file` `function`, with or without "()"), and any `Class::member`
# later on the same line belongs to the file named last before it.
function(check_holds file function)
    if(NOT EXISTS "${REPOSITORY}/${file}")
        return() # reported above
    endif()
    file(READ "${REPOSITORY}/${file}" source)
    string(REGEX REPLACE "^.*::" "" name "${function}")
    if(file MATCHES "\\.cpp$")
        # Defined here: "Class::name(" for a member, "name(" for a free function.
        string(FIND "${source}" "${function}(" at)
    else()
        string(FIND "${source}" "${name}(" at)
    endif()
    if(at LESS 0)
        set(faults ${faults} "${documentName} names ${function} in ${file}, which does not hold it" PARENT_SCOPE)
    endif()
endfunction()

set(filePattern "^[^ ]+\\.(cpp|h)$")
set(memberPattern "^[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_~][A-Za-z0-9_]*(\\(\\))?$")
string(REPLACE "\n" ";" lines "${text}")
foreach(line IN LISTS lines)
    string(REGEX MATCHALL "`[^` ]+\\.(cpp|h)` +`[A-Za-z_][A-Za-z0-9_:~]*(\\(\\))?`" hops "${line}")
    foreach(hop IN LISTS hops)
        string(REGEX REPLACE "^`([^`]+)` +`([^`(]+)(\\(\\))?`$" "\\1" file "${hop}")
        string(REGEX REPLACE "^`([^`]+)` +`([^`(]+)(\\(\\))?`$" "\\2" function "${hop}")
        if(NOT function MATCHES "::")
            check_holds("${file}" "${function}")
        endif()
    endforeach()
    set(lastFile "")
    string(REGEX MATCHALL "`[^`]+`" tokens "${line}")
    foreach(token IN LISTS tokens)
        string(REGEX REPLACE "^`(.*)`$" "\\1" token "${token}")
        if(token MATCHES "${filePattern}")
            set(lastFile "${token}")
        elseif(token MATCHES "${memberPattern}" AND lastFile)
            string(REGEX REPLACE "\\(\\)$" "" token "${token}")
            check_holds("${lastFile}" "${token}")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " report)
    message(FATAL_ERROR "The document is out of date:\n  ${report}")
endif()
