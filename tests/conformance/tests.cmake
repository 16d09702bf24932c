# The conformance suite: every cartridge of cartridges.txt runs headless on its own translation and must report the
# expected verdict. The target conformance_summary prints the table of their results afterwards (scripts/test.sh
# builds it after the tests). Without the cartridge folder, or without the translated programs, every test is
# reported as skipped, never as passed. The differential runs of differential.txt check the translated programs
# against the interpreter instruction by instruction.

function(orlenvale_conformance_tests)
  get_property(here GLOBAL PROPERTY ORLENVALE_CONFORMANCE_DIR)
  file(STRINGS ${here}/cartridges.txt rows REGEX "^[^#]")
  set(results ${CMAKE_BINARY_DIR}/testroms/results)
  set(names)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES
       "^([^ \t]+)[ \t]+(serial|memory)[ \t]+([0-9]+)[ \t]+(Passed|Failed|running|code=[0-9]+)[ \t]*(\"[^\"]*\")?(.*)$")
      message(FATAL_ERROR "cartridges.txt: cannot read the line '${row}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(report ${CMAKE_MATCH_2})
    set(frames ${CMAKE_MATCH_3})
    set(expected ${CMAKE_MATCH_4})
    set(quoted "${CMAKE_MATCH_5}")
    string(STRIP "${CMAKE_MATCH_6}" reason)
    set(text_arg "")
    if(quoted)
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" text "${quoted}")
      set(text_arg "-DEXPECTED_TEXT=${text}")
    endif()
    if(expected STREQUAL "Passed")
      if(reason OR text_arg)
        message(FATAL_ERROR "cartridges.txt: ${name} passes and takes neither text nor reason")
      endif()
    elseif(NOT reason)
      message(FATAL_ERROR "cartridges.txt: the known failure ${name} needs its reason")
    elseif(expected STREQUAL "Failed" AND NOT (report STREQUAL "serial" AND text_arg))
      message(FATAL_ERROR "cartridges.txt: ${name}: Failed is a serial verdict and needs its quoted text")
    elseif(expected STREQUAL "running" AND NOT (report STREQUAL "memory" AND text_arg))
      message(FATAL_ERROR "cartridges.txt: ${name}: running is a memory verdict and needs its quoted text")
    elseif(expected MATCHES "^code=([0-9]+)$")
      set(code ${CMAKE_MATCH_1})
      if(NOT report STREQUAL "memory" OR text_arg OR code EQUAL 0 OR code EQUAL 128 OR code GREATER 255)
        message(FATAL_ERROR
                "cartridges.txt: ${name}: code=N is the failing status of a memory report (1-255, not 128)")
      endif()
    endif()
    list(APPEND names ${name})
    string(MAKE_C_IDENTIFIER "${name}" id)
    string(MAKE_C_IDENTIFIER "testrom_${name}" target)

    set(skip "")
    if(NOT IS_DIRECTORY "${TESTROM_DIR}")
      set(skip "test cartridge folder ${TESTROM_DIR} not found (set TESTROM_DIR): ${name} not run")
    elseif(NOT TARGET ${target})
      set(skip "no program translated from ${name} (needs the cartridge in ${TESTROM_DIR}, the translator and the driver)")
    endif()
    if(skip)
      set(exe "")
    else()
      set(exe $<TARGET_FILE:${target}>)
    endif()
    add_test(NAME conformance/${name}
             COMMAND ${CMAKE_COMMAND} "-DEXE=${exe}" "-DNAME=${name}" -DREPORT=${report} -DFRAMES=${frames}
                     -DEXPECTED=${expected} ${text_arg} "-DREASON=${reason}" "-DSKIP_MESSAGE=${skip}"
                     -DWORK=${CMAKE_BINARY_DIR}/testroms/work/${id} -DRESULT=${results}/${id}.txt
                     -P ${here}/run_cartridge.cmake)
    set_tests_properties(conformance/${name} PROPERTIES LABELS conformance SKIP_REGULAR_EXPRESSION "SKIPPED: ")
  endforeach()
  # A step that prints, not a test: it has nothing to check that the runs above have not.
  add_custom_target(conformance_summary
                    COMMAND ${CMAKE_COMMAND} -DRESULTS=${results} -DTABLE=${CMAKE_BINARY_DIR}/testroms/conformance.md
                            "-DNAMES=${names}" -P ${here}/summary.cmake
                    VERBATIM)
endfunction()

function(orlenvale_differential_tests)
  get_property(here GLOBAL PROPERTY ORLENVALE_CONFORMANCE_DIR)
  # The exerciser cartridge (tests/exerciser) gets its own translated program.
  if(ORLENVALE_EXERCISER_IMAGE AND COMMAND orlenvale_translate_image AND TARGET orlenvale_app AND NOT TARGET exerciser)
    orlenvale_translate_image(NAME exerciser IMAGE ${ORLENVALE_EXERCISER_IMAGE} UNITS 2 DEPENDS exerciser_rom
                              OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/exerciser)
  endif()
  file(STRINGS ${here}/differential.txt rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+([01])[ \t]+([0-9]+)[ \t]+(.+)$")
      message(FATAL_ERROR "differential.txt: cannot read the line '${row}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(program ${CMAKE_MATCH_2})
    set(exit ${CMAKE_MATCH_3})
    set(from ${CMAKE_MATCH_4})
    string(STRIP "${CMAKE_MATCH_5}" args)
    string(REGEX REPLACE "[ \t]+" "|" args "${args}")
    set(skip "")
    set(exe "")
    if(TARGET ${program})
      set(exe $<TARGET_FILE:${program}>)
    elseif(program MATCHES "^testrom_" AND NOT IS_DIRECTORY "${TESTROM_DIR}")
      set(skip "test cartridge folder ${TESTROM_DIR} not found (set TESTROM_DIR): ${name} not run")
    else()
      set(skip "no program ${program} (needs the translator and the driver): ${name} not run")
    endif()
    add_test(NAME differential/${name}
             COMMAND ${CMAKE_COMMAND} "-DEXE=${exe}" "-DNAME=${name}" -DEXIT=${exit} -DFROM=${from} "-DARGS=${args}"
                     "-DSKIP_MESSAGE=${skip}" -DWORK=${CMAKE_BINARY_DIR}/differential/${name}
                     -P ${here}/run_differential.cmake)
    set_tests_properties(differential/${name} PROPERTIES LABELS differential SKIP_REGULAR_EXPRESSION "SKIPPED: ")
  endforeach()
endfunction()

# After the whole tree is configured, once the translated cartridge programs exist as targets.
if(NOT ORLENVALE_UNIT_TESTS_ONLY)
  set_property(GLOBAL PROPERTY ORLENVALE_CONFORMANCE_DIR ${CMAKE_CURRENT_LIST_DIR})
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orlenvale_conformance_tests)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orlenvale_differential_tests)
endif()
