// Cost of the built plug-in per host block size, called through JUCE's VST3 hosting as a DAW does.
#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
{
    // The bundle is taken as the directory two levels above KARVELON_BENCH_BINARY_DIR, and only
    // the first description the VST3 format finds in it is loaded.
    const auto bundle = juce::File (KARVELON_BENCH_BINARY_DIR).getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    // Finding no description gives a null pointer, and so does a failed
    // createInstanceFromDescription, whose message is dropped; the benchmark turns that null into
    // a skipped case.
    if (found.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}

void BM_PluginModeAPerBlockSize (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    auto plugin = loadPlugin (48000.0, blockSize);
    if (plugin == nullptr)
    {
        state.SkipWithError ("KARVELON.vst3 could not be loaded");
        return;
    }
    // Drive is set to 0.6 normalised wherever a parameter's name matches exactly; with no match
    // the plug-in keeps its default.
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (100) == "Drive")
            parameter->setValueNotifyingHost (0.6f);
    plugin->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
    plugin->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (3);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // Fresh noise in [-0.5, 0.5) is written untimed before each block, from seed 3 so every
        // run feeds the same sequence; only processBlock is timed.
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        state.ResumeTiming();
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    plugin->releaseResources();

    state.SetItemsProcessed (state.iterations() * blockSize);
    // A rate counter that is inverted gives seconds per sample frame, shown with an SI prefix:
    // 1000 blocks of 512 in 0.01 s is 0.01 / 512000, about 19.5 ns.
    state.counters["ns_per_sample"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_PluginModeAPerBlockSize)->Arg (32)->Arg (128)->Arg (512)->Arg (2048)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
