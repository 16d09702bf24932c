# The translator's test image, assembled at build time and translated by the same CMake function as every
# cartridge, into the library xlat_fixture_code.
if(TARGET xlat_fixture_code)
  return()
endif()
set(_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/translator_fixture)
add_executable(xlat_make_fixture ${CMAKE_CURRENT_LIST_DIR}/image/make_fixture.cpp)
target_include_directories(xlat_make_fixture PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_options(xlat_make_fixture PRIVATE ${ORLENVALE_WARNINGS})
add_custom_command(
  OUTPUT ${_fixture_dir}/fixture.gb ${_fixture_dir}/fixture.entries
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_fixture_dir}
  COMMAND xlat_make_fixture ${_fixture_dir}/fixture.gb ${_fixture_dir}/fixture.entries
  DEPENDS xlat_make_fixture
  VERBATIM)
orlenvale_translate_image(NAME xlat_fixture IMAGE ${_fixture_dir}/fixture.gb ENTRIES ${_fixture_dir}/fixture.entries
                          UNITS 3 LIBRARY_ONLY)
