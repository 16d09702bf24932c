# unit_translator_timing: the translated test image on a logging clock that records every gb_tick call.
include(${CMAKE_CURRENT_LIST_DIR}/../translator/fixture.cmake)
target_sources(unit_translator_timing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../timing/tick_log.cpp)
target_include_directories(unit_translator_timing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../timing)
target_link_libraries(unit_translator_timing PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,xlat_fixture_code>")
