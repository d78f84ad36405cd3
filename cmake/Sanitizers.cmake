# STATUS_FEED_SANITIZE=ON builds with AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding ends the program with an error.
option(STATUS_FEED_SANITIZE "Build with ASan and UBSan" OFF)

function(status_feed_sanitize target)
    if(STATUS_FEED_SANITIZE)
        set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_compile_options(${target} PRIVATE ${flags})
        target_link_options(${target} PRIVATE ${flags})
    endif()
endfunction()
