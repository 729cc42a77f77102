# Makes JUCE 8's CMake API available: a source tree given as JUCE_DIR, the copy that
# scripts/setup.sh unpacks into .deps, or an installed JUCE 8 package.
set(JUCE_DIR "" CACHE PATH "A JUCE 8 source tree to build with instead of the fetched one")

set(_zevaraver_fetched_juce "${CMAKE_SOURCE_DIR}/.deps/juce-8.0.6")

if(JUCE_DIR AND EXISTS "${JUCE_DIR}/CMakeLists.txt")
    add_subdirectory("${JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
elseif(EXISTS "${_zevaraver_fetched_juce}/CMakeLists.txt")
    add_subdirectory("${_zevaraver_fetched_juce}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE 8 CONFIG QUIET)
    if(NOT JUCE_FOUND)
        message(FATAL_ERROR "JUCE 8 not found: run scripts/setup.sh, or pass -DJUCE_DIR=/path/to/JUCE")
    endif()
endif()
