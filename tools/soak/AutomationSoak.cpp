#include "tools/soak/AutomationSoak.h"

#include "processor/KarvelonAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "tests/support/AllocationCounter.h"
#include "tools/soak/FadingPeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

namespace karvelon::soak
{
namespace
{
constexpr std::array<double, 8> sampleRates { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };
constexpr int largestHostBlock = 8192;
constexpr size_t maxFailures = 10;

// The fresh instances that render each setting alone first hear up to this much of the scene's
// input, so that they carry the same slow tails as the running instance: mode C's DC blocker
// (about 0.16 s to fall by 1/e) still holds a burst's offset a second later, which a bypass or mix
// fade then moves.
constexpr double referenceLeadInSeconds = 3.0;

// A step below -80 dBFS is no click anyone hears; it also absorbs the difference between the
// running instance's long history and the fresh instances' shorter lead-in on near-silence.
constexpr double inaudibleStep = 1.0e-4;

// Samples beyond this (or not finite) make a slot silence a block and start clean, an answer that
// depends on block boundaries and is not meant to be click-free; and what such a sample leaves in
// the slow states (mode B's bias states take seconds to forget it) outlasts any lead-in the fresh
// instances hear. So once a scene has had one, its episodes are checked for everything but clicks.
// These samples come only in scenes of their own, every tenth from the third on and shorter than
// the others, so that every other episode is click-checked.
constexpr float clickCheckInputLimit = 1.0e4f;
constexpr uint64_t extremeSceneEvery = 10, firstExtremeScene = 2;

// How long the output bound remembers an input sample. Every path delays it by the latency, and
// it counts in full until then. The fades and ramps (bypass 5 ms, crossfade and retune 10 ms,
// follow, mix and output 15 ms) only blend signals that already carry that latency, and a change
// of voice warms its slot up from silence, so none of them holds a sample any longer. Filters
// carry its size on in their tails, the slowest being mode C's 1 Hz DC blockers, which fall by
// 1/e in 0.16 s: the sample's weight fades at that rate. The follower (50 ms release) and mode B's
// bias states (0.26 s and 2 s) remember a loud sample longer, but only as a gain held within
// +-24 dB and an operating point within the curve's range. Measured at 22.05, 48, 96 and 384 kHz
// after clusters of clamped 1e6 samples, their swells (up to 240 times full scale) stay within
// this fade in every mode; a fade of 1/e in 0.1 s is already too fast for mode B at 22.05 kHz.
constexpr double inputMemorySeconds = 0.16;

enum Parameter { mode, drive, follow, mix, output, bypass, aType, cSens, parameterCount };

// Normalised parameter values, as a host automates them.
using Settings = std::array<float, parameterCount>;

enum class SignalKind { noise, sines, silence, bursts };

const char* nameOf (SignalKind kind)
{
    switch (kind)
    {
        case SignalKind::noise: return "noise";
        case SignalKind::sines: return "sines";
        case SignalKind::silence: return "silence";
        case SignalKind::bursts: return "bursts";
    }
    return "?";
}

// What the front end makes of an input sample: not-a-number and infinities become 0, the rest is
// limited to +-1e6.
double cleaned (float x)
{
    return std::isfinite (x) ? std::clamp (static_cast<double> (x), -1.0e6, 1.0e6) : 0.0;
}

// Samples the bypass fade needs to travel all the way: the step is 1 / (0.005 x rate).
int64_t bypassFadeSamples (double rate) { return static_cast<int64_t> (std::ceil (std::max (0.005 * rate, 1.0))); }

class Random
{
public:
    explicit Random (uint64_t seed) : engine (seed) {}

    double uniform (double from, double to) { return std::uniform_real_distribution<double> (from, to) (engine); }
    int64_t integer (int64_t from, int64_t to) { return std::uniform_int_distribution<int64_t> (from, to) (engine); }
    bool chance (double p) { return uniform (0.0, 1.0) < p; }

    // Spread evenly over the octaves, so that tiny and huge blocks are both common.
    int logUniform (int from, int to)
    {
        const double v = std::exp (uniform (std::log (static_cast<double> (from)), std::log (static_cast<double> (to) + 1.0)));
        return std::clamp (static_cast<int> (v), from, to);
    }

