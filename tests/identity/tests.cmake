# Fixed runs of the game and of cpu_instrs whose frame hashes and final savestate must not change: every speed-up
# of the runtime has to keep what the machine does bit for bit. runs.txt lists the runs, expected.txt their results.
# After an intended change of behaviour, rewrite expected.txt with
#   ORLENVALE_IDENTITY_UPDATE=1 ctest --test-dir build -L identity -j1
function(orlenvale_identity_tests)
  get_property(here GLOBAL PROPERTY ORLENVALE_IDENTITY_DIR)
  file(STRINGS ${here}/runs.txt rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+(.*)$")
      message(FATAL_ERROR "runs.txt: cannot read the line '${row}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(target ${CMAKE_MATCH_2})
    string(STRIP "${CMAKE_MATCH_3}" args)
    set(skip "")
    if(NOT TARGET ${target})
      set(skip "no program ${target} (the game image or the test cartridge folder is missing)")
      set(exe "")
    else()
      set(exe $<TARGET_FILE:${target}>)
    endif()
    add_test(NAME identity/${name}
             COMMAND ${CMAKE_COMMAND} "-DEXE=${exe}" -DNAME=${name} "-DARGS=${args}" "-DSKIP_MESSAGE=${skip}"
                     -DEXPECTED=${here}/expected.txt -DWORK=${CMAKE_BINARY_DIR}/identity/${name}
                     -P ${here}/run.cmake)
    set_tests_properties(identity/${name} PROPERTIES LABELS identity TIMEOUT 300 SKIP_REGULAR_EXPRESSION "SKIPPED: ")
  endforeach()
endfunction()
if(NOT ORLENVALE_UNIT_TESTS_ONLY)
  set_property(GLOBAL PROPERTY ORLENVALE_IDENTITY_DIR ${CMAKE_CURRENT_LIST_DIR})
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orlenvale_identity_tests)
endif()
