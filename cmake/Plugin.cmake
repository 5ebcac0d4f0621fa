# Plenio.qmx: the plug-in the host loads. The exports and what they use of the subsystems go
# in; only the exports leave it (hidden visibility, static libraries' symbols excluded).
# The exports forward to the driver, so they go into the plug-in alone: tests that link the
# interface's records without the driver must not see them.
set(PLENIO_EXPORTS ${PROJECT_SOURCE_DIR}/interface/Exports.cpp)
get_target_property(interface_sources plenio_interface SOURCES)
list(REMOVE_ITEM interface_sources ${PLENIO_EXPORTS})
set_target_properties(plenio_interface PROPERTIES SOURCES "${interface_sources}")

# The same exports as objects of their own, for the fuzz targets and tests that call them
# in-process, without dlopen.
add_library(plenio_exports OBJECT EXCLUDE_FROM_ALL ${PLENIO_EXPORTS})
target_link_libraries(plenio_exports PUBLIC plenio_options plenio_driver plenio_interface)

add_library(Plenio SHARED ${PLENIO_EXPORTS})
target_link_libraries(Plenio PRIVATE plenio_driver plenio_interface)
set_target_properties(Plenio PROPERTIES PREFIX "" SUFFIX ".qmx" LINKER_LANGUAGE CXX)
target_link_options(Plenio PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/interface/Exports.map)
set_property(TARGET Plenio APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/interface/Exports.map)

# The host looks for the plug-in beside its own executable, so both go to one folder.
set(PLENIO_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin)
set_target_properties(Plenio PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PLENIO_OUTPUT_DIR})