    float parameterValue (Parameter p)
    {
        switch (p)
        {
            case mode: return static_cast<float> (integer (0, 2)) / 2.0f;
            case cSens: return static_cast<float> (integer (0, 2)) / 2.0f;
            case aType: return static_cast<float> (integer (0, 1));
            case bypass: return chance (0.5) ? 1.0f : 0.0f;
            case follow: return chance (0.4) ? 0.0f : static_cast<float> (uniform (0.0, 1.0));
            case mix: return chance (0.4) ? 1.0f : static_cast<float> (uniform (0.0, 1.0));
            case drive:
            case output:
            case parameterCount: break;
        }
        return static_cast<float> (uniform (0.0, 1.0));
    }

    Settings settings()
    {
        Settings s {};
        for (int p = 0; p < parameterCount; ++p)
            s[static_cast<size_t> (p)] = parameterValue (static_cast<Parameter> (p));
        s[bypass] = chance (0.2) ? 1.0f : 0.0f;
        return s;
    }

    std::mt19937_64 engine;
};

// A continuous test signal whose kind changes from one episode to the next.
class SignalSource
{
public:
    SignalSource (double sampleRate, bool withExtremes) : rate (sampleRate), extremes (withExtremes) {}

    void choose (Random& random)
    {
        kind = static_cast<SignalKind> (random.integer (0, 3));
        level = random.uniform (0.01, 1.5);
        for (auto& tone : tones)
        {
            tone.frequency = std::exp (random.uniform (std::log (20.0), std::log (std::min (20000.0, 0.45 * rate))));
            tone.amplitude = random.uniform (0.0, 0.5);
        }
        burstLeft = 0;
        withDenormals = random.chance (0.5);
    }

    float next (Random& random)
    {
        const float x = ordinary (random);
        return extremes ? orExtreme (random, x) : x;
    }

    SignalKind kind = SignalKind::silence;

private:
    float ordinary (Random& random)
    {
        double tonesNow = 0.0;
        for (auto& tone : tones)
        {
            tone.phase = std::fmod (tone.phase + 2.0 * M_PI * tone.frequency / rate, 2.0 * M_PI);
            tonesNow += tone.amplitude * std::sin (tone.phase);
        }
        switch (kind)
        {
            case SignalKind::silence: return 0.0f;
            case SignalKind::noise: return static_cast<float> (level * random.uniform (-1.0, 1.0));
            case SignalKind::sines: return static_cast<float> (tonesNow);
            case SignalKind::bursts: return burst (random, tonesNow);
        }
        return 0.0f;
    }

    // Silence broken by bursts of noise or tones, in half the episodes with the odd denormal.
    float burst (Random& random, double tonesNow)
    {
        if (burstLeft == 0)
        {
            if (! random.chance (20.0 / rate))
                return 0.0f;
            burstLeft = random.integer (1, static_cast<int64_t> (0.2 * rate));
            burstIsNoise = random.chance (0.5);
        }
        --burstLeft;
        if (withDenormals && random.chance (0.002))
            return 1.0e-40f;
        return static_cast<float> (burstIsNoise ? level * random.uniform (-1.0, 1.0) : tonesNow);
    }

    // About every two seconds, a cluster of one to eight samples that no host should send, up to
    // 5 ms apart, in place of the signal. Clusters this sparse leave stretches long enough for
    // what the signal path remembers of them to fade, so the output bound is tested there too.
    float orExtreme (Random& random, float x)
    {
        if (extremesLeft == 0)
        {
            if (! random.chance (0.5 / rate))
                return x;
            extremesLeft = random.integer (1, 8);
            gapLeft = 0;
        }
        if (gapLeft > 0)
        {
            --gapLeft;
            return x;
        }
        --extremesLeft;
        gapLeft = random.integer (0, static_cast<int64_t> (0.005 * rate));
        constexpr float extremeSamples[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e7f };
        return extremeSamples[random.integer (0, 4)];
    }

    struct Tone { double frequency = 100.0, amplitude = 0.0, phase = 0.0; };
    double rate;
    double level = 0.5;
    std::array<Tone, 3> tones {};
    int64_t burstLeft = 0;
    bool burstIsNoise = true;
    bool withDenormals = true;
    bool extremes = false;
    int64_t extremesLeft = 0, gapLeft = 0;
};

struct Change
{
    int64_t position; // in the episode
    Settings settings;
};

// The largest step |x[n] - x[n-1]| for n in [from, to).
double largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t n = std::max<size_t> (from, 1); n < to; ++n)
        step = std::max (step, std::abs (static_cast<double> (x[n]) - x[n - 1]));
    return step;
}

