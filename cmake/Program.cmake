# The program: one source file, built with the project's warnings, its
# sanitizers where asked for, and its hardening.
add_executable(status-feed src/main.cpp)
status_feed_warnings(status-feed)
status_feed_sanitize(status-feed)
status_feed_harden(status-feed)
