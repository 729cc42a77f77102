# Opt-in sanitizer builds, used by ./test.sh in build trees of their own:
#   -DZEVARAVER_SANITIZE=ON (or address): AddressSanitizer + UndefinedBehaviorSanitizer, the non-GUI tests;
#   -DZEVARAVER_SANITIZE=thread: ThreadSanitizer, the stress test of the audio and message threads.
set(ZEVARAVER_SANITIZE "OFF" CACHE STRING "Sanitizers to build with: OFF, ON or address (ASan + UBSan), thread")
set_property(CACHE ZEVARAVER_SANITIZE PROPERTY STRINGS OFF ON address thread)

add_library(zevaraver_sanitizers INTERFACE)
if(ZEVARAVER_SANITIZE STREQUAL "thread")
    target_compile_options(zevaraver_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(zevaraver_sanitizers INTERFACE -fsanitize=thread)
elseif(ZEVARAVER_SANITIZE STREQUAL "address" OR ZEVARAVER_SANITIZE)
    target_compile_options(zevaraver_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(zevaraver_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
