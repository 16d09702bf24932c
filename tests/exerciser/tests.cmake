# The exerciser cartridge: all 500 opcodes from ROM in every bank, interrupts, HALT, STOP and every memory area.
# Built from the generator's assembly with the SM83 toolchain; the build fails if a bank lacks an opcode.
if(ORLENVALE_UNIT_TESTS_ONLY)
  return()
endif()
find_program(SDASGB_EXECUTABLE sdasgb)
find_program(SDLDGB_EXECUTABLE sdldgb)
find_program(MAKEBIN_EXECUTABLE makebin)
find_package(Python3 COMPONENTS Interpreter)
if(NOT SDASGB_EXECUTABLE OR NOT SDLDGB_EXECUTABLE OR NOT MAKEBIN_EXECUTABLE OR NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "The exerciser cartridge needs sdasgb, sdldgb, makebin and python3 (scripts/install-deps.sh).")
endif()
set(_exerciser_dir ${CMAKE_BINARY_DIR}/exerciser)
set(ORLENVALE_EXERCISER_IMAGE ${_exerciser_dir}/exerciser.gb CACHE INTERNAL "The exerciser cartridge image")
add_custom_command(
  OUTPUT ${ORLENVALE_EXERCISER_IMAGE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/build_exerciser.py ${_exerciser_dir}/work
          ${ORLENVALE_EXERCISER_IMAGE}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/build_exerciser.py ${CMAKE_CURRENT_LIST_DIR}/gen_exerciser.py
  COMMENT "Building the exerciser cartridge"
  VERBATIM)
add_custom_target(exerciser_rom ALL DEPENDS ${ORLENVALE_EXERCISER_IMAGE})
