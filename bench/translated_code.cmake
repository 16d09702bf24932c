# The translated test image of tests/translator, so that translated and interpreted runs see the same code.
target_link_libraries(bench_translated_code PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,xlat_fixture_code>")
target_include_directories(bench_translated_code PRIVATE ${PROJECT_SOURCE_DIR}/tests)
