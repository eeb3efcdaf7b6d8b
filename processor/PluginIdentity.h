#pragma once

namespace karvelon::PluginIdentity
{
// How hosts list the plug-in. The build passes the same values to the VST3 factory.
inline constexpr const char* name = "KARVELON";
inline constexpr const char* vendor = "Dravo Audio";
inline constexpr const char* version = "1.0.0";
} // namespace karvelon::PluginIdentity
