# Loads JUCE's CMake API from the copy that scripts/bootstrap.sh unpacks into .deps/juce.
#
# The packaged JUCEConfig.cmake hard-codes /usr paths and imports two prebuilt helpers that need a
# newer C library than this platform has, so it is not used: this file does its job with the paths
# of the unpacked copy, lets JUCE build the VST3 and LV2 manifest helpers from source (with no
# imported juce::juce_vst3_helper or juce::juce_lv2_helper, JUCEUtils.cmake adds both as targets of
# this build), and substitutes the juceaide that runs here.
include_guard(GLOBAL)

set(KARVELON_JUCE_ROOT "${CMAKE_SOURCE_DIR}/.deps/juce" CACHE PATH "Unpacked JUCE packages")
set(_juce_cmake_dir "${KARVELON_JUCE_ROOT}/usr/lib/x86_64-linux-gnu/cmake/JUCE-8.0.6")
set(_juce_modules_dir "${KARVELON_JUCE_ROOT}/usr/share/juce/modules")

if(NOT EXISTS "${_juce_cmake_dir}/JUCEUtils.cmake" OR NOT EXISTS "${KARVELON_JUCE_ROOT}/bin/juceaide")
    message(FATAL_ERROR "JUCE not found in ${KARVELON_JUCE_ROOT}: run scripts/bootstrap.sh first")
endif()

if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED GLOBAL)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "${KARVELON_JUCE_ROOT}/bin/juceaide")
endif()

set(JUCE_MODULES_DIR "${_juce_modules_dir}" CACHE INTERNAL "The path to JUCE modules")
include("${_juce_cmake_dir}/JUCEModuleSupport.cmake")
include("${_juce_cmake_dir}/JUCEUtils.cmake")

set(KARVELON_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_javascript juce_audio_basics juce_audio_formats juce_audio_devices juce_audio_processors
    juce_audio_plugin_client juce_audio_utils juce_dsp)
foreach(_module IN LISTS KARVELON_JUCE_MODULES)
    juce_add_module("${_juce_modules_dir}/${_module}" ALIAS_NAMESPACE juce)
endforeach()

# Debian's JUCE takes its codecs and image libraries from the system instead of bundling them.
# They are linked from their static archives: their shared libraries change names between
# releases (libFLAC.so.12 on Debian 12, .so.14 on Debian 13, .so.8 on Ubuntu 22.04), and a binary
# linked to one of them loads on no system without it. zlib keeps one name everywhere and stays
# shared. Every archive named here must be one Debian builds position-independent (its -dev
# package's), or a plug-in could not take it in.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KARVELON_CODEC_HEADERS REQUIRED flac vorbisenc vorbisfile vorbis ogg libpng libjpeg)
pkg_check_modules(KARVELON_ZLIB REQUIRED IMPORTED_TARGET zlib)

