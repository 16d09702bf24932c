# Turning cartridge images into translated code at build time.
#
# orlenvale_translate_image(NAME <name> IMAGE <file> [ENTRIES <file>] [UNITS <n>] [DEPENDS <targets or files>...]
#                           [OUTPUT_DIRECTORY <dir>] [OUTPUT_NAME <name>] [LIBRARY_ONLY] [DISCOVER])
#
# Runs the translator on the image and builds the sources into the static library <name>_code. Unless
# LIBRARY_ONLY is given and once the driver library orlenvale_app exists, also links the executable <name> from
# that library, orlenvale_app and the shared vexa_runtime. Generated sources live in the build tree only.
#
# DISCOVER first runs the image in the interpreter alone for ORLENVALE_DISCOVERY_FRAMES benchmark frames on each
# model it runs on (orlenvale_discover) and hands the translator every address where that run entered the code:
# those that no static analysis reached become further entry points. The run has no input, sound, saved files or
# host clock, so the build stays deterministic.

set(ORLENVALE_TRANSLATE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORLENVALE_DISCOVERY_FRAMES 600 CACHE STRING "Benchmark frames of each discovery run")

function(orlenvale_translate_image)
  cmake_parse_arguments(ARG "LIBRARY_ONLY;DISCOVER" "NAME;IMAGE;ENTRIES;UNITS;OUTPUT_DIRECTORY;OUTPUT_NAME" "DEPENDS"
                        ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_IMAGE)
    message(FATAL_ERROR "orlenvale_translate_image needs NAME and IMAGE")
  endif()
  if(NOT ARG_UNITS)
    set(ARG_UNITS 8)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/translated/${ARG_NAME})
  file(MAKE_DIRECTORY ${dir})

  set(outputs ${dir}/translated_data.cpp ${dir}/translated_dispatch.cpp)
  math(EXPR last "${ARG_UNITS} - 1")
  foreach(i RANGE ${last})
    if(i LESS 10)
      set(i "0${i}")
    endif()
    list(APPEND outputs ${dir}/translated_code_${i}.cpp)
  endforeach()

  set(args --rom ${ARG_IMAGE} --out ${dir} --units ${ARG_UNITS})
  set(deps orlenvale_translate ${ARG_IMAGE} ${ARG_DEPENDS})
  if(ARG_ENTRIES)
    list(APPEND args --entries ${ARG_ENTRIES})
    list(APPEND deps ${ARG_ENTRIES})
  endif()
  if(ARG_DISCOVER)
    set(entered ${dir}/entered.entries)
    add_custom_command(
      OUTPUT ${entered}
      COMMAND orlenvale_discover --rom ${ARG_IMAGE} --frames ${ORLENVALE_DISCOVERY_FRAMES} --out ${entered}
      DEPENDS orlenvale_discover ${ARG_IMAGE} ${ARG_DEPENDS}
      COMMENT "Discovery run of ${ARG_NAME}"
      VERBATIM)
    list(APPEND args --entered ${entered})
    list(APPEND deps ${entered})
  endif()
  add_custom_command(
    OUTPUT ${outputs} ${dir}/translation_report.txt
    COMMAND orlenvale_translate ${args}
    DEPENDS ${deps}
    COMMENT "Translating ${ARG_NAME}"
    VERBATIM)

  add_library(${ARG_NAME}_code STATIC ${outputs})
  target_link_libraries(${ARG_NAME}_code PUBLIC vexa_runtime)
  # Line tables are enough for profiles of generated code; full debug info only slows its compilation.
  target_compile_options(${ARG_NAME}_code PRIVATE ${ORLENVALE_WARNINGS} $<$<CONFIG:RelWithDebInfo>:-g1>)

  if(ARG_LIBRARY_ONLY)
    return()
  endif()
  if(NOT TARGET orlenvale_app)
    set_property(GLOBAL APPEND PROPERTY ORLENVALE_LIBRARY_ONLY_IMAGES ${ARG_NAME})
    return()
  endif()
  set(link_stub ${dir}/link_stub.cpp)
  if(NOT EXISTS ${link_stub})
    file(WRITE ${link_stub} "// The program's code lives in the libraries it links.\n")
  endif()
  add_executable(${ARG_NAME} ${link_stub})
  # The runtime's dispatcher calls the page dispatchers, so the whole translated library must be linked.
  target_link_libraries(${ARG_NAME} PRIVATE orlenvale_app "$<LINK_LIBRARY:WHOLE_ARCHIVE,${ARG_NAME}_code>"
                        vexa_runtime)
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  if(ARG_OUTPUT_NAME)
    set_target_properties(${ARG_NAME} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
endfunction()

# The shared folders sit beside a clone; a worktree one level deeper finds them one level further up.
foreach(kind testroms discovery)
  set(_folder "${CMAKE_SOURCE_DIR}/../shared/${kind}")
  if(NOT IS_DIRECTORY "${_folder}" AND IS_DIRECTORY "${CMAKE_SOURCE_DIR}/../../shared/${kind}")
    set(_folder "${CMAKE_SOURCE_DIR}/../../shared/${kind}")
  endif()
  set(_default_${kind} "${_folder}")
endforeach()
set(TESTROM_DIR "${_default_testroms}" CACHE PATH "Folder of test cartridges to translate")
set(DISCOVERY_DIR "${_default_discovery}" CACHE PATH "Folder of further test cartridges (other frameworks) to translate")

# Every cartridge under <root>, as <prefix>_<path> programs in the build folder's <out>; each is translated after
# a discovery run of its own.
function(_orlenvale_translate_folder root prefix out)
  if(NOT IS_DIRECTORY "${root}")
    message(STATUS "Test cartridge folder ${root} not found: its cartridges are not translated")
    return()
  endif()
  get_filename_component(root "${root}" ABSOLUTE)
  file(GLOB_RECURSE roms "${root}/*.gb" "${root}/*.gbc")
  list(SORT roms)
  foreach(rom ${roms})
    file(RELATIVE_PATH rel "${root}" "${rom}")
    get_filename_component(rel_dir "${rel}" DIRECTORY)
    get_filename_component(base "${rel}" NAME_WE)
    string(REGEX REPLACE "\\.[^./]*$" "" stem "${rel}")
    string(MAKE_C_IDENTIFIER "${prefix}_${stem}" name)
    orlenvale_translate_image(NAME ${name} IMAGE ${rom} UNITS 2 DISCOVER
                              OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${out}/${rel_dir} OUTPUT_NAME ${base})
    # The chained differential check (tests/chained) runs every cartridge listed here.
    set_property(GLOBAL APPEND PROPERTY ORLENVALE_TEST_CARTRIDGES ${name})
  endforeach()
endfunction()

# The game and every test cartridge; run once the whole tree is configured, so that the cartridge and driver
# targets exist.
function(orlenvale_translate_all)
  if(ORLENVALE_UNIT_TESTS_ONLY)
    return()
  endif()
  get_property(image GLOBAL PROPERTY ORLENVALE_ROM_IMAGE)
  if(NOT image)
    set(image "${ORLENVALE_ROM_IMAGE}")
  endif()
  get_property(entries GLOBAL PROPERTY ORLENVALE_ROM_ENTRIES)
  if(NOT entries)
    set(entries "${ORLENVALE_ROM_ENTRIES}")
  endif()
  if(image)
    set(extra)
    if(entries)
      list(APPEND extra ENTRIES ${entries})
    endif()
    set(deps)
    if(TARGET orlenvale_rom)
      list(APPEND deps orlenvale_rom)
    endif()
    orlenvale_translate_image(NAME orlenvale IMAGE ${image} ${extra} DEPENDS ${deps}
                              OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  else()
    message(STATUS "No game image (ORLENVALE_ROM_IMAGE unset): the game is not translated")
  endif()

  _orlenvale_translate_folder("${TESTROM_DIR}" testrom testroms)
  _orlenvale_translate_folder("${DISCOVERY_DIR}" discovery discovery)
  get_property(library_only GLOBAL PROPERTY ORLENVALE_LIBRARY_ONLY_IMAGES)
  if(library_only)
    list(LENGTH library_only count)
    message(STATUS "The driver library orlenvale_app does not exist yet: ${count} translated images are built as "
                   "libraries only (<name>_code), without executables")
  endif()
endfunction()
