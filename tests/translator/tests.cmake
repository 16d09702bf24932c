# unit_translator: the translator's own analysis, and the translated test image on the real clock.
include(${CMAKE_CURRENT_LIST_DIR}/fixture.cmake)
target_link_libraries(unit_translator PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,xlat_fixture_code>" orlenvale_translator)

# unit_translator_templates: the translated test image on the logging clock of tests/core/timing, which records
# every gb_tick call in place of the runtime's.
orlenvale_unit_tests(unit_translator_templates ${CMAKE_CURRENT_LIST_DIR}/templates)
target_sources(unit_translator_templates PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/timing/tick_log.cpp)
target_include_directories(unit_translator_templates PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/timing)
target_link_libraries(unit_translator_templates PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,xlat_fixture_code>")
