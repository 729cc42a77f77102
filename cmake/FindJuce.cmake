# Makes JUCE 8's CMake API available: a source tree given as JUCE_DIR, the copy that
# scripts/setup.sh unpacks into .deps, or an installed JUCE 8 package.
set(JUCE_DIR "" CACHE PATH "A JUCE 8 source tree to build with instead of the fetched one")

# setup.sh names the tree it unpacked (a folder in .deps, juce-8.0.6 for instance) in this file,
# so the version it took is written down in one place.
set(_zevaraver_juce_record "${CMAKE_SOURCE_DIR}/.deps/juce-tree.txt")
set(_zevaraver_fetched_juce "")
if(EXISTS "${_zevaraver_juce_record}")
    file(STRINGS "${_zevaraver_juce_record}" _zevaraver_juce_tree LIMIT_COUNT 1)
    if(_zevaraver_juce_tree)
        set(_zevaraver_fetched_juce "${CMAKE_SOURCE_DIR}/.deps/${_zevaraver_juce_tree}")
    endif()
    # Configured again when setup.sh takes another tree.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_zevaraver_juce_record}")
endif()

if(JUCE_DIR AND EXISTS "${JUCE_DIR}/CMakeLists.txt")
    add_subdirectory("${JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
elseif(_zevaraver_fetched_juce AND EXISTS "${_zevaraver_fetched_juce}/CMakeLists.txt")
    message(STATUS "JUCE: ${_zevaraver_fetched_juce}")
    add_subdirectory("${_zevaraver_fetched_juce}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE 8 CONFIG QUIET)
    if(NOT JUCE_FOUND)
        message(FATAL_ERROR "JUCE 8 not found: run scripts/setup.sh, or pass -DJUCE_DIR=/path/to/JUCE")
    endif()
endif()
