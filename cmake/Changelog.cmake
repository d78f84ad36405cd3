# CHANGELOG.md is the one record of each release: its "## VERSION (YYYY-MM-DD)"
# entries, newest first, under an "## Unreleased" entry that gathers what
# the next release will carry. From the released entries come the Debian
# changelog (one entry per version), the man page's date and the time every
# packaged file carries, which is the newest release's date and so stays the
# same for every commit until the next release. An entry's
# "### For maintainers" part (the suite, the checks, the build's inner
# workings) is left out of the Debian changelog, which is for users and is
# plain text: Markdown's backticks and bold marks are taken out.
#
# Sets STATUS_FEED_RELEASE_DATE (YYYY-MM-DD), STATUS_FEED_RELEASE_EPOCH and
# STATUS_FEED_DEBIAN_CHANGELOG (the text of debian/changelog).

set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})

# Seconds since 1970 at midnight UTC of a date, by the proleptic Gregorian
# calendar (days counted from 0000-03-01, so that leap days come last).
function(status_feed_epoch_of year month day out)
    math(EXPR y "1${year} - 10000")
    math(EXPR m "1${month} - 100")
    math(EXPR d "1${day} - 100")
    if(m LESS_EQUAL 2)
        math(EXPR y "${y} - 1")
        math(EXPR m "${m} + 9")
    else()
        math(EXPR m "${m} - 3")
    endif()
    math(EXPR days "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
    math(EXPR seconds "${days} * 86400")
    set(${out} ${seconds} PARENT_SCOPE)
endfunction()

file(READ ${changelog} text)

# Debian wants each entry stamped later than the one below it, and an entry
# here has only a day: releases of one day are stamped a second apart from
# midnight, the oldest first.
string(REGEX MATCHALL "\n## [^\n]*" headings "\n${text}")
list(FILTER headings EXCLUDE REGEX "^\n## Unreleased$")
set(days "")
foreach(heading IN LISTS headings)
    string(REGEX REPLACE ".*\\(([0-9-]*)\\)$" "\\1" day "${heading}")
    list(APPEND days "${day}")
endforeach()

# string(TIMESTAMP) formats the time in SOURCE_DATE_EPOCH: the caller's is
# put back afterwards.
set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")

# Line by line, CHANGELOG.md's "- " items and paragraphs become Debian's
# "  * " items, each line within the 80 columns Debian's changelog has.
function(status_feed_debian_line text)
    string(LENGTH "${text}" length)
    if(length GREATER 80)
        message(FATAL_ERROR "CHANGELOG.md: ${entry}'s entry makes a line of ${length} characters "
            "in the Debian changelog, more than its 80: \"${text}\": wrap it")
    endif()
    set(debian "${debian}${text}\n" PARENT_SCOPE)
endfunction()
set(debian "")
set(versions "")
set(index 0)   # of the entry being read, in headings
set(entry "")  # the version whose notes are being read
set(after "")  # what the last line was: item, paragraph or nothing
set(skipping "")  # the part being left out: unreleased, maintainers or nothing
set(seen_heading "")
set(closing "\n -- ${CPACK_PACKAGE_CONTACT}  ")
while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
        set(line "${text}")
        set(text "")
    else()
        string(SUBSTRING "${text}" 0 ${end} line)
        math(EXPR end "${end} + 1")
        string(SUBSTRING "${text}" ${end} -1 text)
    endif()

    # Plain text for Debian: no Markdown marks.
    string(REPLACE "`" "" line "${line}")
    string(REPLACE "**" "" line "${line}")

    if("${line}" STREQUAL "## Unreleased")
        set(unreleased ON)
        if(seen_heading)
            message(FATAL_ERROR "CHANGELOG.md: \"## Unreleased\" comes before every released entry")
        endif()
        set(seen_heading ON)
        set(skipping unreleased)
    elseif("${line}" MATCHES "^## ")
        set(seen_heading ON)
        set(skipping "")
        if(NOT "${line}" MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
            message(FATAL_ERROR "CHANGELOG.md: \"${line}\" is not a \"## VERSION (YYYY-MM-DD)\" entry")
        endif()
        set(version ${CMAKE_MATCH_1})
        set(day "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
        status_feed_epoch_of(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} epoch)
        # A date not of the calendar (2026-02-30) counts on into another.
        set(ENV{SOURCE_DATE_EPOCH} ${epoch})
        # A date not of the calendar (2026-02-30) counts on into another.
        string(TIMESTAMP back "%Y-%m-%d" UTC)
        if(NOT back STREQUAL day)
            message(FATAL_ERROR "CHANGELOG.md: ${version}'s date, ${day}, is not a day of the "
                "calendar")
        endif()
        if(DEFINED newer_day AND epoch GREATER newer_day)
            message(FATAL_ERROR "CHANGELOG.md: ${version} (${day}) is dated after ${newer}, the "
                "entry above it: entries are newest first")
        endif()
        set(newer_day ${epoch})
        set(newer ${version})
        set(user_notes 0)
        list(SUBLIST days ${index} -1 older)
        list(FILTER older INCLUDE REGEX "^${day}$")
        list(LENGTH older same_day)
        math(EXPR epoch "${epoch} + ${same_day} - 1")
        math(EXPR index "${index} + 1")
        if(entry STREQUAL "")
            set(STATUS_FEED_RELEASE_DATE "${day}")
            set(STATUS_FEED_RELEASE_EPOCH ${epoch})
        endif()
        set(ENV{SOURCE_DATE_EPOCH} ${epoch})
        string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
        if(NOT entry STREQUAL "")
            string(APPEND debian "\n")
        endif()
        string(APPEND debian "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
        list(APPEND versions ${version})
        set(entry ${version})
        set(after "")
        # Each entry ends with who made it and when; written at the next
        # entry or at the end.
        set(pending_closing "${closing}${date}\n")
    elseif("${line}" MATCHES "^###")
        if(NOT "${line}" STREQUAL "### For maintainers")
            message(FATAL_ERROR "CHANGELOG.md: \"${line}\" is not an entry's one part heading, "
                "\"### For maintainers\"")
        endif()
        if(NOT skipping STREQUAL "unreleased")
            set(skipping maintainers)
        endif()
    elseif(entry STREQUAL "" OR skipping)
        # The title, the unreleased entry and an entry's part for maintainers.
    elseif("${line}" STREQUAL "")
        set(after "")
    elseif("${line}" MATCHES "^- (.*)")
        status_feed_debian_line("  * ${CMAKE_MATCH_1}")
        set(after item)
        math(EXPR user_notes "${user_notes} + 1")
    elseif("${line}" MATCHES "^ +(.*)" AND after STREQUAL "item")
        status_feed_debian_line("    ${CMAKE_MATCH_1}")
    elseif(after STREQUAL "paragraph")
        status_feed_debian_line("    ${line}")
    else()
        # A paragraph of its own is an item of its own.
        status_feed_debian_line("  * ${line}")
        set(after paragraph)
        math(EXPR user_notes "${user_notes} + 1")
    endif()

    # The closing line follows the entry's last note: a released entry has
    # one at least, or Debian's changelog would have an empty entry.
    if(NOT entry STREQUAL "" AND (text STREQUAL "" OR "${text}" MATCHES "^## "))
        if(user_notes EQUAL 0)
            message(FATAL_ERROR "CHANGELOG.md: ${entry}'s entry says nothing for users (only its "
                "\"### For maintainers\" part, which the Debian changelog leaves out): a release "
                "has a change a user meets")
        endif()
        string(APPEND debian "${pending_closing}")
    endif()
endwhile()

set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
if(caller_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
endif()

if(NOT versions)
    message(FATAL_ERROR "CHANGELOG.md has no released \"## VERSION (YYYY-MM-DD)\" entry")
endif()
if(NOT unreleased)
    message(FATAL_ERROR "CHANGELOG.md has no \"## Unreleased\" entry above the released ones, "
        "where the next release's changes are written as they are made")
endif()
if(NOT PROJECT_VERSION IN_LIST versions)
    message(FATAL_ERROR "CHANGELOG.md has no entry for version ${PROJECT_VERSION}, "
        "the version in project(): to release it, rename its \"## Unreleased\" entry "
        "\"## ${PROJECT_VERSION} (YYYY-MM-DD)\", dated the day of the release")
endif()
list(GET versions 0 newest)
if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest released entry is ${newest}, but project() says "
        "${PROJECT_VERSION}: the newest released entry is the version being built")
endif()
set(STATUS_FEED_DEBIAN_CHANGELOG "${debian}")
