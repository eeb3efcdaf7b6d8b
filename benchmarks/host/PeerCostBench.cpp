// KARVELON against the saturator a Linux user would otherwise pick (Calf Saturator, from Debian's
// calf-plugins, LV2), both loaded through JUCE's plug-in hosting in this one process and fed the
// same signal in the same host blocks, with the naive reference (JUCE's 4x oversampling around
// tanh) beside them. Every case is repeated and the repetitions of all cases are interleaved at
// random, so that the machine's load falls on all alike, and each block is timed in the thread's
// own CPU time; the table at the end takes each case's best repetition and divides it by the
// peer's.
#include "benchmarks/host/ManyInstancesBench.h"
#include "benchmarks/support/TanhReference.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <iostream>
#include <iomanip>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int sourceBlocks = 64; // the signal cycles through this many different blocks
constexpr int changeEveryBlocks = 15; // a change of voice warms up and crossfades in 7680 samples

const char* const peerUri = "http://calf.sourceforge.net/plugins/Saturator";

enum Plugin { calf, karvelonVst3, karvelonLv2, reference, otherVst3, karvelonVst3Mono };
enum Voice { aOdd, aEven, modeB, modeC, noVoice };
enum Load { steady, worst, silence };

const char* pluginName (int p)
{
    switch (p)
    {
        case calf: return "Calf Saturator (LV2)";
        case karvelonVst3: return "KARVELON VST3";
        case karvelonLv2: return "KARVELON LV2";
        case otherVst3: return "other KARVELON VST3";
        case karvelonVst3Mono: return "KARVELON VST3 mono";
        default: return "reference (JUCE 4x + tanh)";
    }
}

const char* voiceName (int v)
{
    switch (v)
    {
        case aOdd: return "mode A Odd";
        case aEven: return "mode A Even";
        case modeB: return "mode B";
        case modeC: return "mode C";
        default: return "";
    }
}

// A -6 dBFS sine with a little noise on each channel, as a track a saturator sits on.
const std::vector<std::vector<float>>& programme (bool silent)
{
    static const auto make = [] (bool quiet) {
        std::vector<std::vector<float>> channels (2, std::vector<float> (static_cast<size_t> (blockSize) * sourceBlocks, 0.0f));
        if (quiet)
            return channels;
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
        for (size_t i = 0; i < channels[0].size(); ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            channels[0][i] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 220.0 * t)) + noise (random);
            channels[1][i] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 330.0 * t)) + noise (random);
        }
        return channels;
    };
    static const auto signal = make (false), quiet = make (true);
    return silent ? quiet : signal;
}

juce::File builtVst3() { return juce::File (KARVELON_BENCH_VST3_BUNDLE); }

// Another build's bundle to measure beside this one (KARVELON_BENCH_OTHER_VST3), so that a change
// is compared with the build before it in the same run.
juce::File otherBuild()
{
    const char* other = std::getenv ("KARVELON_BENCH_OTHER_VST3");
    return other != nullptr && *other != 0 ? juce::File (other) : juce::File();
}

juce::File builtLv2() { return juce::File (KARVELON_BENCH_LV2_BUNDLE); }

// The formats and the loaded instances live as long as the run: loading is not what is measured.
struct Hosts
{
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvelon-bench-home", "");
    juce::VST3PluginFormat vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2;
    std::map<int, std::unique_ptr<juce::AudioPluginInstance>> instances;

    Hosts()
    {
        // JUCE's LV2 host also reads ~/.lv2, where an installed copy of another build answers to
        // KARVELON's URI; the built bundle is meant here.
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        lv2 = std::make_unique<juce::LV2PluginFormat>();
    }

    ~Hosts() { home.deleteRecursively(); }

    juce::AudioPluginFormat& formatOf (int plugin)
    {
        const bool isVst3 = plugin == karvelonVst3 || plugin == otherVst3 || plugin == karvelonVst3Mono;
        return isVst3 ? static_cast<juce::AudioPluginFormat&> (vst3) : *lv2;
    }

