# Warnings are errors in our own code; JUCE's sources keep their own settings, and JUCE's headers
# are included as system headers so that their warnings do not count against ours.
include_guard(GLOBAL)

set(KARVELON_STRICT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Woverloaded-virtual -Werror)

add_library(karvelon_warnings INTERFACE)
target_compile_options(karvelon_warnings INTERFACE ${KARVELON_STRICT_WARNINGS})

# For targets that also compile JUCE's module sources: strict warnings on our files only.
function(karvelon_strict_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${KARVELON_STRICT_WARNINGS}")
endfunction()