class Soak
{
public:
    Soak (const Options& o, const std::function<void (const Result&)>& p) : options (o), progress (p), random (o.seed) {}

    Result run()
    {
        while (result.audioSeconds < options.audioSeconds)
            runScene();
        return result;
    }

private:
    struct Scene
    {
        double rate = 48000.0;
        int channels = 2;
        int maxBlock = 512;
        int latency = 0;
        int64_t fadeSamples = 240;
        std::unique_ptr<KarvelonAudioProcessor> processor;
        Settings settings {};
        std::vector<std::vector<float>> history;  // the last input samples, for the fresh instances' lead-in
        std::vector<std::array<double, 512>> dry;  // cleaned input, for the bypass check
        std::vector<FadingPeak> inputMemory;       // per channel, the output bound's reference
        bool withExtremes = false;                  // input beyond 1e4 or not finite mixed in
        bool extremeHeard = false;                  // and some of it has reached the processor
        int64_t samples = 0;                        // since prepare
        int64_t bypassOnSince = 0;                  // where bypass was last switched on
    };

    std::unique_ptr<KarvelonAudioProcessor> makeInstance (const Scene& scene, const Settings& settings, int maxBlock)
    {
        auto p = std::make_unique<KarvelonAudioProcessor>();
        const auto set = scene.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        p->setBusesLayout ({ { set }, { set } });
        apply (*p, settings);
        p->setRateAndBufferSizeDetails (scene.rate, maxBlock);
        p->prepareToPlay (scene.rate, maxBlock);
        ++result.instances;
        return p;
    }

    static void apply (KarvelonAudioProcessor& p, const Settings& settings)
    {
        for (size_t i = 0; i < settings.size(); ++i)
        {
            auto* parameter = p.valueTreeState.getParameter (ParameterIds::all[i]);
            if (parameter->getValue() != settings[i])
                parameter->setValueNotifyingHost (settings[i]);
        }
    }

    // Processes one host block in place and counts what the audio thread allocates.
    void processCounted (KarvelonAudioProcessor& p, juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        test::ScopedAllocationCount count;
        p.processBlock (block, midi);
        result.allocations += count.allocations();
        result.releases += count.releases();
        ++result.blocks;
    }

    void fail (const Scene& scene, const std::string& what)
    {
        if (result.failures.size() < maxFailures)
        {
            std::ostringstream s;
            s << "seed " << options.seed << ", " << scene.rate << " Hz, " << scene.channels << " ch, prepared for "
              << scene.maxBlock << (scene.withExtremes ? ", extreme input" : "") << ", sample " << scene.samples << " (settings";
            for (float v : scene.settings)
                s << " " << v;
            s << "): " << what;
            result.failures.push_back (s.str());
        }
    }

    void runScene()
    {
        Scene scene;
        scene.rate = sampleRates[static_cast<size_t> (random.integer (0, static_cast<int64_t> (sampleRates.size()) - 1))];
        scene.channels = random.chance (0.25) ? 1 : 2;
        scene.maxBlock = random.logUniform (1, largestHostBlock);
        scene.settings = random.settings();
        scene.processor = makeInstance (scene, scene.settings, scene.maxBlock);
        scene.latency = scene.processor->getLatencySamples();
        scene.fadeSamples = bypassFadeSamples (scene.rate);
        scene.history.assign (static_cast<size_t> (scene.channels), {});
        scene.dry.assign (static_cast<size_t> (scene.channels), {});
        scene.inputMemory.assign (static_cast<size_t> (scene.channels), FadingPeak (scene.latency, inputMemorySeconds * scene.rate));
        scene.bypassOnSince = -scene.fadeSamples; // bypass set before prepare starts settled

        scene.withExtremes = scenes++ % extremeSceneEvery == firstExtremeScene;
        result.extremeScenes += scene.withExtremes ? 1 : 0;
        SignalSource source (scene.rate, scene.withExtremes);
        const double sceneSeconds = scene.withExtremes ? random.uniform (3.0, 6.0) : random.uniform (3.0, 12.0);
        const double sceneStart = result.audioSeconds;
        while (result.audioSeconds - sceneStart < sceneSeconds && result.audioSeconds < options.audioSeconds)
        {
            source.choose (random);
            runEpisode (scene, source);
            if (progress)
                progress (result);
        }
    }

