// Cost of reading a saved state as its size grows. Each case reads an input of N and of 2N items in
// the same iterations and reports "twiceOverOnce", the ratio of the two times: about 2 when the
// cost grows with the input, about 4 when it grows with its square.
#include "processor/KarvelonAudioProcessor.h"
#include "processor/StateXmlReader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

namespace
{
std::string repeated (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A root with `count` empty children, the shape that once cost the square of its size.
std::string manyChildren (int count) { return "<PARAMETERS>" + repeated ("<A/>", count) + "</PARAMETERS>"; }

// One attribute value made of `count` entity references.
std::string manyEntities (int count) { return "<PARAMETERS a=\"" + repeated ("&amp;", count) + "\"/>"; }

juce::MemoryBlock envelope (const std::string& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356); // "VC2!"
    out.writeInt (static_cast<int> (xmlText.size()));
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    out.flush();
    return block;
}

// Time this thread has spent running: on a shared machine, waiting for a core is no part of the cost.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds (now.tv_sec) + std::chrono::nanoseconds (now.tv_nsec);
}

// Times `read` on the input of `count` items and on the one of twice as many, in the same
// iterations, and reports the time per item of each and the ratio of the two times.
template <typename Read>
void timeOnceAndTwice (benchmark::State& state, const Read& read)
{
    const int count = static_cast<int> (state.range (0));
    std::chrono::nanoseconds onceTime {};
    std::chrono::nanoseconds twiceTime {};
    for (auto _ : state)
    {
        const auto start = threadCpuTime();
        read (count);
        const auto middle = threadCpuTime();
        read (2 * count);
        const auto end = threadCpuTime();
        onceTime += middle - start;
        twiceTime += end - middle;
    }
    const double iterations = static_cast<double> (state.iterations());
    state.counters["onceNsPerItem"] = std::chrono::duration<double, std::nano> (onceTime).count() / (iterations * count);
    state.counters["twiceNsPerItem"] = std::chrono::duration<double, std::nano> (twiceTime).count() / (iterations * 2 * count);
    state.counters["twiceOverOnce"] = static_cast<double> (twiceTime.count()) / static_cast<double> (onceTime.count());
}

template <typename MakeText>
void readStateXmlOf (benchmark::State& state, MakeText makeText)
{
    const int count = static_cast<int> (state.range (0));
    const std::string once = makeText (count);
    const std::string twice = makeText (2 * count);
    timeOnceAndTwice (state, [&] (int n)
    {
        const auto& text = n == count ? once : twice;
        auto xml = karvelon::readStateXml (text.data(), static_cast<int> (text.size()));
        benchmark::DoNotOptimize (xml.get());
    });
}

void stateReaderChildren (benchmark::State& state) { readStateXmlOf (state, manyChildren); }
void stateReaderEntities (benchmark::State& state) { readStateXmlOf (state, manyEntities); }

// The whole restore as the host calls it, on states that stay within what the processor reads.
void stateRestoreChildren (benchmark::State& state)
{
    const int count = static_cast<int> (state.range (0));
    const auto once = envelope ("<PARAMETERS schemaVersion=\"2\">" + repeated ("<A/>", count) + "</PARAMETERS>");
    const auto twice = envelope ("<PARAMETERS schemaVersion=\"2\">" + repeated ("<A/>", 2 * count) + "</PARAMETERS>");
    KarvelonAudioProcessor processor;
    timeOnceAndTwice (state, [&] (int n)
    {
        const auto& blob = n == count ? once : twice;
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    });
}

BENCHMARK (stateReaderChildren)->Arg (5000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (stateReaderEntities)->Arg (20000)->Arg (40000)->Unit (benchmark::kMillisecond);
BENCHMARK (stateRestoreChildren)->Arg (7000)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
