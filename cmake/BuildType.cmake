# Configured with no build type, as packagers and IDEs often do, the
# project builds as the presets do: optimized, so that _FORTIFY_SOURCE
# takes effect.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "The build type" FORCE)
endif()
