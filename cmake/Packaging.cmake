# Install layout and packages: a .tar.gz and a .deb on Linux, a .zip for
# Windows. Packages built from one commit are the same byte for byte: their
# times come from the commit, not from the clock.
include(GNUInstallDirs)

# The time every packaged file and archive carries: the last commit's, or
# the release's where there is no git history (an unpacked source archive).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(STATUS_FEED_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE STATUS_FEED_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET RESULT_VARIABLE git_failed)
    endif()
    if(NOT GIT_FOUND OR git_failed OR NOT STATUS_FEED_EPOCH MATCHES "^[0-9]+$")
        set(STATUS_FEED_EPOCH 1797724800)  # 2026-12-20, the 1.0.0 release
    endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${STATUS_FEED_EPOCH})  # for string(TIMESTAMP)

# Components: Runtime for every package, License for the archives, Debian
# for the .deb (its copyright file and changelog, in Debian's formats).
install(TARGETS status-feed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
if(WIN32)
    install(FILES README.md DESTINATION . COMPONENT Runtime)
    install(FILES LICENSE DESTINATION . COMPONENT License)
else()
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT License)

    # Debian wants the man page and the changelog gzipped, with no name or
    # time in the gzip header.
    configure_file(doc/status-feed.1 status-feed.1 @ONLY)
    string(TIMESTAMP STATUS_FEED_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    configure_file(cmake/changelog.Debian.in changelog @ONLY)
    file(READ LICENSE license_text)
    string(STRIP "${license_text}" license_text)
    string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
    string(REGEX REPLACE "\n([^\n])" "\n \\1" license_text "${license_text}")
    configure_file(cmake/copyright.in copyright @ONLY)
    foreach(file status-feed.1 changelog)
        add_custom_command(OUTPUT ${file}.gz
            COMMAND gzip -9nc ${file} > ${file}.gz
            DEPENDS ${PROJECT_BINARY_DIR}/${file}
            WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
    endforeach()
    add_custom_target(status-feed-docs ALL DEPENDS status-feed.1.gz changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/status-feed.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
    install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Debian EXCLUDE_FROM_ALL)
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x86)
else()
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a fixed block of status lines, endlessly")
# Debian's long description: lines of at most 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
status-feed writes the same five status lines and an empty line to
standard output, each pass flushed, again and again until it is ended
from outside. It reads no input: arguments, environment and standard
input are ignored. When standard output fails, it names the reason on
standard error and exits with status 1.]])
set(CPACK_PACKAGE_CONTACT "status-feed maintainers <maintainers@status-feed.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Per generator: which components, and the pinned times (the DEB generator
# reads SOURCE_DATE_EPOCH; the archives get it from the files' own times).
configure_file(cmake/CPackOptions.cmake.in CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PinTimes.cmake)
include(CPack)
