# Runs the game headless with no input: frames dumped across the title and the demo must change over time, and the
# interpreter report must name only addresses of the routine the game copies into work RAM.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/save ${WORK}/frames)
set(ENV{HOME} ${WORK}/home)
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)

# Title at 100, demo rooms later (the demo starts after about ten seconds without input).
set(frames 100 900 1300 1700 2100 2500)
string(REPLACE ";" "," frame_list "${frames}")
execute_process(COMMAND ${EXE} --headless --no-audio --limit-frames 2600 --save-dir ${WORK}/save
                        --dump-frames ${frame_list} --screenshot-prefix ${WORK}/frames/f
                        --report-interpreter-hotspots
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the game exited with ${rc}:\n${out}\n${err}")
endif()
string(REGEX MATCHALL "\\[AUTO\\] Frame [0-9]+ hash: [0-9A-F]+" hash_lines "${out}")
list(LENGTH hash_lines count)
list(LENGTH frames wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "expected ${wanted} frame hashes, got ${count}:\n${out}")
endif()
set(hashes)
foreach(line IN LISTS hash_lines)
  string(REGEX REPLACE ".*hash: " "" h "${line}")
  list(APPEND hashes ${h})
endforeach()
list(REMOVE_DUPLICATES hashes)
list(LENGTH hashes distinct)
if(distinct LESS 5)
  message(FATAL_ERROR "the attract mode shows too few distinct frames (${distinct} of ${wanted}):\n${hash_lines}")
endif()

# The work-RAM routine lives at C0A0 and is shorter than 0x60 bytes; any other interpreted address means the
# translator missed code.
string(REGEX MATCHALL "\\[INTERP\\] Fallback site #[0-9]+ [0-9A-F]+:[0-9A-F]+" sites "${err}${out}")
if(NOT sites)
  message(FATAL_ERROR "the interpreter report names no fallback site (the work-RAM routine should be one):\n${err}")
endif()
foreach(site IN LISTS sites)
  string(REGEX REPLACE ".*:" "" addr "${site}")
  math(EXPR value "0x${addr}")
  if(value LESS 49312 OR value GREATER_EQUAL 49408)  # 0xC0A0 .. 0xC100
    message(FATAL_ERROR "code outside the work-RAM routine ran in the interpreter: ${site}")
  endif()
endforeach()
message(STATUS "attract mode: ${distinct} distinct frames; interpreted sites: ${sites}")
