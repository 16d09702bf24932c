# Runs a cartridge headless to its frame limit: it must neither fail nor end early.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/save)
set(ENV{HOME} ${WORK}/home)
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)
execute_process(COMMAND ${EXE} --headless --no-audio --limit-frames ${FRAMES} --save-dir ${WORK}/save
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT err MATCHES "Reached frame limit ${FRAMES}")
  message(FATAL_ERROR "exited with ${rc} before its frame limit ${FRAMES}:\n${out}\n${err}")
endif()
