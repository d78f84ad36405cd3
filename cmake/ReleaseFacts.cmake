# The facts of the release this build folder makes, written once, here, for
# the release checks (.ci/) to read: release-facts.txt, a "key=value" line
# each (lists space-separated), which a shell and Python read alike.
#
# - name, description, version: project()'s;
# - release_date, release_epoch: CHANGELOG.md's newest entry (Changelog.cmake);
# - processor, debian_architecture: the target's, as CMake and Debian name it;
# - emulator: what runs the target's programs on this machine, if anything;
#   objdump: the binutils that read its code;
# - homepage: project()'s; maintainer: the packages' contact, who supplies
#   them; oci_platform: the container image's platform
#   for the target;
# - archive, top_folder, deb, zip, packages: each package's file name as
#   cpack makes it (top_folder: the folder a .tar.gz or .zip unpacks into);
#   sboms: their bills of materials, as build-packages makes them, one
#   for each package, in the same order;
# - program, static_program: the targets' file names in this folder;
# - relink_kit: the relink kit of the program linked statically with the C
#   library (the static program's on Linux, the .exe's on Windows): its own
#   objects and link command (packaging/build-packages makes it), where
#   there is one; relinked: the target whose link it holds; strip: the
#   binutils that strip it as cpack does;
# - static_link: how the build links its static program: static-pie, or
#   static where the C library cannot start a static PIE
#   (StaticProgram.cmake). What the release promises of it is
#   CMakePresets.json's, not this: the checks hold the one to the other.

set(facts "")
macro(status_feed_fact key)
    string(JOIN " " value ${ARGN})
    string(APPEND facts "${key}=${value}\n")
endmacro()

status_feed_fact(name ${PROJECT_NAME})
status_feed_fact(description ${PROJECT_DESCRIPTION})
status_feed_fact(version ${PROJECT_VERSION})
status_feed_fact(release_date ${STATUS_FEED_RELEASE_DATE})
status_feed_fact(release_epoch ${STATUS_FEED_RELEASE_EPOCH})
status_feed_fact(processor ${CMAKE_SYSTEM_PROCESSOR})
status_feed_fact(debian_architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
status_feed_fact(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
status_feed_fact(objdump ${CMAKE_OBJDUMP})
status_feed_fact(homepage ${PROJECT_HOMEPAGE_URL})
status_feed_fact(maintainer ${CPACK_PACKAGE_CONTACT})
# The platform of the container image made from this build's static
# program (packaging/build-image), as OCI names it: the toolchain file's
# STATUS_FEED_OCI_PLATFORM, else Linux and Debian's name for the processor,
# which OCI shares for most.
if(WIN32)
    status_feed_fact(oci_platform)
elseif(STATUS_FEED_OCI_PLATFORM)
    status_feed_fact(oci_platform ${STATUS_FEED_OCI_PLATFORM})
else()
    status_feed_fact(oci_platform linux/${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
endif()

set(archive "")
set(deb "")
set(zip "")
if("TGZ" IN_LIST CPACK_GENERATOR)
    set(archive ${CPACK_PACKAGE_FILE_NAME}.tar.gz)
endif()
if("DEB" IN_LIST CPACK_GENERATOR)
    # DEB-DEFAULT: NAME_VERSION_ARCHITECTURE.deb, the name in lower case.
    string(TOLOWER ${PROJECT_NAME} deb_name)
    set(deb ${deb_name}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
endif()
if("ZIP" IN_LIST CPACK_GENERATOR)
    set(zip ${CPACK_PACKAGE_FILE_NAME}.zip)
endif()
status_feed_fact(archive ${archive})
status_feed_fact(top_folder ${CPACK_PACKAGE_FILE_NAME})
status_feed_fact(deb ${deb})
status_feed_fact(zip ${zip})
status_feed_fact(packages ${archive} ${deb} ${zip})
# Each package's bill of materials (packaging/build-packages writes them):
# its name without the extension, .cdx.json.
set(sboms "")
foreach(package ${archive} ${deb} ${zip})
    string(REGEX REPLACE "\\.(tar\\.gz|deb|zip)$" ".cdx.json" sbom ${package})
    list(APPEND sboms ${sbom})
endforeach()
status_feed_fact(sboms ${sboms})
status_feed_fact(program status-feed${CMAKE_EXECUTABLE_SUFFIX})
if(TARGET status-feed-static)
    status_feed_fact(static_program status-feed-static)
    status_feed_fact(relink_kit ${CPACK_PACKAGE_FILE_NAME}-relink.tar.gz)
    status_feed_fact(relinked status-feed-static)
elseif(WIN32)
    # The .exe is itself linked statically, with the mingw-w64 runtime.
    status_feed_fact(static_program)
    status_feed_fact(relink_kit ${CPACK_PACKAGE_FILE_NAME}-relink.tar.gz)
    status_feed_fact(relinked status-feed)
else()
    status_feed_fact(static_program)
    status_feed_fact(relink_kit)
    status_feed_fact(relinked)
endif()
status_feed_fact(strip ${CMAKE_STRIP})

if(STATUS_FEED_STATIC_LINK STREQUAL "-static-pie")
    status_feed_fact(static_link static-pie)
elseif(STATUS_FEED_STATIC_LINK)
    status_feed_fact(static_link static)
else()
    status_feed_fact(static_link)
endif()

file(WRITE ${PROJECT_BINARY_DIR}/release-facts.new "${facts}")
configure_file(${PROJECT_BINARY_DIR}/release-facts.new release-facts.txt COPYONLY)
