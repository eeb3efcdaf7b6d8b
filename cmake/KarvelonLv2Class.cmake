# Run after JUCE's LV2 manifest helper (cmake -P): states the plug-in's LV2 class in the dsp.ttl
# the helper has just written. JUCE's helper marks every effect a bare lv2:Plugin, which hosts list
# as "Plugin" instead of under a kind of effect.
#
#   -DTTL=path/to/KARVELON.lv2/dsp.ttl -DURI=<plug-in URI> -DCLASS=DistortionPlugin
foreach(_required TTL URI CLASS)
    if(NOT DEFINED ${_required})
        message(FATAL_ERROR "KarvelonLv2Class.cmake needs -D${_required}=...")
    endif()
endforeach()

file(READ "${TTL}" _ttl)
if(NOT _ttl MATCHES "<${URI}>")
    message(FATAL_ERROR "${TTL} does not describe <${URI}>")
endif()
# The helper rewrites the file on every build, so the statement is added at most once per write.
set(_statement "<${URI}> a <http://lv2plug.in/ns/lv2core#${CLASS}> .")
string(FIND "${_ttl}" "${_statement}" _found)
if(_found EQUAL -1)
    file(APPEND "${TTL}" "\n${_statement}\n")
endif()
