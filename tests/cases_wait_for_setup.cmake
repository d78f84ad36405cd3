# Run by the test cases-wait-for-setup: every case of a driver, as ctest
# lists them in BUILD_DIR, waits for the fixture test-setup and has a time
# limit, so that none runs before the locales (and wine's prefix) are
# made, or runs without end. Called as
#   cmake -DCTEST=ctest -DBUILD_DIR=dir -P cases_wait_for_setup.cmake
# or, to try the look on a listing made for it, with -DLISTING=file (ctest's
# --show-only=json-v1) instead of CTEST and BUILD_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/ctest_listing.cmake)
string(JSON count LENGTH "${listing}" tests)
set(cases 0)
set(faults "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    string(JSON program ERROR_VARIABLE none GET "${listing}" tests ${i} command 0)
    if(NOT program MATCHES "-tests$")
        continue()  # not a case of a driver
    endif()
    math(EXPR cases "${cases} + 1")
    set(fixture OFF)
    set(limit OFF)
    string(JSON properties LENGTH "${listing}" tests ${i} properties)
    math(EXPR last_property "${properties} - 1")
    foreach(p RANGE ${last_property})
        string(JSON property GET "${listing}" tests ${i} properties ${p} name)
        string(JSON value GET "${listing}" tests ${i} properties ${p} value)
        if(property STREQUAL "FIXTURES_REQUIRED" AND value MATCHES "test-setup")
            set(fixture ON)
        elseif(property STREQUAL "TIMEOUT" AND value GREATER 0)
            set(limit ON)
        endif()
    endforeach()
    if(NOT fixture OR NOT limit)
        string(APPEND faults "\n  ${name}: fixture ${fixture}, time limit ${limit}")
    endif()
endforeach()
if(cases EQUAL 0)
    message(FATAL_ERROR "no case of a driver is listed in ${BUILD_DIR}")
endif()
if(faults)
    message(FATAL_ERROR "cases that do not wait for test-setup or have no time limit:${faults}")
endif()
message(STATUS "${cases} cases, each waiting for test-setup, each with a time limit")
