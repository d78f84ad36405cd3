# The hardening a distribution gives every program, and build paths kept out
# of the binaries so that two builds of one commit in different folders are
# byte for byte the same.

function(status_feed_harden target)
    # Debug info and assertion texts name files relative to the source tree.
    target_compile_options(${target} PRIVATE
        -ffile-prefix-map=${PROJECT_BINARY_DIR}=build
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    if(WIN32)
        # ASLR, DEP and terminal-service awareness, as the platform's own
        # linker sets them for a console program; no link time stamp. The
        # stack protector's runtime is linked in with everything else.
        target_link_options(${target} PRIVATE -fstack-protector-strong
            -Wl,--dynamicbase,--nxcompat,--tsaware,--no-insert-timestamp)
        return()
    endif()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE -fcf-protection -fstack-clash-protection)
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
    # The sanitizers do their own checking of these calls.
    if(NOT STATUS_FEED_SANITIZE)
        target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
endfunction()