    // A settled lead-in, one cluster of changes, and a tail long enough for every transition it
    // started (a structural change held back by another one takes up to two warm-ups and crossfades).
    std::vector<Change> planChanges (const Scene& scene, int64_t& length)
    {
        const auto seconds = [&] (double s) { return static_cast<int64_t> (s * scene.rate); };
        std::vector<Change> changes;
        Settings s = scene.settings;
        int64_t at = seconds (random.uniform (0.02, 0.15));

        auto changeOne = [&] (Parameter p) {
            float v = random.parameterValue (p);
            if (p == bypass || p == aType)
                v = s[p] >= 0.5f ? 0.0f : 1.0f;
            s[p] = v;
        };

        switch (random.integer (0, 3))
        {
            case 0: // one to three parameters at once
            {
                const auto count = random.integer (1, 3);
                for (int64_t i = 0; i < count; ++i)
                    changeOne (static_cast<Parameter> (random.integer (0, parameterCount - 1)));
                changes.push_back ({ at, s });
                break;
            }
            case 1: // a structural change, and another one during its warm-up or crossfade
            {
                changeOne (random.chance (0.5) ? mode : aType);
                changes.push_back ({ at, s });
                at += random.integer (1, seconds (0.16));
                changeOne (random.chance (0.5) ? mode : (random.chance (0.5) ? aType : cSens));
                if (random.chance (0.5))
                    changeOne (drive);
                changes.push_back ({ at, s });
                break;
            }
            case 2: // bypass, and back again during its fade
            {
                changeOne (bypass);
                changes.push_back ({ at, s });
                at += random.integer (1, scene.fadeSamples);
                changeOne (bypass);
                changes.push_back ({ at, s });
                break;
            }
            default: // a few changes of anything within 100 ms
            {
                const auto count = random.integer (2, 4);
                for (int64_t i = 0; i < count; ++i)
                {
                    changeOne (static_cast<Parameter> (random.integer (0, parameterCount - 1)));
                    changes.push_back ({ at, s });
                    at += random.integer (1, seconds (0.1) / count);
                }
                break;
            }
        }
        length = at + seconds (2 * 0.16 + 0.03);
        return changes;
    }

    void runEpisode (Scene& scene, SignalSource& source)
    {
        int64_t length = 0;
        const auto changes = planChanges (scene, length);
        const auto channels = static_cast<size_t> (scene.channels);
        const auto episodeLength = static_cast<size_t> (length);

        // The episode's input, after the lead-in that the fresh instances hear first.
        const size_t leadIn = scene.history[0].size();
        std::vector<std::vector<float>> input (channels), output (channels);
        for (size_t ch = 0; ch < channels; ++ch)
        {
            input[ch] = scene.history[ch];
            input[ch].resize (leadIn + episodeLength);
            output[ch].resize (episodeLength);
        }
        for (size_t n = 0; n < episodeLength; ++n)
        {
            const float x = source.next (random);
            for (size_t ch = 0; ch < channels; ++ch)
            {
                input[ch][leadIn + n] = ch == 0 || source.kind != SignalKind::noise ? x : source.next (random);
                scene.extremeHeard = scene.extremeHeard || ! (std::abs (input[ch][leadIn + n]) < clickCheckInputLimit);
            }
        }

        std::vector<Settings> involved { scene.settings };
        juce::AudioBuffer<float> block (scene.channels, largestHostBlock);
        size_t nextChange = 0;
        for (int64_t pos = 0; pos < length;)
        {
            while (nextChange < changes.size() && changes[nextChange].position <= pos)
            {
                const bool wasBypassed = scene.settings[bypass] >= 0.5f;
                scene.settings = changes[nextChange++].settings;
                apply (*scene.processor, scene.settings);
                involved.push_back (scene.settings);
                ++result.changes;
                const bool bypassed = scene.settings[bypass] >= 0.5f;
                if (bypassed && ! wasBypassed)
                    scene.bypassOnSince = scene.samples;
            }

            int64_t n = random.logUniform (1, largestHostBlock);
            if (nextChange < changes.size())
                n = std::min (n, changes[nextChange].position - pos);
            n = std::min (n, length - pos);

            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), scene.channels, static_cast<int> (n));
            for (size_t ch = 0; ch < channels; ++ch)
                std::copy_n (input[ch].begin() + static_cast<long> (leadIn) + pos, n, view.getWritePointer (static_cast<int> (ch)));
            processCounted (*scene.processor, view);

