/*
 * Turns an AnalysisReport into indented JSON text, one object for each measurement. Small helpers
 * build var values: numbers turns a vector of doubles into an array, and object builds a property
 * object from name–value pairs. Each section writer copies one measurement and adds a "method"
 * text that tells a reader how the figures were taken. toJson then puts the title, parameters,
 * sample rate, latency and the sections together in a fixed order, and writes them out with at
 * most four decimals.
 */
#include "tools/render/AnalysisReport.h"

namespace karvelon::render
{
namespace
{
// Reserves room for every value at once, then adds each double as a number var, keeping its order.
juce::var numbers (const std::vector<double>& values)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated (static_cast<int> (values.size()));
    for (double value : values)
        array.add (value);
    return array;
}

// The returned var takes reference-counted ownership of the DynamicObject, so nothing frees it
// here. When a name appears twice, the later setProperty replaces the earlier value.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* result = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        result->setProperty (name, value);
    return juce::var (result);
}

// fundamental and thd get one entry per measure, in the order of curves.measures, so the two
// arrays line up with each other.
juce::var harmonicsJson (const HarmonicCurves& curves)
{
    std::vector<double> fundamental, thd;
    for (const auto& measure : curves.measures)
    {
        fundamental.push_back (amplitudeToDb (measure.fundamental));
        thd.push_back (measure.thdDb());
    }
    // One array per harmonic number, each keyed "H" followed by the number; for n = 3 the key is
    // "H3".
    auto* byHarmonic = new juce::DynamicObject();
    for (int n = HarmonicMeasure::firstHarmonic; n <= HarmonicMeasure::lastHarmonic; ++n)
    {
        juce::Array<juce::var> values;
        for (const auto& measure : curves.measures)
            values.add (measure.harmonicDb (n) ? juce::var (*measure.harmonicDb (n)) : juce::var());
        byHarmonic->setProperty ("H" + juce::String (n), values);
    }
    return object ({ { "method", "a sine at each level, held until the output settled; harmonics by a Hann-windowed DFT "
                                 "over whole periods of the latency-aligned output, in dB relative to the fundamental; "
                                 "THD over H2 to H9 below Nyquist" },
                     { "frequencyHz", curves.frequency },
                     { "inputDbfs", numbers (curves.inputDb) },
                     { "fundamentalDbfs", numbers (fundamental) },
                     { "thdDb", numbers (thd) },
                     { "harmonicsDbc", juce::var (byHarmonic) } });
}

// Each spectral peak becomes its own object. foldedFrom is written as it stands, where 0 means the
// peak is not an alias of any harmonic.
juce::var spectrumJson (const ToneSpectrum& tone)
{
    juce::Array<juce::var> components;
    for (const auto& component : tone.components)
        components.add (object ({ { "frequencyHz", component.frequency },
                                  { "levelDbfs", component.levelDb },
                                  { "harmonic", component.harmonic },
                                  { "order", component.order },
                                  { "foldedFrom", component.foldedFrom } }));
    // The full spectrum goes into levelDbfs, one value per bin, and binHz gives the spacing
    // between bins.
    return object ({ { "method", "Hann-windowed DFT over whole periods of the settled, latency-aligned output; components "
                                 "are peaks above floorDbfs, harmonic when at k times the tone below Nyquist; foldedFrom "
                                 "names the harmonic above Nyquist that aliases onto a component (0: none)" },
                     { "frequencyHz", tone.frequency },
                     { "inputDbfs", tone.inputDb },
                     { "binHz", tone.spectrum.binHz },
                     { "floorDbfs", tone.floorDb },
                     { "levelDbfs", numbers (tone.spectrum.levelDb) },
                     { "components", components } });
}

// One object per follow setting, each holding its RMS readings. These are written next to the
// shared drive steps that they are measured against.
juce::var driveSweepJson (const DriveSweep& sweep)
{
    juce::Array<juce::var> series;
    for (const auto& s : sweep.series)
        series.add (object ({ { "follow", s.follow }, { "outputRmsDbfs", numbers (s.outputRmsDb) } }));
    return object ({ { "method", "one instance per follow setting; drive stepped up with a sine playing, each step held "
                                 "until the output settled" },
                     { "inputDbfs", sweep.inputDb },
                     { "frequencyHz", sweep.frequency },
                     { "drive", numbers (sweep.drive) },
                     { "series", series } });
}
} // namespace

// The parameters are copied key by key into an object, so they come out as named JSON properties
// and not as a list.
juce::String toJson (const AnalysisReport& report)
{
    auto* parameters = new juce::DynamicObject();
    for (const auto& key : report.parameters.getAllKeys())
        parameters->setProperty (key, report.parameters[key]);

    const auto& curve = report.staticCurve;
    // Short aliases for the two sections that are written inline, unlike the others, which have
    // their own helper functions.
    const auto& response = report.response;
    // The order of the entries here sets the order of the keys in the written file.
    const auto root = object ({
        { "title", report.title },
        { "parameters", juce::var (parameters) },
        { "sampleRateHz", report.sampleRate },
        { "latencySamples", report.latency },
        { "staticCurve", object ({ { "method", "a low sine burst at each level, held until the output settled; output peak "
                                               "and RMS over the last whole periods" },
                                   { "frequencyHz", curve.frequency },
                                   { "inputDbfs", numbers (curve.inputDb) },
                                   { "outputPeakDbfs", numbers (curve.outputPeakDb) },
                                   { "outputRmsDbfs", numbers (curve.outputRmsDb) } }) },
        { "harmonics", harmonicsJson (report.harmonics) },
        { "response", object ({ { "method", "a quiet sine stepped through the frequencies, each settled; output over input "
                                            "by a Hann-windowed DFT over whole periods, the reported latency removed" },
                                { "levelDbfs", response.levelDb },
                                { "frequencyHz", numbers (response.frequency) },
                                { "magnitudeDb", numbers (response.magnitudeDb) },
                                { "phaseDegrees", numbers (response.phaseDegrees) } }) },
        { "spectrum", spectrumJson (report.spectrum) },
        { "driveSweep", driveSweepJson (report.driveSweep) },
    });
    // Four decimals: finer than any of these figures means, and it keeps the spectrum's file small.
    return juce::JSON::toString (root, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::multiLine).withMaxDecimalPlaces (4));
}

} // namespace karvelon::render
