# The image tests read the built image; the reproducibility test builds it twice more.
if(TARGET unit_cartridge AND ORLENVALE_ROM_IMAGE)
  add_dependencies(unit_cartridge orlenvale_rom)
  target_compile_definitions(unit_cartridge PRIVATE ORLENVALE_ROM_IMAGE_PATH="${ORLENVALE_ROM_IMAGE}"
                                                    ORLENVALE_ROM_ENTRIES_PATH="${ORLENVALE_ROM_ENTRIES}")
endif()
if(ORLENVALE_ROM_IMAGE)
  add_test(NAME cartridge_reproducible
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/cartridge
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/cartridge-repro -DREFERENCE=${ORLENVALE_ROM_IMAGE}
                   -P ${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)
  set_tests_properties(cartridge_reproducible PROPERTIES LABELS cartridge TIMEOUT 600)
endif()

# Whole-program runs of the game: the attract mode keeps drawing new frames, and nothing but the work-RAM routine
# runs in the interpreter. Deferred: the game program is created once the whole tree is configured.
function(orlenvale_cartridge_run_tests)
  if(TARGET orlenvale)
    add_test(NAME cartridge_attract_mode
             COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:orlenvale> -DWORK=${CMAKE_BINARY_DIR}/cartridge-runs
                     -P ${PROJECT_SOURCE_DIR}/tests/cartridge/attract_mode.cmake)
    set_tests_properties(cartridge_attract_mode PROPERTIES LABELS cartridge TIMEOUT 300)
  endif()
endfunction()
if(NOT ORLENVALE_UNIT_TESTS_ONLY)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orlenvale_cartridge_run_tests)
  # Scripted runs of the game from prepared clock and save files; the game program it names is made from the
  # image only once the tree is configured.
  if(ORLENVALE_ROM_IMAGE)
    add_executable(cartridge_play ${CMAKE_CURRENT_LIST_DIR}/play/play_test.cpp)
    target_link_libraries(cartridge_play PRIVATE orlenvale_test_support GTest::gtest_main)
    target_compile_options(cartridge_play PRIVATE ${ORLENVALE_WARNINGS})
    target_compile_definitions(cartridge_play PRIVATE ORLENVALE_GAME="$<TARGET_FILE:orlenvale>")
    add_dependencies(cartridge_play orlenvale)
    gtest_discover_tests(cartridge_play TEST_PREFIX cartridge_play/ DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS cartridge TIMEOUT 300)

    # A picked image: in process beside the translated game's own code, and through the program's dialog.
    add_executable(cartridge_picked ${CMAKE_CURRENT_LIST_DIR}/picked/picked_image_test.cpp)
    target_link_libraries(cartridge_picked PRIVATE orlenvale_driver "$<LINK_LIBRARY:WHOLE_ARCHIVE,orlenvale_code>"
                                                   orlenvale_test_support vexa_runtime GTest::gtest_main)
    target_compile_options(cartridge_picked PRIVATE ${ORLENVALE_WARNINGS})
    target_compile_definitions(cartridge_picked PRIVATE ORLENVALE_GAME="$<TARGET_FILE:orlenvale>")
    add_dependencies(cartridge_picked orlenvale)
    gtest_discover_tests(cartridge_picked TEST_PREFIX cartridge_picked/ DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS cartridge TIMEOUT 300)
  endif()
endif()
