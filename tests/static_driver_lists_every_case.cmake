# Run by the test static-driver-lists-every-case: the static program's
# driver, as ctest lists it in BUILD_DIR, holds every case of the dynamic
# program's driver, but those of the suites a static program cannot show
# (written here, apart from the driver's filter, which this look holds):
# its allocations (the allocator is linked into it, where valgrind cannot
# count them) and stdbuf's buffering (it loads no preloaded library).
# Called as
#   cmake -DCTEST=ctest -DBUILD_DIR=dir -P static_driver_lists_every_case.cmake
# or, to try the look on a listing made for it, with -DLISTING=file (ctest's
# --show-only=json-v1) instead of CTEST and BUILD_DIR.
cmake_policy(VERSION 3.25)
set(cannot_show Memory Buffering)
include(${CMAKE_CURRENT_LIST_DIR}/ctest_listing.cmake)
string(JSON count LENGTH "${listing}" tests)
set(dynamic "")
set(static "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    string(JSON program ERROR_VARIABLE none GET "${listing}" tests ${i} command 0)
    if(program MATCHES "/status-feed-static-tests$")
        string(REGEX REPLACE "^static:" "" name "${name}")
        list(APPEND static "${name}")
    elseif(program MATCHES "/status-feed-tests$")
        string(REGEX MATCH "^[^.]*" suite "${name}")
        string(REGEX REPLACE "^.*/" "" suite "${suite}")
        if(NOT suite IN_LIST cannot_show)
            list(APPEND dynamic "${name}")
        endif()
    endif()
endforeach()
if(NOT dynamic)
    message(FATAL_ERROR "no case of the dynamic program's driver is listed")
endif()
set(missing ${dynamic})
list(REMOVE_ITEM missing ${static})
if(missing)
    list(LENGTH missing n)
    list(SUBLIST missing 0 10 shown)
    list(JOIN shown "\n  " shown)
    message(FATAL_ERROR "the static program's driver lacks ${n} case(s) it can show:\n  ${shown}")
endif()
list(LENGTH static n)
message(STATUS "the static program's driver lists all ${n} cases it can show")
