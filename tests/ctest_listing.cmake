# Included by the looks at ctest's list of tests (cases_wait_for_setup.cmake,
# static_driver_lists_every_case.cmake): sets `listing` to ctest's
# --show-only=json-v1 of BUILD_DIR, run by CTEST, or, where a look is tried
# on a listing made for it, to the file LISTING.
if(DEFINED LISTING)
    file(READ ${LISTING} listing)
else()
    execute_process(COMMAND ${CTEST} --show-only=json-v1 WORKING_DIRECTORY ${BUILD_DIR}
        OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "ctest could not list the tests in ${BUILD_DIR}")
    endif()
endif()
