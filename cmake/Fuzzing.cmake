# Opt-in libFuzzer harnesses (tests/fuzz), clang only. Everything compiled in the tree, JUCE's modules
# included, carries libFuzzer's coverage instrumentation, so the harnesses are guided through the whole
# library; the harnesses themselves link libFuzzer's main with -fsanitize=fuzzer. Used with
# -DZEVARAVER_SANITIZE=ON in ./test.sh's sanitizer tree and by scripts/fuzz.sh.
option(ZEVARAVER_FUZZ "Build the libFuzzer harnesses (needs clang)" OFF)

if(ZEVARAVER_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZEVARAVER_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    target_compile_options(zevaraver_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
    target_link_options(zevaraver_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()