    // The plug-in's description as its format finds it; false, with the reason, where it is missing.
    bool describe (int plugin, juce::PluginDescription& description, std::string& error)
    {
        const juce::String identifier = plugin == calf ? juce::String (peerUri)
                                        : plugin == karvelonVst3 || plugin == karvelonVst3Mono ? builtVst3().getFullPathName()
                                        : plugin == otherVst3    ? otherBuild().getFullPathName()
                                                                 : builtLv2().getFullPathName();
        juce::OwnedArray<juce::PluginDescription> found;
        formatOf (plugin).findAllTypesForFile (found, identifier);
        if (found.isEmpty())
        {
            error = (plugin == calf ? "Calf Saturator is not installed (Debian package calf-plugins)" : "not found: ") + identifier.toStdString();
            return false;
        }
        description = *found[0];
        return true;
    }

    juce::AudioPluginInstance* get (int plugin, std::string& error)
    {
        if (auto found = instances.find (plugin); found != instances.end())
            return found->second.get();

        juce::PluginDescription description;
        if (! describe (plugin, description, error))
            return nullptr;
        juce::String message;
        auto instance = formatOf (plugin).createInstanceFromDescription (description, sampleRate, blockSize, message);
        if (instance == nullptr)
        {
            error = message.toStdString();
            return nullptr;
        }
        const auto layout = plugin == karvelonVst3Mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        instance->setBusesLayout ({ { layout }, { layout } });
        instance->prepareToPlay (sampleRate, blockSize);
        return (instances[plugin] = std::move (instance)).get();
    }
};

Hosts& hosts()
{
    static Hosts instance;
    return instance;
}

void setByName (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            parameter->setValueNotifyingHost (normalised);
}

void setVoice (juce::AudioPluginInstance& plugin, int voice)
{
    setByName (plugin, "Mode", voice == modeB ? 0.5f : voice == modeC ? 1.0f : 0.0f);
    setByName (plugin, "A Type", voice == aEven ? 1.0f : 0.0f);
}

// The processing thread's own CPU time: other processes on a busy machine take the core away from
// it without being counted, where a wall clock would count them.
double threadCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

// range(0): plugin; range(1): voice; range(2): load. Drive 60; in the worst case follow 100 and a
// change of voice handed in as each one ends, so both slots run in every block.
void BM_PeerCost (benchmark::State& state)
{
    const int plugin = static_cast<int> (state.range (0));
    const int voice = static_cast<int> (state.range (1));
    const int load = static_cast<int> (state.range (2));
    const auto& signal = programme (load == silence);

    std::unique_ptr<karvelon::bench::TanhReference> tanhReference;
    juce::AudioPluginInstance* instance = nullptr;
    if (plugin == reference)
    {
        tanhReference = std::make_unique<karvelon::bench::TanhReference> (blockSize);
    }
    else
    {
        std::string error;
        instance = hosts().get (plugin, error);
        if (instance == nullptr)
        {
            state.SkipWithError (error.c_str());
            return;
        }
        if (plugin == calf)
        {
            setByName (*instance, "Saturation", 0.6f);
        }
        else
        {
            setVoice (*instance, voice);
            setByName (*instance, "Drive", 0.6f);
            setByName (*instance, "Follow", load == worst ? 1.0f : 0.0f);
        }
        instance->reset();
    }

    // The partner a voice keeps changing to and from: the dearest other voice.
    const int partner = voice == modeC ? modeB : modeC;

    const int channels = plugin == karvelonVst3Mono ? 1 : 2;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    int64_t block = 0;
    for (auto _ : state)
    {
        const auto offset = static_cast<size_t> ((block % sourceBlocks) * blockSize);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, signal[static_cast<size_t> (ch)].data() + offset, blockSize);
        if (load == worst && instance != nullptr && block % changeEveryBlocks == 0)
            setVoice (*instance, (block / changeEveryBlocks) % 2 == 0 ? partner : voice);
        ++block;

        const double start = threadCpuSeconds();
        if (instance != nullptr)
        {
            instance->processBlock (buffer, midi);
        }
        else
        {
            juce::dsp::AudioBlock<float> audio (buffer);
            tanhReference->process (audio);
        }
        const double end = threadCpuSeconds();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        state.SetIterationTime (end - start);
    }
    if (load == worst && instance != nullptr)
        setVoice (*instance, voice);

    state.SetItemsProcessed (state.iterations() * blockSize * channels);
    state.counters["channels"] = channels;
}

