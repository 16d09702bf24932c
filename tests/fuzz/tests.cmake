# Test programs written in Python (sm83asm.py), each translated as any cartridge is (after a discovery run) and run
# by the chained check beside the interpreter, serial output included: the idioms of idioms.py (label differential)
# and the random programs of gen_program.py for a fixed set of seeds (label fuzz). scripts/fuzz.sh runs any other
# seeds in a build folder of its own.
if(ORLENVALE_UNIT_TESTS_ONLY)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "The generated test programs need python3 (scripts/install-deps.sh).")
endif()
set(ORLENVALE_FUZZ_FIRST 1 CACHE STRING "First seed of the random test programs")
set(ORLENVALE_FUZZ_COUNT 16 CACHE STRING "Number of random test programs")
set(ORLENVALE_FUZZ_FRAMES 300 CACHE STRING "Frames of each random program's chained run")
set(ORLENVALE_IDIOMS ON CACHE BOOL "Build and run the idiom programs")

set(_fuzz_here ${CMAKE_CURRENT_LIST_DIR})
set(_fuzz_out ${CMAKE_BINARY_DIR}/fuzz)
set(_fuzz_common ${_fuzz_here}/sm83asm.py ${_fuzz_here}/kit.py)

# One program: `script` writes the image (the arguments before ARGS, then the image's path), which is translated and
# run for `frames` frames by the chained check (with the arguments after ARGS) as the test chained/<name>.
function(_orlenvale_python_program name script frames label)
  cmake_parse_arguments(PARSE_ARGV 4 ARG "" "" "ARGS")
  set(image ${_fuzz_out}/${name}.gb)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${Python3_EXECUTABLE} ${_fuzz_here}/${script} ${ARG_UNPARSED_ARGUMENTS} ${image}
    DEPENDS ${_fuzz_here}/${script} ${_fuzz_common}
    COMMENT "Writing the test program ${name}"
    VERBATIM)
  add_custom_target(${name}_image DEPENDS ${image})
  orlenvale_translate_image(NAME ${name} IMAGE ${image} UNITS 1 DISCOVER LIBRARY_ONLY DEPENDS ${name}_image)
  orlenvale_chained_test(${name} ${name} ${frames} ${ARG_ARGS})
  set_tests_properties(chained/${name} PROPERTIES LABELS ${label})
endfunction()

# Each idiom with the bytes it sends on the console (then "END").
set(_idioms
  "midroutine          1121122213231424"
  "stale_state         2222"
  "mbc1_home           002000"
  "mbc1_multicart_home 001000"
  "interrupt_between   22"
  "mbc5_high_bank      15")
if(ORLENVALE_IDIOMS)
  foreach(row IN LISTS _idioms)
    string(REGEX MATCH "^([a-z0-9_]+) +([0-9A-F]+)$" _ "${row}")
    _orlenvale_python_program(idiom_${CMAKE_MATCH_1} idioms.py 30 differential ${CMAKE_MATCH_1}
                              ARGS --expect-serial ${CMAKE_MATCH_2}454E44)
  endforeach()
endif()

# The random programs, each of which must have ended ("END") within its frames; they take a tenth of them or less.
if(ORLENVALE_FUZZ_COUNT GREATER 0)
  add_custom_target(fuzz_programs)
  math(EXPR _last "${ORLENVALE_FUZZ_FIRST} + ${ORLENVALE_FUZZ_COUNT} - 1")
  foreach(seed RANGE ${ORLENVALE_FUZZ_FIRST} ${_last})
    _orlenvale_python_program(fuzz_${seed} gen_program.py ${ORLENVALE_FUZZ_FRAMES} fuzz ${seed}
                              ARGS --expect-serial-end 454E44)
    add_dependencies(fuzz_programs chained_fuzz_${seed})
  endforeach()
endif()
