# The hardening a distribution gives every program, and build paths kept out
# of the binaries so that two builds of one commit in different folders are
# byte for byte the same.
option(STATUS_FEED_HARDENING
    "Build with the project's hardening flags (OFF for packagers who bring their own)" ON)

if(STATUS_FEED_HARDENING AND NOT WIN32)
    # Makes POSITION_INDEPENDENT_CODE put -pie on the link line too, where
    # the toolchain can link that way.
    include(CheckPIESupported)
    check_pie_supported()
    # Control-flow protection is each processor's own: CET's marks on x86,
    # pointer authentication and branch targets on aarch64. Each is used
    # where the compiler takes it for the target.
    # Asked quietly: one of the two fails on every processor, which is no
    # error; what is used is said once below.
    include(CheckCXXCompilerFlag)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_compiler_flag(-fcf-protection STATUS_FEED_HAS_CF_PROTECTION)
    check_cxx_compiler_flag(-mbranch-protection=standard STATUS_FEED_HAS_BRANCH_PROTECTION)
    unset(CMAKE_REQUIRED_QUIET)
    set(STATUS_FEED_CONTROL_FLOW "")
    if(STATUS_FEED_HAS_CF_PROTECTION)
        list(APPEND STATUS_FEED_CONTROL_FLOW -fcf-protection)
    endif()
    if(STATUS_FEED_HAS_BRANCH_PROTECTION)
        list(APPEND STATUS_FEED_CONTROL_FLOW -mbranch-protection=standard)
    endif()
    if(STATUS_FEED_CONTROL_FLOW)
        message(STATUS "Control-flow protection: ${STATUS_FEED_CONTROL_FLOW}")
    else()
        message(STATUS "Control-flow protection: none that the compiler offers for this target")
    endif()
endif()

# Through status-feed::options, every binary of the project.
# Debug info and assertion texts name files relative to the source tree.
target_compile_options(status-feed-options INTERFACE
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
if(WIN32)
    target_link_options(status-feed-options INTERFACE -Wl,--no-insert-timestamp)
endif()
if(NOT STATUS_FEED_HARDENING)
    return()
endif()
target_compile_options(status-feed-options INTERFACE -fstack-protector-strong)
if(WIN32)
    # ASLR, DEP and terminal-service awareness, as the platform's own
    # linker sets them for a console program. The stack protector's
    # runtime is linked in with everything else.
    target_link_options(status-feed-options INTERFACE -fstack-protector-strong
        -Wl,--dynamicbase,--nxcompat,--tsaware)
    return()
endif()
set_target_properties(status-feed-options PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
target_compile_options(status-feed-options INTERFACE ${STATUS_FEED_CONTROL_FLOW}
    -fstack-clash-protection)
target_link_options(status-feed-options INTERFACE -Wl,-z,relro,-z,now)
# The sanitizers do their own checking of these calls. A level already in
# the flags (a distribution's -D_FORTIFY_SOURCE=3) is left as it is.
string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
if(NOT STATUS_FEED_SANITIZE AND
   NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}" MATCHES "_FORTIFY_SOURCE")
    target_compile_definitions(status-feed-options INTERFACE
        $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
