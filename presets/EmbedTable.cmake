# Run at build time (cmake -P): writes the preset table into a C++ source, so that karvelon-render
# carries the committed table itself rather than a copy that could drift from it.
#   -DTABLE=presets/factory_presets.tsv -DOUT=build/.../FactoryPresetTable.cpp
file(READ "${TABLE}" _table)
if(_table MATCHES "\\)karvelon_table\"")
    message(FATAL_ERROR "${TABLE} holds the text that ends the embedded string")
endif()
# Appended piece by piece, each a quoted argument, so the text is never split into a list.
set(_source "// Written by presets/EmbedTable.cmake from factory_presets.tsv, never by hand.\n")
string(APPEND _source "namespace karvelon::presets\n{\n")
string(APPEND _source "extern const char* const factoryPresetTableText;\n")
string(APPEND _source "const char* const factoryPresetTableText = R\"karvelon_table(")
string(APPEND _source "${_table}")
string(APPEND _source ")karvelon_table\";\n} // namespace karvelon::presets\n")
# Written only when it changes, so that an unchanged table recompiles nothing.
if(EXISTS "${OUT}")
    file(READ "${OUT}" _old)
endif()
if(NOT "${_old}" STREQUAL "${_source}")
    file(WRITE "${OUT}" "${_source}")
endif()
