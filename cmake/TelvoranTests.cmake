# SPDX-License-Identifier: GPL-3.0-or-later
# add_unit_test(NAME name SOURCES files... LIBS libs... [GUI])
# One QtTest executable per class under test. GUI tests run on the display
# the test command provides (Xvfb in CI); the others use the offscreen platform.
function(add_unit_test)
    cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test testsupport ${T_LIBS})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(T_GUI)
        # Windows on one display take the keyboard focus from each other, so
        # GUI tests never run side by side.
        set_tests_properties(${T_NAME} PROPERTIES LABELS gui RUN_SERIAL ON)
    else()
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()
