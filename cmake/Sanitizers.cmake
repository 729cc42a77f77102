# Opt-in AddressSanitizer + UndefinedBehaviorSanitizer build, used by ./test.sh for the non-GUI tests.
option(ZEVARAVER_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(zevaraver_sanitizers INTERFACE)
if(ZEVARAVER_SANITIZE)
    target_compile_options(zevaraver_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(zevaraver_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
