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
