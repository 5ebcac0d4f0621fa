# JUCE's juce_core, compiled once from Debian's module sources as a PIC static library.
set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "Folder that holds juce_core/")
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

add_library(juce_core STATIC ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp)
target_include_directories(juce_core SYSTEM PUBLIC ${JUCE_MODULES_DIR})
target_compile_definitions(juce_core PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_USE_CURL=0
  JUCE_DISABLE_JUCE_VERSION_PRINTING=1
  $<IF:$<CONFIG:Debug>,_DEBUG=1,NDEBUG=1>)
target_compile_options(juce_core PRIVATE -w)
target_link_libraries(juce_core PUBLIC ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)

find_package(pugixml CONFIG REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
