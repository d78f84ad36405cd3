# Install layout and packages: a .tar.gz and a .deb on Linux, a .zip for
# Windows. Packages built from one commit are the same byte for byte: their
# times come from the release's entry in CHANGELOG.md, not from the clock.
include(GNUInstallDirs)
set(CPACK_PACKAGE_CONTACT "status-feed maintainers <maintainers@status-feed.example>")
include(Changelog)

# Components: Program, the program; Static, the static program, which only
# the .tar.gz carries in its place; Docs, the README and the man page;
# License, for the archives; Debian, for the .deb (its copyright file and
# changelog, in Debian's formats). A plain install takes Program, Docs and
# License.
install(TARGETS status-feed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Program)
if(TARGET status-feed-static)
    # Installed, and stripped, as a target; then given the program's name.
    install(TARGETS status-feed-static RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT Static EXCLUDE_FROM_ALL)
    set(bin "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
    install(CODE "file(RENAME \"${bin}/status-feed-static\" \"${bin}/status-feed\")"
        COMPONENT Static EXCLUDE_FROM_ALL)
    set(STATUS_FEED_ARCHIVE_PROGRAM Static)
else()
    set(STATUS_FEED_ARCHIVE_PROGRAM Program)
endif()
# The manuals: the man page, and the Windows manual; what they share (the
# summary, the passes) is written once, here and in doc/pass.roff, which
# takes the pass's lines from the program's texts.
include(Texts)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a fixed block of status lines, endlessly")
set(STATUS_FEED_SUMMARY ${CPACK_PACKAGE_DESCRIPTION_SUMMARY})
file(READ doc/pass.roff STATUS_FEED_PASS_ROFF)
string(CONFIGURE "${STATUS_FEED_PASS_ROFF}" STATUS_FEED_PASS_ROFF @ONLY)
string(STRIP "${STATUS_FEED_PASS_ROFF}" STATUS_FEED_PASS_ROFF)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/pass.roff)
configure_file(doc/status-feed.1.in status-feed.1 @ONLY)
if(WIN32)
    # The .zip's reader is a Windows user: the manual written for them,
    # not the README, which is the Linux packages' (sudo, apt-get, man).
    install(FILES LICENSE DESTINATION . COMPONENT License)
    # The manual, for those who have no man: the Windows manual rendered
    # as a page a browser opens, made from it here.
    configure_file(doc/status-feed-windows.1.in status-feed-windows.1 @ONLY)
    find_program(STATUS_FEED_MANDOC mandoc)
    if(STATUS_FEED_MANDOC)
        add_custom_command(OUTPUT status-feed.html
            COMMAND ${STATUS_FEED_MANDOC} -Thtml status-feed-windows.1 > status-feed.html
            DEPENDS ${PROJECT_BINARY_DIR}/status-feed-windows.1
            WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
        add_custom_target(status-feed-docs ALL DEPENDS status-feed.html)
        install(FILES ${PROJECT_BINARY_DIR}/status-feed.html DESTINATION . COMPONENT Docs)
    else()
        message(WARNING "mandoc was not found (Debian: apt-get install mandoc): the .zip "
            "will carry no manual")
    endif()
else()
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Docs)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT License)

    # Debian wants the man page and the changelog gzipped, with no name or
    # time in the gzip header.
    # Written only when it changes, so the gzipped copy is not remade.
    file(WRITE ${PROJECT_BINARY_DIR}/changelog.new "${STATUS_FEED_DEBIAN_CHANGELOG}")
    configure_file(${PROJECT_BINARY_DIR}/changelog.new changelog COPYONLY)
    file(READ LICENSE license_text)
    string(STRIP "${license_text}" license_text)
    string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
    string(REGEX REPLACE "\n([^\n])" "\n \\1" license_text "${license_text}")
    configure_file(packaging/copyright.in copyright @ONLY)
    foreach(file status-feed.1 changelog)
        add_custom_command(OUTPUT ${file}.gz
            COMMAND gzip -9nc ${file} > ${file}.gz
            DEPENDS ${PROJECT_BINARY_DIR}/${file}
            WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
    endforeach()
    add_custom_target(status-feed-docs ALL DEPENDS status-feed.1.gz changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/status-feed.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Docs)
    install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Debian EXCLUDE_FROM_ALL)
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x86)
else()
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
    # Debian's name for the target: a cross build's toolchain file gives it
    # (STATUS_FEED_DEBIAN_ARCHITECTURE); a native build's is this machine's.
    if(STATUS_FEED_DEBIAN_ARCHITECTURE)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${STATUS_FEED_DEBIAN_ARCHITECTURE})
    elseif(NOT CMAKE_CROSSCOMPILING)
        execute_process(COMMAND dpkg --print-architecture
            OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
# Debian's long description: lines of at most 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
status-feed writes the same five status lines and an empty line to
standard output, each pass flushed, again and again until it is ended
from outside. It reads no input: arguments, environment and standard
input are ignored. When standard output fails, it names the reason on
standard error and exits with status 1. When the reader of its pipe has
gone, the default SIGPIPE ends it; where SIGPIPE is ignored or blocked,
it exits with status 1 and says nothing.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Per generator: which components, and the pinned time, taken when cpack
# runs (the DEB generator reads SOURCE_DATE_EPOCH; the archives get it from
# the files' own times). Folders that cpack makes get the same mode whatever
# the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(packaging/CPackOptions.cmake.in CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/PinStagedTimesAndModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/SetDebMemberModes.cmake)
include(ReleaseFacts)
include(Notices)
include(CPack)
