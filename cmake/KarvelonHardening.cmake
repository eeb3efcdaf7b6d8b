# The hardening Debian builds its packages with, as dpkg-buildflags gives it on the building
# system (every feature, bindnow included), for release builds that are not sanitizer builds.
#
# Only the hardening options are taken: the optimisation, debug-information and prefix-map
# options dpkg-buildflags also prints stay this build's own, so the sound and the measured cost
# are those of the code as tuned. A system without dpkg-buildflags builds without them.
include_guard(GLOBAL)

option(KARVELON_HARDENING "Compile and link with dpkg-buildflags' hardening options" ON)

function(_karvelon_buildflags kind out)
    execute_process(COMMAND "${_karvelon_dpkg_buildflags}" --get ${kind}
        RESULT_VARIABLE status OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()

if(KARVELON_HARDENING AND NOT KARVELON_SANITIZE AND NOT KARVELON_FUZZ AND CMAKE_BUILD_TYPE STREQUAL "Release")
    find_program(_karvelon_dpkg_buildflags dpkg-buildflags)
    if(_karvelon_dpkg_buildflags)
        set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
        _karvelon_buildflags(CPPFLAGS _cpp)
        _karvelon_buildflags(CXXFLAGS _cxx)
        _karvelon_buildflags(LDFLAGS _ld)
        add_compile_options(${_cpp} ${_cxx})
        add_link_options(${_ld})
        message(STATUS "Hardening from dpkg-buildflags: ${_cpp};${_cxx} ${_ld}")
    else()
        message(STATUS "dpkg-buildflags not found: building without Debian's hardening options")
    endif()
endif()
