/*
 * Serves the editor page from resources built into the binary: a request path is reduced to a file
 * name, matched against the last component of each resource's original file name, and answered
 * with a copy of its bytes and a MIME type chosen by its extension.
 */
#include "editor/EmbeddedResources.h"

#include "KarvelonUiData.h"

#include <cstring>

namespace karvelon::editor
{

juce::String resourcePathFromUrl (const juce::String& path)
{
    // The query is dropped and one leading slash is cut, so "/main.js?v=2" gives "main.js", and
    // "/" gives index.html.
    auto name = path.upToFirstOccurrenceOf ("?", false, false);

    if (name.startsWithChar ('/'))
        name = name.substring (1);

    return name.isEmpty() ? juce::String ("index.html") : name;
}

juce::String mimeTypeForResourceName (const juce::String& name)
{
    if (name.endsWith (".html")) return "text/html";
    if (name.endsWith (".webp")) return "image/webp";
    if (name.endsWith (".png"))  return "image/png";
    // Any other extension is served as script.
    return "text/javascript";
}

std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path)
{
    const auto name = resourcePathFromUrl (path);

    for (int i = 0; i < KarvelonUiData::namedResourceListSize; ++i)
    {
        const auto fileName = juce::String (KarvelonUiData::originalFilenames[i])
                                  .replaceCharacter ('\\', '/')
                                  .fromLastOccurrenceOf ("/", false, false);
        if (fileName != name)
            continue;

        int size = 0;
        const auto* bytes = KarvelonUiData::getNamedResource (KarvelonUiData::namedResourceList[i], size);
        // A null resource is skipped, so a later entry with the same file name can still answer.
        if (bytes == nullptr)
            continue;

        juce::WebBrowserComponent::Resource resource;
        resource.data.resize ((size_t) size);
        std::memcpy (resource.data.data(), bytes, (size_t) size);
        resource.mimeType = mimeTypeForResourceName (name);
        return resource;
    }

    return std::nullopt;
}

} // namespace karvelon::editor
