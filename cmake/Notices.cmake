# What other projects' code each program carries, read from its link: the
# linker writes a map of what it took (TARGET.map), packaging/linked.py
# reads it into the Debian packages the files came from, and the package of
# the compiler that made the program's own code (TARGET.linked.json),
# and from that the archives' program gets its NOTICE (the libraries, their
# versions, licences, copyright files and sources), and build-packages each
# package's bill of materials. Read where dpkg-query knows the files: on
# Debian and its derivatives.
find_program(STATUS_FEED_DPKG_QUERY dpkg-query)
find_package(Python3 COMPONENTS Interpreter)
if(NOT STATUS_FEED_DPKG_QUERY OR NOT Python3_Interpreter_FOUND)
    message(STATUS "No notice of the linked libraries: reading the link needs dpkg-query and "
        "Python 3")
    return()
endif()
set(linked ${PROJECT_SOURCE_DIR}/packaging/linked.py)
foreach(program status-feed status-feed-static)
    if(NOT TARGET ${program})
        continue()
    endif()
    target_link_options(${program} PRIVATE LINKER:-Map=${PROJECT_BINARY_DIR}/${program}.map)
    add_custom_command(OUTPUT ${program}.linked.json
        COMMAND ${Python3_EXECUTABLE} ${linked} read ${program}.map ${PROJECT_BINARY_DIR}
            ${program}.linked.json ${CMAKE_CXX_COMPILER}
        DEPENDS ${program} ${linked}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
    list(APPEND readings ${PROJECT_BINARY_DIR}/${program}.linked.json)
endforeach()
# The archives' program: the static one on Linux, the .exe on Windows.
if(TARGET status-feed-static)
    set(archived status-feed-static)
    set(notice_folder ${CMAKE_INSTALL_DOCDIR})
else()
    set(archived status-feed)
    set(notice_folder .)
endif()
add_custom_command(OUTPUT NOTICE
    COMMAND ${Python3_EXECUTABLE} ${linked} notice release-facts.txt ${archived}.linked.json NOTICE
    DEPENDS ${archived}.linked.json ${PROJECT_BINARY_DIR}/release-facts.txt ${linked}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
add_custom_target(status-feed-notices ALL DEPENDS ${readings} NOTICE)
install(FILES ${PROJECT_BINARY_DIR}/NOTICE DESTINATION ${notice_folder} COMPONENT Notice
    EXCLUDE_FROM_ALL)
