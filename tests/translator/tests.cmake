# unit_translator: the translator's own analysis, and the translated test image on the real clock.
include(${CMAKE_CURRENT_LIST_DIR}/fixture.cmake)
target_link_libraries(unit_translator PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,xlat_fixture_code>" orlenvale_translator)
