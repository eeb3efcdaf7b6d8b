// karvelon-render's --preset and --list-presets, run as a user runs them.
#include "tests/host/RenderCommand.h"

#include "presets/PresetTable.h"
#include "tools/render/LoudnessMatch.h"

namespace karvelon::test
{
namespace
{
std::vector<presets::FactoryPreset> committedTable()
{
    std::vector<presets::FactoryPreset> table;
    const auto error = presets::parsePresetTable (juce::File (KARVELON_PRESET_TABLE).loadFileAsString(), table);
    EXPECT_FALSE (error) << *error;
    return table;
}

juce::File presetFile (const juce::String& name)
{
    return juce::File (KARVELON_PRESET_DIR).getChildFile ("vst3").getChildFile (name + ".vstpreset");
}

// The preset's values as command-line parameters.
juce::StringArray spelledOut (const presets::FactoryPreset& preset)
{
    juce::StringArray args;
    for (const auto& [id, value] : preset.values)
        args.addArray ({ "--" + id, value });
    return args;
}

// Pink noise, -3 dB per octave (Paul Kellet's and Julius Smith's filter on seeded white noise),
// scaled to an RMS level in dBFS.
juce::AudioBuffer<float> pinkNoise (int channels, int length, double levelDbfs)
{
    juce::AudioBuffer<float> noise (channels, length);
    juce::Random random (1);
    constexpr double b[] { 0.049922035, -0.095993537, 0.050612699, -0.004408786 };
    constexpr double a[] { 1.0, -2.494956002, 2.017265875, -0.522189400 };
    double sumOfSquares = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        double x[4] {}, y[4] {};
        for (int i = 0; i < length; ++i)
        {
            // A sum of twelve uniform values, less six: close enough to Gaussian for noise.
            double white = -6.0;
            for (int k = 0; k < 12; ++k)
                white += random.nextDouble();
            std::copy_backward (x, x + 3, x + 4);
            std::copy_backward (y, y + 3, y + 4);
            x[0] = white;
            y[0] = b[0] * x[0] + b[1] * x[1] + b[2] * x[2] + b[3] * x[3] - a[1] * y[1] - a[2] * y[2] - a[3] * y[3];
            noise.setSample (ch, i, static_cast<float> (y[0]));
            sumOfSquares += y[0] * y[0];
        }
    }
    const auto rms = std::sqrt (sumOfSquares / (channels * length));
    noise.applyGain (static_cast<float> (juce::Decibels::decibelsToGain (levelDbfs) / rms));
    return noise;
}

class RenderPresetTest : public RenderCommandTest
{
protected:
    juce::File render (const juce::String& name, juce::StringArray args, const juce::File& input)
    {
        const auto output = folder.getChildFile (name + ".wav");
        args.addArray ({ input.getFullPathName(), output.getFullPathName() });
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 0) << name << ": " << result.output;
        return output;
    }
};
} // namespace

