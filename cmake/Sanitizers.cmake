# STATUS_FEED_SANITIZE=ON builds every binary with AddressSanitizer and
# UndefinedBehaviorSanitizer (through status-feed::options); any finding
# ends the program with an error.
option(STATUS_FEED_SANITIZE "Build with ASan and UBSan" OFF)

if(STATUS_FEED_SANITIZE)
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(status-feed-options INTERFACE ${flags})
    target_link_options(status-feed-options INTERFACE ${flags})
endif()
