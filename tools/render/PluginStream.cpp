/*
 * Prepares the instance once on construction and releases it on destruction, so each stream is one
 * prepare and release pair. feed cuts the input into host-sized blocks, copies the same samples
 * into every channel, processes them in place and appends the first channel's result to
 * `produced`.
 */
#include "tools/render/PluginStream.h"

#include "tools/render/HostingLoop.h"

namespace karvelon::render
{

PluginStream::PluginStream (juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize)
    : instance (plugin), block (channels, blockSize)
{
    latencySamples = prepareForChannels (instance, channels, sampleRate, blockSize);
}

PluginStream::~PluginStream()
{
    instance.releaseResources();
}

void PluginStream::feed (const float* input, int length)
{
    const int blockSize = block.getNumSamples();
    for (int start = 0; start < length;)
    {
        const int n = std::min (blockSize, length - start);
        // The view borrows block's channel pointers at length n, so a short last piece is
        // processed at its own length without reallocating.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), n);
        for (int ch = 0; ch < view.getNumChannels(); ++ch)
            view.copyFrom (ch, 0, input + start, n);
        instance.processBlock (view, midi);
        produced.insert (produced.end(), view.getReadPointer (0), view.getReadPointer (0) + n);
        start += n;
    }
}

} // namespace karvelon::render
