# The program: its texts and its loop (src/main.cpp), and what it does once
# its output has failed, as its platform tells it (a file a platform),
# built with the project's options (status-feed::options).
if(WIN32)
    set(STATUS_FEED_SOURCES src/main.cpp src/output_failure_windows.cpp)
else()
    set(STATUS_FEED_SOURCES src/main.cpp src/output_failure_posix.cpp)
endif()
add_executable(status-feed ${STATUS_FEED_SOURCES})
target_link_libraries(status-feed PRIVATE status-feed::options)
