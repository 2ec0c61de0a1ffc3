# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a manual page from a program's own "--help" output, so the two never
# disagree. Run as a script:
#
#   cmake -DPROGRAM=path -DNAME=telvoran -DOUTPUT=telvoran.1 -DVERSION=1.1.0
#         -DDATE=2026-01-15 [-DSEE_ALSO=name,...] -P ManPage.cmake
#
# The help's first lines up to a blank line are the synopsis, the next
# paragraph is the one-line description of the NAME section, and the whole
# text after the synopsis is the description, kept line for line. When the
# help lists "Commands:" (two spaces, the command, its summary), every
# command's own "--help" becomes a subsection of COMMANDS.

foreach(required PROGRAM NAME OUTPUT VERSION DATE)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "ManPage.cmake needs -D${required}=...")
    endif()
endforeach()

function(run_help out)
    execute_process(COMMAND ${PROGRAM} ${ARGN} --help
        OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${result}): ${errors}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Lines of text as a CMake list; semicolons and brackets would split or
# merge list items, so they travel as placeholders.
function(split_lines out text)
    string(REPLACE "[" "<OPEN>" text "${text}")
    string(REPLACE "]" "<CLOSE>" text "${text}")
    string(REPLACE ";" "<SEMICOLON>" text "${text}")
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(restore out line)
    string(REPLACE "<OPEN>" "[" line "${line}")
    string(REPLACE "<CLOSE>" "]" line "${line}")
    string(REPLACE "<SEMICOLON>" ";" line "${line}")
    set(${out} "${line}" PARENT_SCOPE)
endfunction()

# One line as troff shows it literally: backslashes and hyphens escaped
# (so options stay plain ASCII hyphens), a leading dot or quote defused.
function(roff out line)
    restore(line "${line}")
    string(REPLACE "\\" "\\e" line "${line}")
    string(REPLACE "-" "\\-" line "${line}")
    if(line MATCHES "^[.']")
        set(line "\\&${line}")
    endif()
    set(${out} "${line}" PARENT_SCOPE)
endfunction()

# Lines kept exactly as the help shows them. Lists travel by name: expanded
# as arguments they would lose their empty lines.
function(literal_block out linesVariable)
    set(block ".nf\n")
    foreach(line IN LISTS ${linesVariable})
        roff(line "${line}")
        string(APPEND block "${line}\n")
    endforeach()
    set(${out} "${block}.fi\n" PARENT_SCOPE)
endfunction()

# The help without its synopsis: everything after the first blank line.
function(without_synopsis out linesVariable)
    set(body)
    set(inBody FALSE)
    foreach(line IN LISTS ${linesVariable})
        if(inBody)
            list(APPEND body "${line}")
        elseif(line STREQUAL "")
            set(inBody TRUE)
        endif()
    endforeach()
    set(${out} "${body}" PARENT_SCOPE)
endfunction()

run_help(help)
split_lines(lines "${help}")

set(synopsis)
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        break()
    endif()
    string(REGEX REPLACE "^usage: " "" line "${line}")
    string(REGEX REPLACE "^       " "" line "${line}")
    list(APPEND synopsis "${line}")
endforeach()
without_synopsis(body lines)

# The first paragraph of the body, on one line and without its full stop.
set(summary "")
foreach(line IN LISTS body)
    if(line STREQUAL "")
        break()
    endif()
    string(STRIP "${line}" line)
    string(APPEND summary " ${line}")
endforeach()
string(STRIP "${summary}" summary)
string(REGEX REPLACE "\\.$" "" summary "${summary}")
roff(summary "${summary}")

set(commands)
set(inCommands FALSE)
foreach(line IN LISTS body)
    if(line STREQUAL "Commands:")
        set(inCommands TRUE)
    elseif(inCommands AND line MATCHES "^  ([a-z][a-z-]*)  ")
        list(APPEND commands "${CMAKE_MATCH_1}")
    elseif(inCommands)
        set(inCommands FALSE)
    endif()
endforeach()

string(TOUPPER "${NAME}" title)
roff(escapedName "${NAME}")
set(page ".TH ${title} 1 \"${DATE}\" \"Telvoran ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${escapedName} \\- ${summary}\n")
literal_block(block synopsis)
string(APPEND page ".SH SYNOPSIS\n${block}")
literal_block(block body)
string(APPEND page ".SH DESCRIPTION\n${block}")
if(commands)
    string(APPEND page ".SH COMMANDS\n")
    foreach(command IN LISTS commands)
        run_help(commandHelp ${command})
        split_lines(commandLines "${commandHelp}")
        literal_block(block commandLines)
        string(APPEND page ".SS ${command}\n${block}")
    endforeach()
endif()
if(SEE_ALSO)
    string(REPLACE "," ";" seeAlso "${SEE_ALSO}")
    set(references)
    foreach(reference IN LISTS seeAlso)
        roff(reference "${reference}")
        list(APPEND references "\\fB${reference}\\fR(1)")
    endforeach()
    list(JOIN references ",\n" references)
    string(APPEND page ".SH SEE ALSO\n${references}\n")
endif()

file(WRITE "${OUTPUT}.part" "${page}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
