# Run after JUCE's LV2 manifest helper (cmake -P): mends the dsp.ttl the helper has just written.
# - It marks every effect a bare lv2:Plugin, which hosts list as "Plugin" instead of under a kind
#   of effect: the plug-in's class is stated.
# - It writes the maker's mailbox even when there is none, as <>, which is a relative address and
#   so names the description file itself: an empty mailbox is left out.
#
#   -DTTL=path/to/KARVELON.lv2/dsp.ttl -DURI=<plug-in URI> -DCLASS=DistortionPlugin
foreach(_required TTL URI CLASS)
    if(NOT DEFINED ${_required})
        message(FATAL_ERROR "KarvelonLv2Description.cmake needs -D${_required}=...")
    endif()
endforeach()

file(READ "${TTL}" _ttl)
if(NOT _ttl MATCHES "<${URI}>")
    message(FATAL_ERROR "${TTL} does not describe <${URI}>")
endif()
string(REGEX REPLACE "[\t ]*foaf:mbox <> ;\n" "" _mended "${_ttl}")
if(NOT _mended STREQUAL _ttl)
    set(_ttl "${_mended}")
    file(WRITE "${TTL}" "${_ttl}")
endif()
# The helper rewrites the file on every build, so the statement is added at most once per write.
set(_statement "<${URI}> a <http://lv2plug.in/ns/lv2core#${CLASS}> .")
string(FIND "${_ttl}" "${_statement}" _found)
if(_found EQUAL -1)
    file(APPEND "${TTL}" "\n${_statement}\n")
endif()