std::vector<std::string> caseNames; // in the order the table lists them

void registerCases()
{
    auto add = [] (int plugin, int voice, int load) {
        std::string name = std::string ("PeerCost/") + pluginName (plugin);
        if (voice != noVoice)
            name += std::string ("/") + voiceName (voice);
        name += load == steady ? "/steady" : load == worst ? "/worst" : "/silence";
        caseNames.push_back (name);
        benchmark::RegisterBenchmark (name.c_str(), BM_PeerCost)->Args ({ plugin, voice, load })->UseManualTime()->Unit (benchmark::kMicrosecond);
    };
    add (calf, noVoice, steady);
    add (calf, noVoice, silence);
    add (reference, noVoice, steady);
    for (int voice : { aOdd, aEven, modeB, modeC })
    {
        add (karvelonVst3, voice, steady);
        add (karvelonVst3Mono, voice, steady);
        add (karvelonLv2, voice, steady);
        add (karvelonVst3, voice, worst);
        add (karvelonVst3, voice, silence);
        if (otherBuild() != juce::File())
        {
            add (otherVst3, voice, steady);
            add (otherVst3, voice, worst);
        }
    }
}

// Keeps each case's best repetition, in nanoseconds per sample and channel.
class BestOfRepetitions : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> best;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const auto name = run.run_name.function_name;
            const auto channels = run.counters.find ("channels");
            const double count = channels != run.counters.end() ? static_cast<double> (channels->second) : 2.0;
            const double ns = run.real_accumulated_time * 1e9 / (static_cast<double> (run.iterations) * blockSize * count);
            best[name] = best.count (name) == 0 ? ns : std::min (best[name], ns);
        }
    }
};

void printTable (const BestOfRepetitions& results)
{
    const auto find = [&] (const std::string& name) {
        const auto it = results.best.find (name);
        return it == results.best.end() ? -1.0 : it->second;
    };
    const double peer = find (std::string ("PeerCost/") + pluginName (calf) + "/steady");
    const double naive = find (std::string ("PeerCost/") + pluginName (reference) + "/steady");

    std::cout << "\nbest repetition, ns per sample and channel (stereo unless marked mono, 48 kHz, " << blockSize << "-sample blocks, drive 60)\n";
    std::cout << std::left << std::setw (52) << "case" << std::right << std::setw (9) << "ns" << std::setw (12) << "of peer" << std::setw (14) << "of reference\n";
    for (const auto& name : caseNames)
    {
        const double ns = find (name);
        if (ns < 0.0)
            continue;
        std::cout << std::left << std::setw (52) << name.substr (std::string ("PeerCost/").size()) << std::right << std::fixed << std::setprecision (1) << std::setw (9) << ns
                  << std::setprecision (2) << std::setw (12) << (peer > 0.0 ? ns / peer : 0.0) << std::setw (13) << (naive > 0.0 ? ns / naive : 0.0) << "\n";
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Five repetitions of every case, interleaved at random; arguments given on the command line
    // come later and win.
    std::vector<char*> args (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true",
                minTime = "--benchmark_min_time=0.3", onlyRuns = "--benchmark_report_aggregates_only=false";
    args.insert (args.begin() + 1, { repetitions.data(), interleave.data(), minTime.data(), onlyRuns.data() });
    int count = static_cast<int> (args.size());

    registerCases();
    std::vector<karvelon::bench::ManyInstancesTarget> sessions;
    for (int plugin : { calf, karvelonVst3, karvelonLv2, otherVst3 })
    {
        karvelon::bench::ManyInstancesTarget target { pluginName (plugin), &hosts().formatOf (plugin), {} };
        std::string error;
        if ((plugin != otherVst3 || otherBuild() != juce::File()) && hosts().describe (plugin, target.description, error))
            sessions.push_back (target);
    }
    karvelon::bench::registerManyInstanceCases (sessions);
    benchmark::Initialize (&count, args.data());
    BestOfRepetitions reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printTable (reporter);
    karvelon::bench::printManyInstancesTable();
    hosts().instances.clear();
    benchmark::Shutdown();
    return 0;
}
