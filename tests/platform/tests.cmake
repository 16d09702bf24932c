# The front end's own tests link it in process.
if(TARGET orlenvale_platform)
  target_link_libraries(unit_platform PRIVATE orlenvale_platform)
endif()
