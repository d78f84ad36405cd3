# The .exe as a Windows console program: its runtimes linked in, its
# headers as the platform's own linker sets them, and its version resource
# and application manifest (windows/).
if(NOT WIN32)
    return()
endif()
# Link the C++ and GCC runtimes in, so the .exe needs only system DLLs.
# Subsystem and OS version 6.0, as the platform's own linker sets them
# and as the manifest claims: Vista and later. The image installs no SEH
# frame of its own (the release checks look at its code for one), so it
# says so to a loader that would otherwise look for a SafeSEH table.
target_link_options(status-feed PRIVATE -static
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
    -Wl,--major-os-version,6,--minor-os-version,0
    -Wl,--no-seh)
# The resource's copyright is the license's own line.
file(STRINGS LICENSE STATUS_FEED_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\(c\\) )?[0-9, -]+" "" STATUS_FEED_COPYRIGHT_HOLDER
    "${STATUS_FEED_COPYRIGHT}")
enable_language(RC)
configure_file(windows/status-feed.exe.manifest.in status-feed.exe.manifest @ONLY)
configure_file(windows/version.rc.in version.rc @ONLY)
target_sources(status-feed PRIVATE ${PROJECT_BINARY_DIR}/version.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/version.rc PROPERTIES
    OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/status-feed.exe.manifest)