# The codecs' references to stderr, made ready for a shared object (cmake/codecs/CodecStderr.c).
add_library(karvelon_codec_stderr STATIC "${CMAKE_CURRENT_LIST_DIR}/codecs/CodecStderr.c")
set_target_properties(karvelon_codec_stderr PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_program(KARVELON_OBJCOPY NAMES objcopy REQUIRED)

function(_karvelon_static_archives target)
    set(archives)
    set(copies)
    foreach(name IN LISTS ARGN)
        find_library(KARVELON_ARCHIVE_${name} NAMES lib${name}.a NO_CACHE REQUIRED)
        # The build's copy, with stderr renamed; it keeps the archive's file name, by which the
        # plug-ins hide its symbols.
        set(copy "${CMAKE_BINARY_DIR}/codecs/lib${name}.a")
        add_custom_command(OUTPUT "${copy}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/codecs"
            COMMAND "${KARVELON_OBJCOPY}" --redefine-sym stderr=karvelon_codec_stderr
                    "${KARVELON_ARCHIVE_${name}}" "${copy}"
            DEPENDS "${KARVELON_ARCHIVE_${name}}"
            VERBATIM)
        list(APPEND copies "${copy}")
        list(APPEND archives "${KARVELON_ARCHIVE_${name}}")
    endforeach()
    add_custom_target(${target}_copies DEPENDS ${copies})
    add_library(${target} INTERFACE)
    add_dependencies(${target} ${target}_copies)
    target_include_directories(${target} SYSTEM INTERFACE ${KARVELON_CODEC_HEADERS_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${copies} karvelon_codec_stderr PkgConfig::KARVELON_ZLIB m)
    # The package names the sources of what is linked in.
    set_property(GLOBAL APPEND PROPERTY KARVELON_STATIC_ARCHIVE_PATHS ${archives})
endfunction()

# In link order: each archive before those it calls.
set(KARVELON_STATIC_AUDIO_CODECS FLAC vorbisenc vorbisfile vorbis ogg)
set(KARVELON_STATIC_IMAGE_CODECS png16 jpeg)
_karvelon_static_archives(karvelon_audio_codecs ${KARVELON_STATIC_AUDIO_CODECS})
_karvelon_static_archives(karvelon_image_codecs ${KARVELON_STATIC_IMAGE_CODECS})
target_link_libraries(juce_audio_formats INTERFACE karvelon_audio_codecs)
target_link_libraries(juce_graphics INTERFACE karvelon_image_codecs)
# Debian's JUCEUtils.cmake links every JUCE plug-in and program to the shared libpng and libjpeg;
# ours take the static archives instead.
get_target_property(_juce_image_deps juce::pkgconfig_JUCE_IMG_LINUX_DEPS ALIASED_TARGET)
set_target_properties(${_juce_image_deps} PROPERTIES INTERFACE_LINK_LIBRARIES karvelon_image_codecs)
target_link_libraries(juce_core INTERFACE PkgConfig::KARVELON_ZLIB)

# Linked into a shared object, the archives' symbols would be exported with it and could bind to
# (or be bound by) a host's own copies of the same libraries: they stay inside the plug-in.
set(KARVELON_STATIC_ARCHIVE_NAMES)
foreach(_name IN LISTS KARVELON_STATIC_AUDIO_CODECS KARVELON_STATIC_IMAGE_CODECS)
    list(APPEND KARVELON_STATIC_ARCHIVE_NAMES lib${_name}.a)
endforeach()
list(JOIN KARVELON_STATIC_ARCHIVE_NAMES ":" _archive_list)
set(KARVELON_HIDE_STATIC_ARCHIVES "LINKER:--exclude-libs,${_archive_list}")

# Settings every JUCE-using target of ours agrees on, so shared classes have one layout.
add_library(karvelon_juce_options INTERFACE)
target_compile_definitions(karvelon_juce_options INTERFACE
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Compiles a set of JUCE modules once into a static library that several executables share.
# Consumers get the modules' include paths and definitions, not their sources.
function(karvelon_add_juce_runtime target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC karvelon_juce_options juce::juce_recommended_config_flags)
    target_compile_definitions(${target} PUBLIC JUCE_STANDALONE_APPLICATION=0 ${ARG_DEFINITIONS})
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} SYSTEM INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
endfunction()

# Gives a target the JUCE headers of the listed modules without their sources: the code of those
# modules is supplied by whatever the target is finally linked into (the plug-in or a runtime).
function(karvelon_use_juce_headers target)
    _juce_get_debug_config_genex(debug_config)
    target_include_directories(${target} SYSTEM PUBLIC "${_juce_modules_dir}")
    set(available)
    foreach(_module IN LISTS ARGN)
        list(APPEND available JUCE_MODULE_AVAILABLE_${_module}=1)
    endforeach()
    target_compile_definitions(${target} PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        $<IF:${debug_config},DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
        LINUX=1
        ${available})
    target_link_libraries(${target} PUBLIC karvelon_juce_options)
endfunction()
