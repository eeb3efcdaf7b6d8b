// The LV2 build's editor when the plug-in cannot reach a display: the host has its own window
// (an LV2 UI needs one to sit in) but opened its display by name, as jalv's --display does, so
// the plug-in's process has no DISPLAY. The UI is started through the module's own LV2 entry
// points, the way lilv and suil call them; JUCE's LV2 host cannot stand in here, as it needs a
// display for its own windows. This shows the plug-in's side only: JUCE's LV2 client hands the
// host the editor's own X window as the UI's widget, and without a display there is none, so a
// host that embeds it (jalv --display) fails on that window with an X error of its own.
#include "tests/editor/MessageLoop.h"
#include "tests/support/ProcessTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace karvelon::test
{
namespace
{
constexpr const char* pluginUri = "https://www.dravoaudio.com/plugins/karvelon";

// The URID map every LV2 host provides.
class UridMap
{
public:
    LV2_URID_Map feature { this, &UridMap::map };

private:
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        return ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1)).first->second;
    }
    std::map<std::string, LV2_URID> ids;
};

juce::StringArray otherProcessesOfThisRun()
{
    const auto mark = "KARVELON_TEST_PROCESS_MARK=" + juce::String (std::getenv ("KARVELON_TEST_PROCESS_MARK"));
    juce::StringArray found;
    for (const auto pid : runningProcessIds())
        if (pid != ::getpid() && ! isZombie (pid) && processEnvironment (pid).contains (mark))
            found.add (juce::String (pid));
    return found;
}
} // namespace

TEST (HostedEditorWithoutDisplay, Lv2UiOpensAndClosesWithoutAWebViewHelper)
{
    const juce::String savedDisplay (std::getenv ("DISPLAY"));
    ::unsetenv ("DISPLAY");

    const juce::File bundle (KARVELON_LV2_BUNDLE_DIR);
    const auto bundlePath = juce::File::addTrailingSeparator (bundle.getFullPathName());
    // Loaded for the rest of the process, as hosts keep plug-in modules.
    void* module = ::dlopen (bundle.getChildFile ("libKARVELON.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << ::dlerror();
    const auto dspEntry = reinterpret_cast<LV2_Descriptor_Function> (::dlsym (module, "lv2_descriptor"));
    const auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (::dlsym (module, "lv2ui_descriptor"));
    ASSERT_TRUE (dspEntry != nullptr && uiEntry != nullptr);
    const auto* dsp = dspEntry (0);
    const auto* ui = uiEntry (0);
    ASSERT_TRUE (dsp != nullptr && ui != nullptr);
    EXPECT_STREQ (dsp->URI, pluginUri);

    UridMap urids;
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const int32_t maxBlock = 512;
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, urids.feature.map (urids.feature.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (maxBlock),
          urids.feature.map (urids.feature.handle, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* dspFeatures[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LV2_Handle instance = dsp->instantiate (dsp, 48000.0, bundlePath.toRawUTF8(), dspFeatures);
    ASSERT_NE (instance, nullptr);

    // What suil passes to an X11 UI: the host's window (an X window ID on the host's display,
    // which the plug-in cannot reach), the plug-in instance and the URID map.
    const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (static_cast<uintptr_t> (0x200001)) };
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* uiFeatures[] { &mapFeature, &optionsFeature, &parentFeature, &instanceFeature, &idleFeature, nullptr };
    const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};

    for (int i = 0; i < 3; ++i)
    {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle = ui->instantiate (ui, pluginUri, bundlePath.toRawUTF8(), write, nullptr, &widget, uiFeatures);
        ASSERT_NE (handle, nullptr) << "the UI opens (the editor shows its message instead of the page)";
        if (const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface)))
            for (int n = 0; n < 10; ++n)
            {
                EXPECT_EQ (idle->idle (handle), 0);
                runMessageLoopFor (20);
            }
        ui->cleanup (handle);
    }
    EXPECT_EQ (otherProcessesOfThisRun(), juce::StringArray()) << "no web view helper without a display";

    dsp->cleanup (instance);
    if (savedDisplay.isNotEmpty())
        ::setenv ("DISPLAY", savedDisplay.toRawUTF8(), 1);
}

} // namespace karvelon::test
