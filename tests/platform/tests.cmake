# The front end's own tests link it in process.
if(TARGET orlenvale_platform)
  target_link_libraries(unit_platform PRIVATE orlenvale_platform)
endif()

# The whole-program tests run the translated game, whose target exists only once the whole tree is configured.
function(orlenvale_platform_game_tests)
  if(TARGET unit_platform AND TARGET orlenvale)
    add_dependencies(unit_platform orlenvale)
    target_compile_definitions(unit_platform PRIVATE ORLENVALE_GAME="$<TARGET_FILE:orlenvale>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orlenvale_platform_game_tests)
