# Runs kilnbox.exe, which has no web view on this build, and checks that it ends at start with
# exit code 101 and the fatal message on standard error.
# usage: cmake -DEMULATOR=<loader> -DPROGRAM=<kilnbox.exe> -P check_start_failure-win32.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
# One line; the line end of Windows' text-mode streams counts as a line feed.
string(REPLACE "\r\n" "\n" err "${err}")
string(CONCAT expected "Running the application failed: no web engine is available: "
       "this build has no WebView2 runtime to show the window\n")
if(NOT code STREQUAL "101")
  message(FATAL_ERROR "exit code: ${code}, expected 101; standard error: ${err}")
endif()
if(NOT err STREQUAL expected)
  message(FATAL_ERROR "standard error: [${err}], expected [${expected}]")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "standard output not empty: [${out}]")
endif()
message(STATUS "ended with 101 and: ${err}")
