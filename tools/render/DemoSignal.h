#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace karvelon::render
{

// A short stereo test signal that shows what saturation does: a logarithmic sine sweep, drum-like
// transients (a pitched thump under a noise burst) and a stretch of silence.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate);

} // namespace karvelon::render