            for (int64_t i = 0; i < n; ++i)
            {
                checkSample (scene, view, static_cast<int> (i), input, leadIn + static_cast<size_t> (pos + i));
                for (size_t ch = 0; ch < channels; ++ch)
                    output[ch][static_cast<size_t> (pos + i)] = view.getSample (static_cast<int> (ch), static_cast<int> (i));
                ++scene.samples;
            }
            pos += n;
        }

        if (scene.extremeHeard)
            ++result.episodesNotClickChecked;
        else
            checkClicks (scene, input, output, leadIn, static_cast<size_t> (changes.front().position), involved, source.kind);

        const auto keep = std::min (input[0].size(), static_cast<size_t> (referenceLeadInSeconds * scene.rate));
        for (size_t ch = 0; ch < channels; ++ch)
            scene.history[ch].assign (input[ch].end() - static_cast<long> (keep), input[ch].end());

        result.audioSeconds += static_cast<double> (length) / scene.rate;
        ++result.episodes;
    }

    void checkSample (Scene& scene, const juce::AudioBuffer<float>& block, int i,
                      const std::vector<std::vector<float>>& input, size_t inputIndex)
    {
        const bool bypassSettled = scene.settings[bypass] >= 0.5f && scene.samples - scene.bypassOnSince >= scene.fadeSamples;
        for (size_t ch = 0; ch < static_cast<size_t> (scene.channels); ++ch)
        {
            const double x = cleaned (input[ch][inputIndex]);
            const double remembered = scene.inputMemory[ch].push (std::abs (x));
            auto& dry = scene.dry[ch];
            dry[static_cast<size_t> (scene.samples) & 511u] = x;

            const float y = block.getSample (static_cast<int> (ch), i);
            if (! std::isfinite (y))
            {
                ++result.nonFiniteOutputs;
                fail (scene, "non-finite output");
                continue;
            }
            const double ratio = std::abs (y) / std::max (1.0, remembered);
            result.worstBoundRatio = std::max (result.worstBoundRatio, ratio);
            if (ratio > Result::outputBoundFactor)
                fail (scene, "output " + std::to_string (y) + " beyond the bound");

            if (bypassSettled)
            {
                const int64_t from = scene.samples - scene.latency;
                const double expected = from >= 0 ? dry[static_cast<size_t> (from) & 511u] : 0.0;
                const double error = std::abs (y - expected);
                result.worstBypassError = std::max (result.worstBypassError, error / std::max (1.0, std::abs (expected)));
                ++result.bypassSamplesChecked;
                if (error > 1e-7 + 1e-6 * std::abs (expected))
                    fail (scene, "bypassed output " + std::to_string (y) + " is not the delayed input " + std::to_string (expected));
            }
        }
    }

    // Renders the episode through a fresh instance held at each setting involved, and compares the
    // steps after the first change with theirs.
    void checkClicks (const Scene& scene, const std::vector<std::vector<float>>& input,
                      const std::vector<std::vector<float>>& output, size_t leadIn, size_t firstChange,
                      std::vector<Settings> involved, SignalKind kind)
    {
        const std::vector<Settings> order = involved;

        // A structural change or a retune waits for a running transition while follow, mix,
        // output and bypass move at once, so what is heard can pair the slot settings of one step
        // with the continuous settings of a later one. The other way round too: those settings
        // ramp over 15 ms, and a retune is over in 10, so the slot can reach a later step's
        // settings while they are still near an earlier step's. Each such pair is a setting of
        // its own. Mix and output take their targets at once while the output is wholly dry, but
        // follow always ramps, so leaving bypass can also be heard with the earlier follow.
        std::vector<Settings> heard;
        for (size_t i = 0; i < involved.size(); ++i)
            for (size_t j = 0; j < involved.size(); ++j)
            {
                Settings pair = involved[i];
                for (Parameter p : { Parameter::follow, Parameter::mix, Parameter::output, Parameter::bypass })
                    pair[p] = involved[j][p];
                heard.push_back (pair);
                pair[Parameter::follow] = involved[i][Parameter::follow];
                heard.push_back (pair);
            }
        std::sort (heard.begin(), heard.end());
        heard.erase (std::unique (heard.begin(), heard.end()), heard.end());
        involved = heard;

        const auto channels = static_cast<size_t> (scene.channels);
        const size_t length = output[0].size();
        std::vector<std::vector<std::vector<float>>> alone; // [setting][channel][sample]
        for (const auto& settings : involved)
        {
            // The output does not depend on the block sizes, so these run in the largest blocks.
            auto instance = makeInstance (scene, settings, largestHostBlock);
            std::vector<std::vector<float>> rendered (input);
            juce::AudioBuffer<float> block (scene.channels, largestHostBlock);
            for (size_t pos = 0; pos < rendered[0].size(); pos += largestHostBlock)
            {
                const auto n = std::min (rendered[0].size() - pos, static_cast<size_t> (largestHostBlock));
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), scene.channels, static_cast<int> (n));
                for (size_t ch = 0; ch < channels; ++ch)
                    std::copy_n (rendered[ch].begin() + static_cast<long> (pos), n, view.getWritePointer (static_cast<int> (ch)));
                processCounted (*instance, view);
                for (size_t ch = 0; ch < channels; ++ch)
                    std::copy_n (view.getReadPointer (static_cast<int> (ch)), n, rendered[ch].begin() + static_cast<long> (pos));
            }
            for (auto& channel : rendered)
                channel.erase (channel.begin(), channel.begin() + static_cast<long> (leadIn));
            alone.push_back (std::move (rendered));
        }

        const auto fade = static_cast<double> (scene.fadeSamples);
        for (size_t ch = 0; ch < channels; ++ch)
        {
            double ownSteps = 0.0, apart = 0.0;
            for (size_t a = 0; a < alone.size(); ++a)
            {
                ownSteps = std::max (ownSteps, largestStep (alone[a][ch], firstChange, length));
                for (size_t b = a + 1; b < alone.size(); ++b)
                    for (size_t n = firstChange; n < length; ++n)
                        apart = std::max (apart, std::abs (static_cast<double> (alone[a][ch][n]) - alone[b][ch][n]));
            }
            // The bypass fade may overlap a retune or a change of voice's crossfade (10 ms): each
            // moves the output by at most the settings' distance over its own length per sample.
            const double allowed = 1.05 * ownSteps + apart / fade + apart / (0.01 * scene.rate) + inaudibleStep;
            const double seen = largestStep (output[ch], firstChange, length);
            size_t where = firstChange;
            for (size_t n = std::max<size_t> (firstChange, 1); n < length; ++n)
                if (std::abs (static_cast<double> (output[ch][n]) - output[ch][n - 1]) == seen)
                    where = n;
            const double ratio = seen / allowed;
            ++result.clickChecks;
            result.worstClickRatio = std::max (result.worstClickRatio, ratio);
            if (ratio > 1.0)
            {
                std::ostringstream s;
                s << "click on channel " << ch << " at " << where - firstChange << " samples after the first change: step " << seen << " against " << allowed << " allowed (own steps "
                  << ownSteps << ", settings apart by " << apart << ") on " << nameOf (kind) << ", settings:";
                for (const auto& settings : order)
                {
                    s << " [";
                    for (float v : settings)
                        s << " " << v;
                    s << " ]";
                }
                fail (scene, s.str());
            }
        }
    }

    Options options;
    std::function<void (const Result&)> progress;
    Random random;
    Result result;
    uint64_t scenes = 0;
};
} // namespace

