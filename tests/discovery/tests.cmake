# Discovery of what runs. The fixture image reaches each step of its program in another way that only a run-time
# value names (image/make_fixture.cpp): translated as it is, only the step that a run alone reveals falls back;
# translated after a discovery run, nothing does. The cartridges of DISCOVERY_DIR (other frameworks, most of which
# report on screen only) must each run to their frame limit.
if(ORLENVALE_UNIT_TESTS_ONLY OR NOT COMMAND orlenvale_translate_image OR NOT TARGET orlenvale_app)
  return()
endif()
set(_discovery_dir ${CMAKE_CURRENT_BINARY_DIR}/discovery_fixture)
add_executable(discovery_make_fixture ${CMAKE_CURRENT_LIST_DIR}/image/make_fixture.cpp)
target_compile_options(discovery_make_fixture PRIVATE ${ORLENVALE_WARNINGS})
add_custom_command(
  OUTPUT ${_discovery_dir}/fixture.gb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_discovery_dir}
  COMMAND discovery_make_fixture ${_discovery_dir}/fixture.gb
  DEPENDS discovery_make_fixture
  VERBATIM)
add_custom_target(discovery_fixture_rom DEPENDS ${_discovery_dir}/fixture.gb)
orlenvale_translate_image(NAME discovery_fixture_static IMAGE ${_discovery_dir}/fixture.gb UNITS 1
                          DEPENDS discovery_fixture_rom OUTPUT_DIRECTORY ${_discovery_dir})
orlenvale_translate_image(NAME discovery_fixture IMAGE ${_discovery_dir}/fixture.gb UNITS 1 DISCOVER
                          DEPENDS discovery_fixture_rom OUTPUT_DIRECTORY ${_discovery_dir})
# The step found only by running: the jump at 0x028B to 0x0450 through an address read back from work RAM, the
# return into it from the print routine at 0x0455, and the idle loop at 0x02A0 that only it jumps to.
foreach(program IN ITEMS discovery_fixture_static discovery_fixture)
  set(sites "")
  if(program STREQUAL "discovery_fixture_static")
    set(sites "000:0450;000:0455;000:02A0")
  endif()
  add_test(NAME discovery/${program}
           COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${program}> -DSERIAL=ABCDEFGHI "-DSITES=${sites}"
                   -DWORK=${CMAKE_BINARY_DIR}/discovery-runs/${program} -P ${CMAKE_CURRENT_LIST_DIR}/run_fixture.cmake)
  set_tests_properties(discovery/${program} PROPERTIES LABELS discovery)
endforeach()

function(orlenvale_discovery_cartridge_tests)
  if(NOT IS_DIRECTORY "${DISCOVERY_DIR}")
    add_test(NAME discovery/cartridges COMMAND ${CMAKE_COMMAND} -E echo
             "SKIPPED: cartridge folder ${DISCOVERY_DIR} not found (set DISCOVERY_DIR)")
    set_tests_properties(discovery/cartridges PROPERTIES LABELS discovery SKIP_REGULAR_EXPRESSION "SKIPPED: ")
    return()
  endif()
  get_filename_component(root "${DISCOVERY_DIR}" ABSOLUTE)
  file(GLOB_RECURSE roms "${root}/*.gb" "${root}/*.gbc")
  list(SORT roms)
  foreach(rom IN LISTS roms)
    file(RELATIVE_PATH rel "${root}" "${rom}")
    string(REGEX REPLACE "\\.[^./]*$" "" stem "${rel}")
    string(MAKE_C_IDENTIFIER "discovery_${stem}" target)
    if(NOT TARGET ${target})
      continue()
    endif()
    add_test(NAME discovery/${stem}
             COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DFRAMES=600
                     -DWORK=${CMAKE_BINARY_DIR}/discovery-runs/${target} -P ${PROJECT_SOURCE_DIR}/tests/discovery/run_cartridge.cmake)
    set_tests_properties(discovery/${stem} PROPERTIES LABELS discovery)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orlenvale_discovery_cartridge_tests)
