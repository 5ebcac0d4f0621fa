# plenio_subsystem(name [LIBS ...]): a static library of every .cpp in the calling folder.
# LIBS names every target the subsystem itself uses, the other subsystems included; they are
# public, so that whoever links the subsystem gets them too and never has to know what the
# subsystem depends on. The plug-in and the tests link the same libraries, so each file is
# compiled once.
function(plenio_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC plenio_options ${ARG_LIBS})
endfunction()
