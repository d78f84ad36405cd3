# The program's texts, as src/texts.hpp writes them once, for what the
# manuals show of them: the pass's lines as roff (STATUS_FEED_PASS_LINES),
# and its size in bytes, with a line feed (STATUS_FEED_PASS_BYTES) and
# with a carriage return and a line feed (STATUS_FEED_PASS_BYTES_WINDOWS)
# ending each line; and a word of the fourth line that no other line holds,
# for the Windows manual's findstr example (STATUS_FEED_SAMPLE_WORD). A text the manuals cannot show as it stands (a C
# escape other than its closing \n) stops the configure, named.
set(status_feed_texts ${PROJECT_SOURCE_DIR}/src/texts.hpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${status_feed_texts})
set(STATUS_FEED_PASS_LINES "")
set(STATUS_FEED_PASS_BYTES 1)  # the empty line's line feed
set(status_feed_line_count 0)
foreach(n RANGE 1 5)
    file(STRINGS ${status_feed_texts} status_feed_line
        REGEX "^inline constexpr char status_line${n}\\[\\] = \".*\";$")
    if(NOT status_feed_line MATCHES "= \"([^\"\\\\]*)\\\\n\"")
        message(FATAL_ERROR "src/texts.hpp: status_line${n} is not one line of plain text "
            "ending in \\n: the manuals cannot show it")
    endif()
    set(status_feed_text "${CMAKE_MATCH_1}")
    list(APPEND status_feed_lines "${status_feed_text}")
    string(LENGTH "${status_feed_text}" status_feed_length)
    math(EXPR STATUS_FEED_PASS_BYTES "${STATUS_FEED_PASS_BYTES} + ${status_feed_length} + 1")
    # roff takes a line that begins with a dot or an apostrophe as a request.
    string(REGEX REPLACE "^([.'])" "\\\\&\\1" status_feed_text "${status_feed_text}")
    string(APPEND STATUS_FEED_PASS_LINES "${status_feed_text}\n")
endforeach()
string(STRIP "${STATUS_FEED_PASS_LINES}" STATUS_FEED_PASS_LINES)
math(EXPR STATUS_FEED_PASS_BYTES_WINDOWS "${STATUS_FEED_PASS_BYTES} + 6")
list(GET status_feed_lines 3 status_feed_fourth)
string(REGEX MATCH "^[A-Za-z0-9]+" STATUS_FEED_SAMPLE_WORD "${status_feed_fourth}")
foreach(status_feed_other IN LISTS status_feed_lines)
    if(NOT status_feed_other STREQUAL status_feed_fourth
       AND status_feed_other MATCHES "${STATUS_FEED_SAMPLE_WORD}")
        set(STATUS_FEED_SAMPLE_WORD "")
    endif()
endforeach()
if(STATUS_FEED_SAMPLE_WORD STREQUAL "")
    message(FATAL_ERROR "src/texts.hpp: status_line4's first word is in another line too: "
        "the Windows manual's findstr example would find more than its line")
endif()
