# Install layout and packages: a .tar.gz on Linux, a .zip for Windows, each
# holding bin/status-feed (stripped) and the README.
include(GNUInstallDirs)

install(TARGETS status-feed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
    install(FILES README.md DESTINATION .)
else()
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x86)
else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
