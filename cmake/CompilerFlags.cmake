# Settings for everything compiled here, JUCE's modules included. The chip must stay bit-exact, so
# nothing enables -Ofast or fast-math, and floating-point contraction is off.
add_library(zevaraver_flags INTERFACE)
target_compile_features(zevaraver_flags INTERFACE cxx_std_17)
target_compile_options(zevaraver_flags INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-fno-fast-math -ffp-contract=off>)
target_link_libraries(zevaraver_flags INTERFACE zevaraver_sanitizers)

# Extra warnings for the project's own sources only (third-party code keeps JUCE's recommended set).
set(ZEVARAVER_WARNINGS $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion>)
add_library(zevaraver_warnings INTERFACE)
target_compile_options(zevaraver_warnings INTERFACE ${ZEVARAVER_WARNINGS})
target_link_libraries(zevaraver_warnings INTERFACE juce::juce_recommended_warning_flags)
