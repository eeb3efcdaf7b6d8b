# Sanitizer and fuzzing builds (clang only), used by scripts/sanitize.sh in their own build folders.
#
#   KARVELON_SANITIZE  "address,undefined" or "thread": every target of the build, JUCE's module
#                      code included, is compiled and linked with these sanitizers; any report
#                      stops the program.
#   KARVELON_FUZZ      ON adds libFuzzer's coverage instrumentation to every target and builds the
#                      fuzz targets in tests/fuzz.
include_guard(GLOBAL)

set(KARVELON_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread (clang)")
option(KARVELON_FUZZ "Build the libFuzzer targets (clang, with KARVELON_SANITIZE=address,undefined)" OFF)

if(KARVELON_SANITIZE OR KARVELON_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "Sanitizer and fuzzing builds need clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
    endif()
endif()

if(KARVELON_SANITIZE)
    # Frame pointers keep the reports' stack traces whole.
    add_compile_options(-fsanitize=${KARVELON_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KARVELON_SANITIZE})
endif()

if(KARVELON_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
