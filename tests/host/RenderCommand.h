/*
 * Helpers for tests that run the built render tool as a child process and then inspect what it
 * wrote. renderCommand builds the argument list. runRender runs that list through ChildCommand,
 * waits for it to end and returns its exit code, signal and text. writeTestSignal and writeSamples
 * make the input files. open, readAll, contentsOf and namesIn read back the outputs and list the
 * folders. RenderCommandTest gives each test its own folder, made in SetUp and removed with all
 * its contents in TearDown.
 */
#pragma once

// Runs the built karvelon-render as a user would, on files made for the test.
#include "tests/host/ChildCommand.h"
#include "tests/host/HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace karvelon::test
{
// Tests check signal when a run was ended by one and exitCode otherwise; the defaults are what an
// unfilled result holds.
struct CommandResult
{
    int exitCode = -1;
    int signal = 0;
    juce::String output;
};

// The fixed arguments come before the caller's, so a test can pass a second --plugin; the missing
// plug-in case expects the later one to be used.
inline std::vector<std::string> renderCommand (const juce::StringArray& args, bool quiet = true)
{
    std::vector<std::string> command { KARVELON_RENDER_TOOL, "--plugin", builtBundle().getFullPathName().toStdString() };
    // Quiet is the default; the progress tests pass false so that the bar can appear.
    if (quiet)
        command.push_back ("--quiet");
    for (const auto& arg : args)
        command.push_back (arg.toStdString());
    return command;
}

inline CommandResult runRender (const juce::StringArray& args, ChildCommand::Options options = {}, bool quiet = true)
{
    ChildCommand command (renderCommand (args, quiet), options);
    const auto result = command.wait();
    // The output bytes are converted with their explicit size, so they need no terminating zero.
    return { result.exitCode, result.signal, juce::String::fromUTF8 (result.output.data(), static_cast<int> (result.output.size())) };
}

// A sine of amplitude 0.3 stepping 0.01 rad per sample on channel 0 and 0.02 on channel 1, so the
// channels differ; written as 32-bit WAV.
inline juce::File writeTestSignal (const juce::File& file, int channels, double sampleRate, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, 0.3f * std::sin (0.01f * static_cast<float> (i * (ch + 1))));
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), 32, {}, 0));
    // On success the JUCE writer owns the stream and deletes it, so the unique_ptr must let go to
    // avoid a double delete.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
    return file;
}

// Returns null for a missing or undecodable file; tests treat null as "not a valid audio file".
inline std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// Every name in a folder, hidden ones included: a temporary file left behind shows up here.
inline juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Non-recursive and not following links, so a link shows up as its own name.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getFileName());
    // A case-sensitive sort makes the joined lists comparable between snapshots.
    names.sort (false);
    return names;
}

inline juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Reads a whole file as floats, as JUCE's readers scale them (an n-bit code over 2^(n-1)).
inline juce::AudioBuffer<float> readAll (const juce::File& file)
{
    auto reader = open (file);
    // An unreadable file yields an empty buffer, so the callers' length checks fail instead of
    // reading through null.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> samples (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    return samples;
}

// Writes a buffer in any of JUCE's writable formats, for inputs of each kind.
inline juce::File writeSamples (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                                juce::AudioFormat& format, int bits)
{
    // Makes nested paths such as sub/deeper/c.aif possible in one call.
    file.getParentDirectory().createDirectory();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), bits, {}, 0));
    // A format that cannot take these bits or this rate gives no writer; the stream is then still
    // owned here and is freed.
    if (writer == nullptr)
        return {};
    stream.release();
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    return file;
}

class RenderCommandTest : public ::testing::Test
{
protected:
    // Only supplies a unique path; the folder made at that path is deleted by TearDown.
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
};

} // namespace karvelon::test
