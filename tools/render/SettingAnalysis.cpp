#include "tools/render/SettingAnalysis.h"

#include "tools/render/HostingLoop.h"
#include "tools/render/PluginHost.h"
#include "tools/render/PluginStream.h"

#include <cmath>

namespace karvelon::render
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

// The plug-in's slowest movement is mode B's slow bias state, with a time constant of about 2 s.
// A tone counts as settled once the drift of its output's RMS level, peak level and second
// harmonic, carried on for that long, would move each less than its bound; modes without slow
// states settle as soon as the filters and smoothing have. The bias moves the peak and the even
// harmonics far more than the RMS level, so all three are watched.
constexpr double slowestSeconds = 2.0;
constexpr double levelSettledWithinDb = 0.02;
constexpr double harmonicSettledWithinDb = 0.1;
constexpr double watchedHarmonicAboveDbc = -90.0; // quieter, it is too near the noise to watch
constexpr double driftSpanSeconds = 0.2; // the drift is taken over this span of the held tone
constexpr double longestHoldSeconds = 12.0;
constexpr double settleWindowSeconds = 0.05;

std::vector<double> inputLevels()
{
    std::vector<double> levels;
    for (int db = -40; db <= 6; db += 2)
        levels.push_back (db);
    return levels;
}

double fromDb (double db) { return std::pow (10.0, db / 20.0); }

// What the settling is judged on, per window of the held tone.
struct WindowLevels
{
    double rmsDb = 0.0, peakDb = 0.0, secondHarmonicDbc = 0.0;
};

WindowLevels windowLevels (const float* output, int length, double frequency)
{
    WindowLevels levels { sineRmsLevelDb (output, length), peakLevelDb (output, length), silenceDb };
    if (2.0 * frequency < 0.5 * sampleRate)
        levels.secondHarmonicDbc = amplitudeToDb (std::abs (toneComponent (output, length, 2.0 * frequency, sampleRate))
                                                  / std::abs (toneComponent (output, length, frequency, sampleRate)));
    return levels;
}

bool settled (const WindowLevels& then, const WindowLevels& now, double seconds)
{
    const auto projected = [&] (double a, double b) { return std::abs (b - a) / seconds * slowestSeconds; };
    const bool harmonicWatched = std::max (then.secondHarmonicDbc, now.secondHarmonicDbc) > watchedHarmonicAboveDbc;
    return projected (then.rmsDb, now.rmsDb) < levelSettledWithinDb && projected (then.peakDb, now.peakDb) < levelSettledWithinDb
           && (! harmonicWatched || projected (then.secondHarmonicDbc, now.secondHarmonicDbc) < harmonicSettledWithinDb);
}

// The held input samples of a tone and where its settled output may be measured.
struct Held
{
    int start = 0, length = 0; // input samples
    double frequency = 0.0;    // the tone's frequency, nudged to whole periods over the windows
};

// Plays sines into the stream, phase-continuous from one to the next, each held until the
// output's level has settled.
class TonePlayer
{
public:
    explicit TonePlayer (PluginStream& s) : stream (s) {}

    // Holds a sine of peak `amplitude` near `frequency` for at least `minimumSeconds` and until
    // settled, and returns the last `measuredWindows` settle windows (whole periods each).
    Held hold (double amplitude, double frequency, double minimumSeconds, int measuredWindows)
    {
        const auto window = toneWindow (frequency, sampleRate, settleWindowSeconds);
        const int length = window.length;
        const int start = stream.fed();
        const int driftSpan = std::max (1, static_cast<int> (std::ceil (driftSpanSeconds * sampleRate / length)));
        const int minimumWindows = std::max (measuredWindows + driftSpan, static_cast<int> (std::ceil (minimumSeconds * sampleRate / length)));
        const int longest = std::max (minimumWindows, static_cast<int> (longestHoldSeconds * sampleRate / length));
        std::vector<WindowLevels> levels;
        std::vector<float> tone (static_cast<size_t> (length));

        while (true)
        {
            for (auto& sample : tone)
            {
                sample = static_cast<float> (amplitude * std::sin (phase));
                phase = std::fmod (phase + twoPi * window.frequency / sampleRate, twoPi);
            }
            stream.feed (tone.data(), length);
            input.insert (input.end(), tone.begin(), tone.end());

            for (int next = static_cast<int> (levels.size()); start + (next + 1) * length <= stream.available(); ++next)
                levels.push_back (windowLevels (stream.output (start + next * length), length, window.frequency));

            const int held = static_cast<int> (levels.size());
            if (held >= longest)
                break;
            if (held >= minimumWindows
                && settled (levels[static_cast<size_t> (held - 1 - driftSpan)], levels.back(), driftSpan * length / sampleRate))
                break;
        }
        const int windows = static_cast<int> (levels.size());
        return { start + (windows - measuredWindows) * length, measuredWindows * length, window.frequency };
    }

    const float* inputAt (int start) const { return input.data() + start; }
    const float* outputAt (int start) const { return stream.output (start); }

private:
    PluginStream& stream;
    std::vector<float> input;
    double phase = 0.0;
};

// A mono layout, as a host offers it for a mono track: the figures are one channel's, and a
// stereo run would double the time for a second copy of them.
constexpr int channels = 1;

StaticCurve measureStaticCurve (PluginHost& host, int blockSize)
{
    StaticCurve curve;
    curve.frequency = 100.0;
    PluginStream stream (host.plugin(), channels, sampleRate, blockSize);
    TonePlayer player (stream);
    for (double level : inputLevels())
    {
        const auto held = player.hold (fromDb (level), curve.frequency, 0.1, 2);
        curve.inputDb.push_back (level);
        curve.outputPeakDb.push_back (peakLevelDb (player.outputAt (held.start), held.length));
        curve.outputRmsDb.push_back (sineRmsLevelDb (player.outputAt (held.start), held.length));
    }
    return curve;
}

