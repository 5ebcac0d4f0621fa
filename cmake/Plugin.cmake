# Plenio.qmx: the plug-in the host loads. Every subsystem's objects go in; only the
# interface's exports leave it (hidden visibility, static libraries' symbols excluded).
set(PLENIO_SUBSYSTEMS)
foreach(lib plenio_loudness plenio_log plenio_platform plenio_interface plenio_driver)
  if(TARGET ${lib})
    list(APPEND PLENIO_SUBSYSTEMS ${lib})
  endif()
endforeach()

add_library(Plenio SHARED)
target_link_libraries(Plenio PRIVATE ${PLENIO_SUBSYSTEMS} juce_core pugixml::static)
set_target_properties(Plenio PROPERTIES PREFIX "" SUFFIX ".qmx" LINKER_LANGUAGE CXX)
target_link_options(Plenio PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