Result run (const Options& options, const std::function<void (const Result&)>& progress)
{
    return Soak (options, progress).run();
}

std::string describe (const Options& options, const Result& r)
{
    std::ostringstream s;
    s << "seed " << options.seed << ": " << r.audioSeconds << " s of audio in " << r.episodes << " episodes, " << r.changes
      << " parameter changes, " << r.blocks << " host blocks through " << r.instances << " instances; "
      << r.allocations << " allocations and " << r.releases << " releases on the audio thread; " << r.nonFiniteOutputs
      << " non-finite outputs; largest output " << r.worstBoundRatio << " times the remembered input (bound "
      << Result::outputBoundFactor << "); " << r.bypassSamplesChecked << " bypassed samples, worst error "
      << r.worstBypassError << "; " << r.clickChecks << " click checks, worst step " << r.worstClickRatio
      << " of the allowed; " << r.episodes - r.episodesNotClickChecked << " of " << r.episodes << " episodes click-checked ("
      << 100.0 * r.clickCheckedShare() << " %, at least " << 100.0 * Result::minimumClickCheckedShare << " %; the others in "
      << r.extremeScenes << " scenes with input beyond 1e4 or not finite); " << (r.passed() ? "passed" : "FAILED");
    for (const auto& f : r.failures)
        s << "\n  " << f;
    return s.str();
}

} // namespace karvelon::soak
