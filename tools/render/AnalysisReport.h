#pragma once

#include "tools/render/HarmonicAnalysis.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace karvelon::render
{

// What `karvelon-render --analyse` measured of one setting. Levels are in dBFS as the peak of a
// sine (a full-scale sine is 0 dBFS); RMS levels are given on the same scale (RMS times sqrt 2), so
// that a plain gain reads the same in both.

// Output level against input level, each level held until the output settled.
struct StaticCurve
{
    double frequency = 0.0;
    std::vector<double> inputDb, outputPeakDb, outputRmsDb;
};

// Harmonics of a sine against its input level, each level held until the output settled.
struct HarmonicCurves
{
    double frequency = 0.0;
    std::vector<double> inputDb;
    std::vector<HarmonicMeasure> measures;
};

// Output over input at each frequency of a quiet sine, the latency removed.
struct FrequencyResponse
{
    double levelDb = 0.0;
    std::vector<double> frequency, magnitudeDb, phaseDegrees;
};

// The spectrum of one loud high sine, with its components sorted into harmonics and the rest.
struct ToneSpectrum
{
    double frequency = 0.0, inputDb = 0.0, floorDb = 0.0;
    Spectrum spectrum;
    std::vector<SpectrumComponent> components;
};

// Output level against drive for one follow setting.
struct DriveSeries
{
    double follow = 0.0;
    std::vector<double> outputRmsDb;
};

struct DriveSweep
{
    double inputDb = 0.0, frequency = 0.0;
    std::vector<double> drive;
    std::vector<DriveSeries> series;
};

struct AnalysisReport
{
    juce::String title; // the setting, every parameter as the plug-in shows it
    juce::StringPairArray parameters;
    double sampleRate = 0.0;
    int latency = 0;
    StaticCurve staticCurve;
    HarmonicCurves harmonics;
    FrequencyResponse response;
    ToneSpectrum spectrum;
    DriveSweep driveSweep;
};

// The report as JSON, the numbers that the picture draws (see tools/render/analysis_report.py).
juce::String toJson (const AnalysisReport& report);

} // namespace karvelon::render
