#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// The page, the framework's page scripts and the artwork, answered from the module's embedded
// files. Nothing is read from disk or network, so the page looks the same in every host.
namespace karvelon::editor
{

// The file name a request path asks for: the query dropped, one leading slash removed, and the
// root meaning "index.html".
juce::String resourcePathFromUrl (const juce::String& path);

// The MIME type by the requested name's ending; anything unknown is one of the page scripts.
juce::String mimeTypeForResourceName (const juce::String& name);

// The embedded file whose name equals the requested one exactly (case included), or nothing.
std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path);

} // namespace karvelon::editor
