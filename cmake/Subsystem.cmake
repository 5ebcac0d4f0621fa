# plenio_subsystem(name [LIBS ...]): an object library of every .cpp in the calling folder.
# The plug-in and the tests link the same objects, so each file is compiled once.
function(plenio_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PUBLIC plenio_options ${ARG_LIBS})
endfunction()
