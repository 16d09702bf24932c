# The driver's tests run a real program: the driver and front end linked with a small stand-in image.
if(TARGET orlenvale_app)
  add_executable(orlenvale_fake_game ${_dir}/fake_game/fake_game.cpp)
  target_link_libraries(orlenvale_fake_game PRIVATE orlenvale_app vexa_runtime)
  target_compile_options(orlenvale_fake_game PRIVATE ${ORLENVALE_WARNINGS})
  target_compile_definitions(orlenvale_fake_game PRIVATE FAKE_GAME_EXECUTABLE)

  target_link_libraries(unit_app PRIVATE orlenvale_driver)
  target_compile_definitions(unit_app PRIVATE ORLENVALE_FAKE_GAME="$<TARGET_FILE:orlenvale_fake_game>")
  add_dependencies(unit_app orlenvale_fake_game)
  # The parser tests read the stand-in's default configuration in process.
  target_sources(unit_app PRIVATE ${_dir}/fake_game/fake_game.cpp)
endif()

# Guests that never let a frame complete or the CPU go on, translated like any cartridge: every limit must still
# end their runs.
if(TARGET orlenvale_app)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_stuck_dir ${CMAKE_CURRENT_BINARY_DIR}/stuck_guests)
  add_custom_command(
    OUTPUT ${_stuck_dir}/header_only.gb ${_stuck_dir}/lcd_off_stop.gb ${_stuck_dir}/lcd_toggle.gb
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_stuck_dir}
    COMMAND ${Python3_EXECUTABLE} ${_dir}/make_stuck_guests.py ${_stuck_dir}
    DEPENDS ${_dir}/make_stuck_guests.py
    VERBATIM)
  foreach(_guest header_only lcd_off_stop lcd_toggle)
    orlenvale_translate_image(NAME stuck_${_guest} IMAGE ${_stuck_dir}/${_guest}.gb UNITS 1
                              OUTPUT_DIRECTORY ${_stuck_dir})
    add_dependencies(unit_app stuck_${_guest})
  endforeach()
  target_compile_definitions(unit_app PRIVATE ORLENVALE_STUCK_GUESTS="${_stuck_dir}")
endif()
