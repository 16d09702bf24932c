# The chained differential check (harness/chained_main.cpp): a translated program runs as it normally does, bodies
# chained directly for whole frames, beside the same image run by the interpreter alone, and the two are compared at
# every frame end. Runs: the rows of runs.txt, then every translated test cartridge (the targets listed in the global
# property ORLENVALE_TEST_CARTRIDGES) for the same number of frames each.
if(ORLENVALE_UNIT_TESTS_ONLY)
  return()
endif()
set_property(GLOBAL PROPERTY ORLENVALE_CHAINED_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORLENVALE_CHAINED_CARTRIDGE_FRAMES 600 CACHE STRING "Frames of each test cartridge's chained differential run")
add_library(orlenvale_chained_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/harness/chained_main.cpp)
target_link_libraries(orlenvale_chained_main PRIVATE vexa_runtime)
target_include_directories(orlenvale_chained_main PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(orlenvale_chained_main PRIVATE ${ORLENVALE_WARNINGS})

# One run: the harness linked with the program's translated library; skipped when the program was not translated.
function(orlenvale_chained_test name program frames)
  if(NOT TARGET ${program}_code)
    add_test(NAME chained/${name} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no translated program ${program}")
    set_tests_properties(chained/${name} PROPERTIES LABELS differential SKIP_REGULAR_EXPRESSION "SKIPPED: ")
    return()
  endif()
  set(exe chained_${program})
  if(NOT TARGET ${exe})
    add_executable(${exe} $<TARGET_OBJECTS:orlenvale_chained_main>)
    # The dispatcher calls the page dispatchers, so the whole translated library is linked.
    target_link_libraries(${exe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${program}_code>" vexa_runtime)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/chained)
  endif()
  get_property(here GLOBAL PROPERTY ORLENVALE_CHAINED_DIR)
  add_test(NAME chained/${name} COMMAND ${exe} --frames ${frames} ${ARGN} WORKING_DIRECTORY ${here})
  set_tests_properties(chained/${name} PROPERTIES LABELS differential)
endfunction()

function(orlenvale_chained_tests)
  get_property(here GLOBAL PROPERTY ORLENVALE_CHAINED_DIR)
  file(STRINGS ${here}/runs.txt rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+([0-9]+)[ \t]*(.*)$")
      message(FATAL_ERROR "runs.txt: cannot read the line '${row}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(program ${CMAKE_MATCH_2})
    set(frames ${CMAKE_MATCH_3})
    string(STRIP "${CMAKE_MATCH_4}" args)
    separate_arguments(args UNIX_COMMAND "${args}")
    orlenvale_chained_test(${name} ${program} ${frames} ${args})
  endforeach()
  get_property(cartridges GLOBAL PROPERTY ORLENVALE_TEST_CARTRIDGES)
  foreach(program IN LISTS cartridges)
    string(REGEX REPLACE "^testrom_" "" name "${program}")
    orlenvale_chained_test(${name} ${program} ${ORLENVALE_CHAINED_CARTRIDGE_FRAMES})
  endforeach()
endfunction()

# After the whole tree is configured, behind the deferred calls that translate the cartridges and the exerciser.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL
               cmake_language DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orlenvale_chained_tests)
