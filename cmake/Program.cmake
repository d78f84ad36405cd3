# The program: its loop (src/main.cpp) and its texts (src/texts.hpp), what
# it does once its output has failed, as its platform tells it, and as the
# first process of a container (a file a platform each), built with the
# project's options (status-feed::options).
if(WIN32)
    set(STATUS_FEED_SOURCES src/main.cpp src/output_failure_windows.cpp
        src/first_process_windows.cpp)
else()
    set(STATUS_FEED_SOURCES src/main.cpp src/output_failure_posix.cpp
        src/first_process_posix.cpp)
endif()
# How the C++ library tells that standard output has failed: a header
# each (src/libstdc++, src/libc++), chosen by the library the compiler uses.
# Quiet, and said in words: a "Failed" here is GNU's library, not an error.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("#include <ciso646>\n#ifndef _LIBCPP_VERSION\n#error\n#endif\nint main() {}"
    STATUS_FEED_WITH_LIBCXX)
unset(CMAKE_REQUIRED_QUIET)
if(STATUS_FEED_WITH_LIBCXX)
    set(STATUS_FEED_OUTPUT_STATE ${PROJECT_SOURCE_DIR}/src/libc++)
else()
    set(STATUS_FEED_OUTPUT_STATE ${PROJECT_SOURCE_DIR}/src/libstdc++)
endif()
cmake_path(GET STATUS_FEED_OUTPUT_STATE FILENAME library)
message(STATUS "C++ library: ${library}")
add_executable(status-feed ${STATUS_FEED_SOURCES})
target_include_directories(status-feed PRIVATE ${STATUS_FEED_OUTPUT_STATE})
target_link_libraries(status-feed PRIVATE status-feed::options)
if(WIN32)
    # What the program makes of the system's answer to a failed write, a
    # library of its own, which the suite's Windows driver hands every answer
    # (tests/write_answers.cpp).
    add_library(status-feed-write-answer OBJECT src/write_answer_windows.cpp)
    target_include_directories(status-feed-write-answer PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(status-feed-write-answer PRIVATE status-feed::options)
    target_link_libraries(status-feed PRIVATE status-feed-write-answer)
endif()
