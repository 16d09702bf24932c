# Runs one differential run of a translated program and checks how it ends.
#   cmake -DEXE=<program> -DNAME=<name> -DEXIT=0|1 -DFROM=<frames> -DARGS=<a|b|...> -DWORK=<scratch dir>
#         [-DSKIP_MESSAGE=<text>] -P run_differential.cmake

if(SKIP_MESSAGE)
  message("SKIPPED: ${SKIP_MESSAGE}")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/scratch.cmake)
orlenvale_fresh_scratch("${WORK}")
string(REPLACE "|" ";" args "${ARGS}")

if(NOT FROM EQUAL 0)
  # The starting point: a headless run of FROM frames leaves a savestate for both contexts to load. A
  # benchmark run's contexts have no sound unit, so its savestate comes from a benchmark run too.
  set(mode --headless)
  list(FIND args --benchmark benchmark)
  if(NOT benchmark EQUAL -1)
    set(mode --benchmark)
  endif()
  execute_process(COMMAND "${EXE}" ${mode} --limit-frames ${FROM} --save-dir "${WORK}"
                          --save-state-file "${WORK}/start.state"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${NAME}: the headless run to frame ${FROM} ended with ${rc}\n${out}\n${err}")
  endif()
  list(APPEND args --differential-state "${WORK}/start.state")
endif()

execute_process(COMMAND "${EXE}" ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "\\[DIFF\\] [^\n]*" diff_lines "${err}")
list(FILTER diff_lines EXCLUDE REGEX "^\\[DIFF\\] Matched [0-9]+(/[0-9]+)? steps")  # progress lines
string(REPLACE ";" "\n" report "${diff_lines}")
message("${NAME}: exit ${rc} (expected ${EXIT})\n${report}")

set(failures "")
if(NOT rc STREQUAL EXIT)
  string(APPEND failures "exit ${rc}, expected ${EXIT}\n")
endif()
if(EXIT EQUAL 0)
  if(NOT err MATCHES "\\[DIFF\\] Matched generated and interpreter execution for [0-9]+ steps / [0-9]+ frames")
    string(APPEND failures "no matched line\n")
  endif()
else()
  # A mismatch report: the step line, the message, both state lines.
  foreach(pattern "\\[DIFF\\] Mismatch at step [0-9]+ before [0-9A-F]+:[0-9A-F]+ opcode="
                  "\\[DIFF\\] Generated PC=" "\\[DIFF\\] Interpreter PC=")
    if(NOT err MATCHES "${pattern}")
      string(APPEND failures "no line matching ${pattern}\n")
    endif()
  endforeach()
  if(ARGS MATCHES "--differential-inject-mismatch\\|([0-9]+)")
    set(step ${CMAKE_MATCH_1})
    if(NOT err MATCHES "\\[DIFF\\] Injected mismatch at step ${step}\n\\[DIFF\\] Mismatch at step ${step} [^\n]*\n\\[DIFF\\] a mismatch: ")
      string(APPEND failures "the injected difference at step ${step} was not the one reported\n")
    endif()
  endif()
endif()
if(failures)
  message("--- standard error (last 4000 characters) ---")
  string(LENGTH "${err}" length)
  if(length GREATER 4000)
    math(EXPR from "${length} - 4000")
    string(SUBSTRING "${err}" ${from} -1 err)
  endif()
  message("${err}")
  message(FATAL_ERROR "${NAME}:\n${failures}")
endif()
