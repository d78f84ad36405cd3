# Warnings used by every target of the project. CI makes them errors by
# configuring with CXXFLAGS=-Werror.
function(status_feed_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
        -Wold-style-cast -Wcast-qual -Wformat=2 -Wnon-virtual-dtor)
endfunction()