HarmonicCurves measureHarmonicCurves (PluginHost& host, int blockSize)
{
    HarmonicCurves curves;
    curves.frequency = 1000.0;
    PluginStream stream (host.plugin(), channels, sampleRate, blockSize);
    TonePlayer player (stream);
    for (double level : inputLevels())
    {
        const auto held = player.hold (fromDb (level), curves.frequency, 0.1, 2);
        curves.inputDb.push_back (level);
        curves.measures.push_back (measureHarmonics (player.outputAt (held.start), held.length, held.frequency, sampleRate));
    }
    return curves;
}

FrequencyResponse measureResponse (PluginHost& host, int blockSize)
{
    FrequencyResponse response;
    response.levelDb = -40.0;
    PluginStream stream (host.plugin(), channels, sampleRate, blockSize);
    TonePlayer player (stream);
    // Sixth-octave steps from 20 Hz to 20 kHz.
    constexpr int steps = 60;
    for (int i = 0; i <= steps; ++i)
    {
        const double frequency = 20.0 * std::pow (1000.0, static_cast<double> (i) / steps);
        const auto held = player.hold (fromDb (response.levelDb), frequency, 0.05, 2);
        const auto in = toneComponent (player.inputAt (held.start), held.length, held.frequency, sampleRate);
        const auto out = toneComponent (player.outputAt (held.start), held.length, held.frequency, sampleRate);
        const auto ratio = out / in;
        response.frequency.push_back (held.frequency);
        response.magnitudeDb.push_back (amplitudeToDb (std::abs (ratio)));
        response.phaseDegrees.push_back (std::arg (ratio) * 360.0 / twoPi);
    }
    return response;
}

ToneSpectrum measureSpectrum (PluginHost& host, int blockSize)
{
    ToneSpectrum tone;
    tone.frequency = 7000.0;
    tone.inputDb = -6.0;
    tone.floorDb = -140.0;
    PluginStream stream (host.plugin(), channels, sampleRate, blockSize);
    TonePlayer player (stream);
    // Four settle windows of whole periods: 0.2 s, 5 Hz per bin.
    const auto held = player.hold (fromDb (tone.inputDb), tone.frequency, 0.3, 4);
    tone.frequency = held.frequency;
    tone.spectrum = magnitudeSpectrum (player.outputAt (held.start), held.length, sampleRate);
    tone.components = findComponents (tone.spectrum, tone.frequency, sampleRate, tone.floorDb);
    return tone;
}

juce::String measureDriveSweep (PluginHost& host, int blockSize, DriveSweep& sweep)
{
    sweep.inputDb = -18.0;
    sweep.frequency = 1000.0;
    for (int drive = 0; drive <= 100; drive += 10)
        sweep.drive.push_back (drive);

    auto* driveParameter = parameterNamed (host.plugin(), "Drive");
    auto* followParameter = parameterNamed (host.plugin(), "Follow");
    if (driveParameter == nullptr || followParameter == nullptr)
        return "the plug-in has no Drive or Follow parameter";

    for (double follow : { 0.0, 100.0 })
    {
        followParameter->setValueNotifyingHost (static_cast<float> (follow / 100.0));
        DriveSeries series;
        series.follow = follow;
        PluginStream stream (host.plugin(), channels, sampleRate, blockSize);
        TonePlayer player (stream);
        for (double drive : sweep.drive)
        {
            driveParameter->setValueNotifyingHost (static_cast<float> (drive / 100.0));
            const auto held = player.hold (fromDb (sweep.inputDb), sweep.frequency, 0.1, 2);
            series.outputRmsDb.push_back (sineRmsLevelDb (player.outputAt (held.start), held.length));
        }
        sweep.series.push_back (series);
    }
    return {};
}

// Every parameter as the plug-in shows it, in the command line's terms.
void describeSetting (PluginHost& host, AnalysisReport& report)
{
    juce::StringArray shown;
    for (const auto& known : knownParameters())
    {
        auto* parameter = parameterNamed (host.plugin(), known.hostName);
        if (parameter == nullptr)
            continue;
        juce::String text;
        if (! known.choices.isEmpty())
            text = known.choices[juce::roundToInt (parameter->getValue() * static_cast<float> (known.choices.size() - 1))];
        else
        {
            const double value = known.minimum + parameter->getValue() * (known.maximum - known.minimum);
            text = juce::String (std::round (value * 10.0) / 10.0);
        }
        report.parameters.set (known.id, text);
        const juce::String unit = juce::String (known.id) == "output" ? " dB" : (known.choices.isEmpty() ? " %" : "");
        shown.add (juce::String (known.hostName) + " " + text + unit);
    }
    report.title = shown.joinIntoString (", ");
}
} // namespace

juce::String analyseSetting (const juce::File& bundle, const std::vector<ParameterSetting>& settings, int blockSize,
                             AnalysisReport& report)
{
    PluginHost host;
    if (auto error = host.load (bundle, sampleRate, blockSize); error.isNotEmpty())
        return error;
    if (auto error = host.apply (settings); error.isNotEmpty())
        return error;

    describeSetting (host, report);
    report.sampleRate = sampleRate;
    report.staticCurve = measureStaticCurve (host, blockSize);
    report.harmonics = measureHarmonicCurves (host, blockSize);
    report.response = measureResponse (host, blockSize);
    report.spectrum = measureSpectrum (host, blockSize);
    {
        PluginStream stream (host.plugin(), channels, sampleRate, blockSize);
        report.latency = stream.latency();
    }
    // Last: it moves the drive and follow away from the setting.
    return measureDriveSweep (host, blockSize, report.driveSweep);
}

} // namespace karvelon::render
