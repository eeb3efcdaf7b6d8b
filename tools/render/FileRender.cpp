/*
 * Renders one RenderJob to its output file through an already loaded plug-in instance. renderFile
 * opens the input, then the output and its writer, prepares the instance through onMessageThread,
 * and streams the audio through streamThroughPlugin, which drops the plug-in's latency and pairs
 * each output stretch with its dry input for a sink to write, optionally minus the dry signal.
 * With loudness matching a first pass measures both signals and keeps the output in a ScratchFile,
 * and a second pass applies the gain and writes. Progress goes to the shared samplesDone counter
 * as input is consumed, and failures are reported in the FileResult's error text.
 */
#include "tools/render/FileRender.h"

#include "tools/render/AudioFiles.h"
#include "tools/render/AudioInput.h"
#include "tools/render/HostingLoop.h"
#include "tools/render/LoudnessMatch.h"
#include "tools/render/SignalCleanup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace karvelon::render
{
namespace
{
// Gets each stretch of output with the dry input it belongs to, both from sample 0 of the buffers.
using BlockSink = std::function<bool (juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& dry, int count)>;

// Runs the input through the plug-in and hands on the output with its latency removed, each
// stretch with the dry input it belongs to. Only a block and the last latency's worth of input are
// held, whatever the file's length.
juce::String streamThroughPlugin (juce::AudioPluginInstance& plugin, AudioInput& input, int blockSize, int latency,
                                  const std::function<void (juce::int64)>& inputDone, const BlockSink& sink)
{
    const int channels = input.channels;
    juce::AudioBuffer<float> processed (channels, blockSize), dry (channels, blockSize);
    // History is a ring indexed by absolute input position modulo latency + blockSize: with
    // latency 64 and block 512 it has 576 slots, and input sample 600 lands in slot 24. The dry
    // sample for an output stretch is read back from that same slot, so it must be fetched before
    // that many further input samples overwrite it.
    const int historySize = latency + blockSize;
    juce::AudioBuffer<float> history (channels, historySize);

    return runAligned (
        plugin, { channels, input.length, blockSize, latency },
        [&] (juce::AudioBuffer<float>& block, juce::int64 start, int count) {
            // The last two arguments pick the reader's left and right channels; a mono input reads
            // only the left.
            if (! input.reader->read (&block, 0, count, start, true, channels > 1))
                return "cannot read the samples of " + input.reader->getFormatName();
            for (int i = 0; i < count; ++i)
            {
                const int slot = static_cast<int> ((start + i) % historySize);
                for (int ch = 0; ch < channels; ++ch)
                    history.setSample (ch, slot, block.getSample (ch, i));
            }
            return juce::String();
        },
        [&] (const juce::AudioBuffer<float>& block, int offset, juce::int64 inputStart, int count) {
            // With avoidReallocating set, the buffers shrink to a short last stretch and grow back
            // without allocating; their content is overwritten right after.
            processed.setSize (channels, count, false, false, true);
            dry.setSize (channels, count, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
            {
                // offset is where this stretch starts inside the plug-in's block and inputStart
                // the input position it belongs to, so output and dry line up sample for sample.
                processed.copyFrom (ch, 0, block, ch, offset, count);
                for (int i = 0; i < count; ++i)
                    dry.setSample (ch, i, history.getSample (ch, static_cast<int> ((inputStart + i) % historySize)));
            }
            return sink (processed, dry, count);
        },
        inputDone);
}

// Leaves only what the plug-in added or changed: processed minus dry, channel by channel over
// count samples.
void subtractDry (juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& dry, int count)
{
    for (int ch = 0; ch < processed.getNumChannels(); ++ch)
        processed.addFrom (ch, 0, dry, ch, 0, count, -1.0f);
}

// The unmatched output between the two passes of --match-loudness, as raw floats: hidden beside
// the output, so on its file system and found by nobody's file browser, and gone afterwards (on
// Ctrl-C too).
class ScratchFile
{
public:
    // Tries up to 100 random hidden names beside the output; O_EXCL makes the open fail rather
    // than reuse an existing file, and only that failure (EEXIST) leads to another name. Any other
    // errno stops at once and is kept for openError. Each name is registered with
    // trackTemporaryFile before the open and forgotten again if the open fails.
    explicit ScratchFile (const juce::File& beside)
    {
        juce::Random random;
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
        {
            path = beside.getSiblingFile ("." + beside.getFileName() + ".unmatched-" + juce::String::toHexString (random.nextInt64()))
                       .getFullPathName()
                       .toStdString();
            slot = trackTemporaryFile (path.c_str());
            descriptor = ::open (path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (descriptor < 0)
            {
                error = errno;
                forgetTemporaryFile (slot);
                if (error != EEXIST)
                    break;
            }
        }
    }

    // Closing and unlinking happen only when a file was created; the slot is forgotten in every
    // case.
    ~ScratchFile()
    {
        if (descriptor >= 0)
        {
            ::close (descriptor);
            ::unlink (path.c_str());
        }
        forgetTemporaryFile (slot);
    }

    ScratchFile (const ScratchFile&) = delete;
    ScratchFile& operator= (const ScratchFile&) = delete;

    juce::String openError() const
    {
        // The path in the message is the last name tried.
        return descriptor >= 0 ? juce::String() : "cannot write a temporary file beside " + juce::String (path) + ": " + juce::String (std::strerror (error));
    }

    bool write (const juce::AudioBuffer<float>& samples, int count)
    {
        // Samples are stored frame by frame: with two channels, sample i of channel ch sits at
        // index 2·i + ch, the layout read uses to split them again.
        interleave.resize (static_cast<size_t> (count * samples.getNumChannels()));
        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
            for (int i = 0; i < count; ++i)
                interleave[static_cast<size_t> (i * samples.getNumChannels() + ch)] = samples.getSample (ch, i);
        return transfer (interleave.data(), interleave.size() * sizeof (float), true);
    }

    // lseek returns the new offset, so success means it is 0.
    bool rewind() { return ::lseek (descriptor, 0, SEEK_SET) == 0; }

    bool read (juce::AudioBuffer<float>& samples, int count)
    {
        interleave.resize (static_cast<size_t> (count * samples.getNumChannels()));
        // A file shorter than asked makes transfer fail with EIO, since read returns 0 at its end.
        if (! transfer (interleave.data(), interleave.size() * sizeof (float), false))
            return false;
        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
            for (int i = 0; i < count; ++i)
                samples.setSample (ch, i, interleave[static_cast<size_t> (i * samples.getNumChannels() + ch)]);
        return true;
    }

    // Set by any failed write or read and never cleared; renderFile checks it after the first pass
    // to report the errno text.
    bool failed() const { return transferFailed; }
    juce::String failure() const { return "the temporary file of the loudness match failed: " + juce::String (std::strerror (error)); }

private:
    bool transfer (float* data, size_t size, bool writing)
    {
        auto* bytes = reinterpret_cast<char*> (data);
        while (size > 0)
        {
            // Loops because read and write may move fewer bytes than asked; EINTR is retried, and
            // a return of 0 is taken as EIO so the loop cannot spin.
            const auto done = writing ? ::write (descriptor, bytes, size) : ::read (descriptor, bytes, size);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
            {
                error = done < 0 ? errno : EIO;
                transferFailed = true;
                return false;
            }
            bytes += done;
            size -= static_cast<size_t> (done);
        }
        return true;
    }

    std::string path;
    int descriptor = -1;
    int slot = -1;
    int error = 0;
    bool transferFailed = false;
    std::vector<float> interleave;
};
} // namespace

FileResult renderFile (PluginHost& host, const RenderJob& job, const RenderSettings& settings,
                       std::atomic<juce::int64>& samplesDone, const PluginHost::MessageThreadCall& onMessageThread)
{
    FileResult result;
    const auto failWith = [&result] (const juce::String& error) {
        result.error = error;
        return result;
    };
    // A job flagged during planning fails without opening anything.
    if (job.problem.isNotEmpty())
        return failWith (job.problem);

    AudioInput input;
    if (auto error = openAudioInput (job.input, input); error.isNotEmpty())
        return failWith (error);
    // Warnings from opening the input stay in the notes, also when a later step fails.
    result.notes.addArray (input.warnings);

    // Opened before the render, so that an output that cannot be written fails at once.
    AtomicOutputFile outputFile (job.output);
    if (auto error = outputFile.open(); error.isNotEmpty())
        return failWith (error);
    AudioFileWriter writer;
    // The writer is given the input's sample rate and channel count.
    if (auto error = writer.open (outputFile, input.sampleRate, input.channels, job.format, job.ditherSeed); error.isNotEmpty())
        return failWith (error);

    // JUCE's VST3 host prepares and releases an instance under the message manager's lock.
    auto& plugin = host.plugin();
    int latency = 0;
    // prepareForChannels returns the latency that streamThroughPlugin removes from the output.
    onMessageThread ([&] { latency = prepareForChannels (plugin, input.channels, input.sampleRate, settings.blockSize); });
    // Declared after the prepare, this guard releases the instance on every later return path,
    // also through onMessageThread; declared after the writer and output file, it runs before they
    // are destroyed.
    struct Release
    {
        const PluginHost::MessageThreadCall& call;
        juce::AudioPluginInstance& instance;
        ~Release() { call ([this] { instance.releaseResources(); }); }
    } release { onMessageThread, plugin };

    juce::int64 reported = 0;
    // samplesDone is shared by all workers and takes increments, while the stream reports a
    // running total for this file: totals of 512 and then 1024 add 512 each time.
    const auto inputDone = [&] (juce::int64 done) {
        samplesDone.fetch_add (done - reported, std::memory_order_relaxed);
        reported = done;
    };

    juce::String error;
    // Without loudness matching a single pass writes each stretch as it comes.
    if (! settings.matchLoudness)
    {
        error = streamThroughPlugin (plugin, input, settings.blockSize, latency, inputDone,
                                     [&] (juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& dry, int count) {
                                         if (settings.delta)
                                             subtractDry (processed, dry, count);
                                         return writer.write (processed, count);
                                     });
    }
    else
    {
        // The gain is known only at the end: the first pass measures both signals and keeps the
        // output aside; the second applies the gain (and takes the dry signal away for --delta).
        ScratchFile scratch (job.output);
        // A scratch file that cannot be created fails the job before any audio is processed;
        // Release still releases the instance.
        if (auto scratchError = scratch.openError(); scratchError.isNotEmpty())
            return failWith (scratchError);
        LoudnessMeter dryMeter (input.channels, input.sampleRate), processedMeter (input.channels, input.sampleRate);
        error = streamThroughPlugin (plugin, input, settings.blockSize, latency, inputDone,
                                     [&] (juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& dry, int count) {
                                         dryMeter.add (dry, count);
                                         processedMeter.add (processed, count);
                                         return scratch.write (processed, count);
                                     });
        if (scratch.failed())
            error = scratch.failure();
        if (error.isEmpty())
        {
            // match.gainDb becomes a linear gain, e.g. +6 dB is about 2.0; at or below the -1000
            // dB floor the gain is 0.
            const auto match = matchLoudness (dryMeter.integrated(), processedMeter.integrated());
            result.notes.add (match.describe());
            const auto gain = juce::Decibels::decibelsToGain (static_cast<float> (match.gainDb), -1000.0f);

            const int channels = input.channels;
            juce::AudioBuffer<float> processed (channels, settings.blockSize), dry (channels, settings.blockSize);
            if (! scratch.rewind())
                error = scratch.failure();
            // The scratch file is read back in blockSize pieces covering input.length samples: a
            // 1000-sample input with blocks of 512 is read as 512 and then 488.
            for (juce::int64 start = 0; start < input.length && error.isEmpty(); start += settings.blockSize)
            {
                const int n = static_cast<int> (std::min<juce::int64> (settings.blockSize, input.length - start));
                processed.setSize (channels, n, false, false, true);
                if (! scratch.read (processed, n))
                    error = scratch.failure();
                else
                {
                    // The gain applies to the plug-in output only; in delta mode the dry input,
                    // read again from the file, is subtracted after it at its own level.
                    processed.applyGain (gain);
                    if (settings.delta)
                    {
                        dry.setSize (channels, n, false, false, true);
                        if (! input.reader->read (&dry, 0, n, start, true, channels > 1))
                            error = "cannot read the samples of " + job.input.getFullPathName();
                        subtractDry (processed, dry, n);
                    }
                    if (error.isEmpty() && ! writer.write (processed, n))
                        error = "the output could not be written";
                }
            }
        }
    }

    // On any error the writer abandons the output, and its returned text becomes the job's error.
    if (error.isNotEmpty())
        return failWith (writer.abandon ("rendering " + job.input.getFullPathName() + " failed: " + error));
    if (auto written = writer.finish(); written.isNotEmpty())
        return failWith (written);

    // The clipping count is read only after a successful finish, so it covers the whole file.
    if (const auto clipped = writer.clippedSamples(); clipped > 0)
        result.notes.add ("warning: " + juce::String (clipped) + " samples above full scale were clipped in the "
                          + job.format.describe() + (settings.matchLoudness ? " after the loudness match" : "")
                          + "; write 32-bit float WAV to keep them, or lower --output");

    result.ok = true;
    // Length over rate: 441000 samples at 44100 Hz count as 10 seconds.
    result.audioSeconds = static_cast<double> (input.length) / input.sampleRate;
    return result;
}

} // namespace karvelon::render