// Every preset as a user lists it, and each named preset renders exactly as its values spelled
// out, whether named, given as its .vstpreset file or changed by a parameter after it.
TEST_F (RenderPresetTest, APresetRendersAsItsParametersSpelledOut)
{
    const auto table = committedTable();
    const auto listed = runRender ({ "--list-presets" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    for (const auto& preset : table)
        EXPECT_TRUE (listed.output.contains (preset.name.paddedRight (' ', 22) + preset.description)) << listed.output;

    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 2, 48000.0, 24000);
    for (const auto& preset : table)
    {
        SCOPED_TRACE (preset.name.toStdString());
        const auto spelled = contentsOf (render ("spelled", spelledOut (preset), input));
        EXPECT_EQ (contentsOf (render ("named", { "--preset", preset.name }, input)), spelled);
        EXPECT_EQ (contentsOf (render ("file", { "--preset", presetFile (preset.name).getFullPathName() }, input)), spelled);
    }

    // Parameters after a preset change it; those before it are overridden by it.
    const auto& preset = table.front();
    auto changed = spelledOut (preset);
    changed.addArray ({ "--drive", "77", "--mix", "40" });
    const auto expected = contentsOf (render ("changed", changed, input));
    EXPECT_NE (expected, contentsOf (render ("plain", spelledOut (preset), input)));
    EXPECT_EQ (contentsOf (render ("named-changed", { "--preset", preset.name, "--drive", "77", "--mix", "40" }, input)), expected);
    EXPECT_EQ (contentsOf (render ("file-changed", { "--mode", "C", "--preset", presetFile (preset.name).getFullPathName(), "--drive", "77",
                                                     "--mix", "40" }, input)),
               expected);
}

// Presets are level matched: at -18 dBFS pink noise each one's output is within 1 LU of its input.
TEST_F (RenderPresetTest, EveryPresetIsAsLoudAsItsInputWithinOneLu)
{
    const auto noise = pinkNoise (2, 48000 * 10, -18.0);
    const auto input = writeSamples (folder.getChildFile ("pink.wav"), noise, 48000.0, *std::make_unique<juce::WavAudioFormat>(), 32);
    const auto inputLufs = render::integratedLoudness (noise, 48000.0);
    ASSERT_TRUE (inputLufs.has_value());
    for (const auto& preset : committedTable())
    {
        const auto outputLufs = render::integratedLoudness (readAll (render ("preset", { "--preset", preset.name }, input)), 48000.0);
        ASSERT_TRUE (outputLufs.has_value()) << preset.name;
        EXPECT_NEAR (*outputLufs, *inputLufs, 1.0) << preset.name << ": output " << *outputLufs << " LUFS, input " << *inputLufs;
    }
}

// What a user can get wrong: an unknown name, a damaged or foreign file. Each exits 2 with the
// reason and writes nothing.
TEST_F (RenderPresetTest, AnUnknownOrDamagedPresetIsRefusedWithItsReason)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 1, 48000.0, 4800);
    auto good = contentsOf (presetFile ("Bass Drive"));
    auto write = [&] (const char* name, const juce::MemoryBlock& data) {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file.getFullPathName();
    };
    auto foreign = good;
    foreign.copyFrom ("0123456789ABCDEF0123456789ABCDEF", 8, 32);
    auto oversized = good;
    const auto listOffset = static_cast<int> (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (good.getData()) + 40));
    const juce::int64 huge = 0x7fffffffffffLL;
    oversized.copyFrom (&huge, listOffset + 8 + 12, 8);

    // The state envelope's length field, in the "Comp" chunk the list's first entry points to.
    auto badState = good;
    const juce::uint32 noText = 0;
    const auto compOffset = static_cast<int> (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (good.getData()) + listOffset + 12));
    badState.copyFrom (&noText, compOffset + 4, 4);
    struct Case { const char* what; juce::StringArray args; juce::StringArray said; };
    const Case cases[] = {
        { "unknown name", { "--preset", "Warm Tape" }, { "no factory preset of that name", "Bass Drive", "Room Mic Crush" } },
        { "missing file", { "--preset", "nowhere.vstpreset" }, { "no such file" } },
        { "truncated", { "--preset", write ("cut.vstpreset", juce::MemoryBlock (good.getData(), 100)) }, { "truncated" } },
        { "another plug-in's", { "--preset", write ("foreign.vstpreset", foreign) }, { "another plug-in" } },
        { "oversized chunk", { "--preset", write ("big.vstpreset", oversized) }, { "beyond the data in the file" } },
        { "not a preset", { "--preset", input.getFullPathName() }, { "not a VST3 preset file" } },
        { "damaged state", { "--preset", write ("state.vstpreset", badState) }, { "not a KARVELON state" } },
        { "two presets", { "--preset", "Bass Drive", "--preset", "Tape Bus" }, { "twice" } },
        { "listing with parameters", { "--list-presets", "--drive", "3" }, { "do not apply" } },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        const auto output = folder.getChildFile ("never.wav");
        if (! args.contains ("--list-presets"))
            args.addArray ({ input.getFullPathName(), output.getFullPathName() });
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 2) << c.what << ": " << result.output;
        for (const auto& text : c.said)
            EXPECT_TRUE (result.output.contains (text)) << c.what << ": " << result.output;
        EXPECT_FALSE (output.exists()) << c.what;
    }
}

} // namespace karvelon::test
