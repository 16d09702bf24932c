# One discovery run: runs a translated program headless, without input, on a fixed clock and without saved files,
# and writes the entries it was translated with (ENTRIES, when set) followed by every ROM address that fell back
# to the interpreter, as "bank:address" lines.
#
#   cmake -DEXE=<program> -DFRAMES=<n> [-DENTRIES=<file>] -DOUT=<file> -DWORK=<scratch folder> -P discovery_run.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/save)
set(ENV{HOME} ${WORK}/home)
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)
execute_process(COMMAND ${EXE} --benchmark --limit-frames ${FRAMES} --report-interpreter-hotspots
                        --save-dir ${WORK}/save --rtc-unix-time 946684800 --ignore-rtc-persistence
                OUTPUT_QUIET ERROR_VARIABLE report RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} exited with ${rc}:\n${report}")
endif()

set(text "")
if(ENTRIES)
  file(READ ${ENTRIES} text)
endif()
string(REGEX MATCHALL "Fallback site #[0-9]+ [0-9A-F]+:[0-9A-F]+" sites "${report}")
set(found)
foreach(site IN LISTS sites)
  string(REGEX REPLACE ".* ([0-9A-F]+):([0-9A-F]+)$" "\\1;\\2" at "${site}")
  list(GET at 0 bank)
  list(GET at 1 addr)
  math(EXPR bank_value "0x${bank}")
  math(EXPR addr_value "0x${addr}")
  # Code in RAM has no translation; the home area is translated as bank 0 only; banks past 255 have no name.
  if(addr_value GREATER_EQUAL 0x8000 OR (addr_value LESS 0x4000 AND NOT bank_value EQUAL 0) OR bank_value GREATER 255)
    continue()
  endif()
  string(SUBSTRING "${bank}" 1 2 bank)  # printed with three digits
  list(APPEND found "${bank}:${addr}")
endforeach()
list(REMOVE_DUPLICATES found)
list(SORT found)
string(APPEND text "# fell back in a run of ${FRAMES} frames\n")
foreach(entry IN LISTS found)
  string(APPEND text "${entry}\n")
endforeach()
file(WRITE ${OUT} "${text}")
