/*
 * Checks that the editor's embedded resource lookup answers each request path with every byte of
 * the matching source file and its MIME type, and answers nothing for paths that name no resource.
 * One parameterised test runs each ResourceCase, comparing against the file that sourceOf finds on
 * disk and, for images, against the pixel size that imagePixelSize reads from the header. Two
 * plain tests pin down how a URL becomes a resource name and how the type follows from the name's
 * ending.
 */
#include "editor/EmbeddedResources.h"
#include "tests/editor/ImageHeader.h"

#include <gtest/gtest.h>

namespace karvelon::test
{
namespace
{

struct ResourceCase
{
    const char* label;
    const char* requestPath;
    // Also the switch between the two halves of the test: when this is null, mimeType and the size
    // go unused.
    const char* servedFile; // nullptr: nothing is served
    const char* mimeType;
    int width = 0, height = 0; // for images
};

// Lets gtest show the case by its label rather than as raw bytes.
void PrintTo (const ResourceCase& c, std::ostream* os) { *os << c.label; }

// The page and the artwork come from ui/, the framework's scripts from the build's copies of them.
juce::File sourceOf (const juce::String& fileName)
{
    const juce::File ui (KARVELON_UI_DIR), scripts (KARVELON_PAGE_SCRIPTS_DIR);
    // A name found in neither folder gives a missing file, whose load fails the assertion in the
    // test.
    return ui.getChildFile (fileName).existsAsFile() ? ui.getChildFile (fileName) : scripts.getChildFile (fileName);
}

class EmbeddedResourceTest : public ::testing::TestWithParam<ResourceCase> {};

TEST_P (EmbeddedResourceTest, AnswersTheFileItNamesWithItsType)
{
    const auto& c = GetParam();
    const auto resource = karvelon::editor::getResource (c.requestPath);

    if (c.servedFile == nullptr)
    {
        EXPECT_FALSE (resource.has_value());
        return;
    }

    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (resource->mimeType, c.mimeType);

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (sourceOf (c.servedFile).loadFileAsData (onDisk)) << c.servedFile;
    // Comparing sizes first keeps the memcmp below inside both buffers.
    ASSERT_EQ (resource->data.size(), onDisk.getSize()) << "every byte of the file, no more";
    EXPECT_EQ (std::memcmp (resource->data.data(), onDisk.getData(), onDisk.getSize()), 0);

    // Only image cases set a width; the default of 0 skips the header check.
    if (c.width > 0)
    {
        const auto size = imagePixelSize (resource->data);
        ASSERT_TRUE (size.has_value());
        EXPECT_EQ (size->first, c.width);
        EXPECT_EQ (size->second, c.height);
    }
}

// The labels become the test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P (Paths, EmbeddedResourceTest, ::testing::Values (
    ResourceCase { "Root", "/", "index.html", "text/html" },
    ResourceCase { "EmptyPath", "", "index.html", "text/html" },
    ResourceCase { "QueryIgnored", "/index.html?v=2", "index.html", "text/html" },
    ResourceCase { "QueryOnRoot", "/?panel=1", "index.html", "text/html" },
    ResourceCase { "FrontEndScript", "/juce-frontend.js", "juce-frontend.js", "text/javascript" },
    ResourceCase { "InteropScript", "/check_native_interop.js", "check_native_interop.js", "text/javascript" },
    ResourceCase { "LosslessWebp", "/lamp.webp", "lamp.webp", "image/webp", 192, 192 },
    ResourceCase { "LossyAlphaWebp", "/knob_body.webp", "knob_body.webp", "image/webp", 1984, 3968 },
    ResourceCase { "SmallKnobSheet", "/knob_body_1x.webp", "knob_body_1x.webp", "image/webp", 992, 1984 },
    ResourceCase { "PointerSheet", "/knob_pointer.webp", "knob_pointer.webp", "image/webp", 400, 800 },
    ResourceCase { "LossyWebp", "/panel.webp", "panel.webp", "image/webp", 1120, 720 },
    ResourceCase { "LensTexture", "/magma_b.webp", "magma_b.webp", "image/webp", 256, 256 },
    ResourceCase { "Png", "/seal_brass.png", "seal_brass.png", "image/png", 128, 128 },
    ResourceCase { "NoLeadingSlash", "panel.webp", "panel.webp", "image/webp", 1120, 720 },
    ResourceCase { "WrongCase", "/Panel.webp", nullptr, nullptr },
    ResourceCase { "FolderInFront", "/img/panel.webp", nullptr, nullptr },
    ResourceCase { "TwoSlashes", "//panel.webp", nullptr, nullptr },
    ResourceCase { "TrailingSlash", "/panel.webp/", nullptr, nullptr },
    ResourceCase { "UnknownFile", "/favicon.ico", nullptr, nullptr },
    ResourceCase { "PrefixOfAName", "/index.htm", nullptr, nullptr }),
    [] (const ::testing::TestParamInfo<ResourceCase>& caseInfo) { return std::string (caseInfo.param.label); });

TEST (ResourcePathFromUrl, DropsTheQueryAndOneLeadingSlash)
{
    using karvelon::editor::resourcePathFromUrl;
    EXPECT_EQ (resourcePathFromUrl ("/"), "index.html");
    // With no path before the query, what is left is empty, which serves the page.
    EXPECT_EQ (resourcePathFromUrl ("?x=1"), "index.html");
    // The query is cut at its first '?', so later ones go with it.
    EXPECT_EQ (resourcePathFromUrl ("/a.js?x=1?y=2"), "a.js");
    // Only one slash is dropped, so "//panel.webp" asks for "/panel.webp", which names nothing.
    EXPECT_EQ (resourcePathFromUrl ("//a.js"), "/a.js");
}

TEST (ResourceMimeType, ChosenByTheNameEndingWithExactCase)
{
    using karvelon::editor::mimeTypeForResourceName;
    EXPECT_EQ (mimeTypeForResourceName ("a.html"), "text/html");
    EXPECT_EQ (mimeTypeForResourceName ("a.webp"), "image/webp");
    EXPECT_EQ (mimeTypeForResourceName ("a.png"), "image/png");
    // The endings match only with exact case, so ".PNG" falls through to the same type as ".js".
    EXPECT_EQ (mimeTypeForResourceName ("a.PNG"), "text/javascript");
    EXPECT_EQ (mimeTypeForResourceName ("a.js"), "text/javascript");
}

} // namespace
} // namespace karvelon::test
