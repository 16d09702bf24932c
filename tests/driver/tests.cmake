# The driver's tests run a real program: the driver and front end linked with a small stand-in image.
if(TARGET orlenvale_app)
  add_executable(orlenvale_fake_game ${_dir}/fake_game/fake_game.cpp)
  target_link_libraries(orlenvale_fake_game PRIVATE orlenvale_app vexa_runtime)
  target_compile_options(orlenvale_fake_game PRIVATE ${ORLENVALE_WARNINGS})
  target_compile_definitions(orlenvale_fake_game PRIVATE FAKE_GAME_EXECUTABLE)

  target_link_libraries(unit_driver PRIVATE orlenvale_driver)
  target_compile_definitions(unit_driver PRIVATE ORLENVALE_FAKE_GAME="$<TARGET_FILE:orlenvale_fake_game>")
  add_dependencies(unit_driver orlenvale_fake_game)
  # The parser tests read the stand-in's default configuration in process.
  target_sources(unit_driver PRIVATE ${_dir}/fake_game/fake_game.cpp)
endif()
