// A session of many instances: what each one costs to load and prepare, and how much resident
// memory it holds beyond the first, for KARVELON and the peer, loaded the way a host loads them.
#include "benchmarks/host/ManyInstancesBench.h"

#include "editor/linux/ProcFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <iomanip>
#include <iostream>
#include <algorithm>
#include <malloc.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace karvelon::bench
{
namespace
{
constexpr int instanceCount = 100;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Resident memory of this process, from /proc/self/statm (pages).
double residentMiB()
{
    namespace procfs = karvelon::editor::platform::procfs;
    std::istringstream statm (procfs::readFile (procfs::ownFile ("statm")).value_or (std::string()));
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double> (resident) * static_cast<double> (::sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct SessionCost
{
    double msPerInstance = 0.0;
    double mibPerInstance = 0.0;
};

std::map<std::string, std::vector<SessionCost>> costs;
std::vector<std::string> sessionNames;

// Loads instanceCount instances as a host opening a session does (create, stereo layout,
// prepare), keeping them all alive, then releases them. The first is loaded apart, so that the
// module's own loading and its shared tables count in neither figure.
void BM_ManyInstances (benchmark::State& state, ManyInstancesTarget target)
{
    juce::String message;
    auto load = [&]() -> std::unique_ptr<juce::AudioPluginInstance> {
        auto instance = target.format->createInstanceFromDescription (target.description, sampleRate, blockSize, message);
        if (instance != nullptr)
        {
            instance->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
            instance->prepareToPlay (sampleRate, blockSize);
        }
        return instance;
    };

    for (auto _ : state)
    {
        auto first = load();
        if (first == nullptr)
        {
            state.SkipWithError (message.toRawUTF8());
            return;
        }
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> session;
        session.reserve (instanceCount);
        // Memory that an earlier session freed would otherwise be taken again without counting.
        ::malloc_trim (0);
        const double before = residentMiB();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i < instanceCount; ++i)
            session.push_back (load());
        const auto end = std::chrono::steady_clock::now();
        const double after = residentMiB();

        const double seconds = std::chrono::duration<double> (end - start).count();
        state.SetIterationTime (seconds);
        SessionCost cost { seconds * 1000.0 / (instanceCount - 1), (after - before) / (instanceCount - 1) };
        state.counters["ms_each"] = cost.msPerInstance;
        state.counters["MiB_each"] = cost.mibPerInstance;

        costs[target.name].push_back (cost);

        session.clear();
        first.reset();
    }
}
} // namespace

void registerManyInstanceCases (const std::vector<ManyInstancesTarget>& targets)
{
    for (const auto& target : targets)
    {
        const std::string name = "ManyInstances/" + target.name;
        sessionNames.push_back (target.name);
        benchmark::RegisterBenchmark (name.c_str(), BM_ManyInstances, target)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
    }
}

void printManyInstancesTable()
{
    if (costs.empty())
        return;
    std::cout << "\nsession of " << instanceCount << " instances (create, stereo, prepare at 48 kHz / " << blockSize
              << "), per instance beyond the first: median time and largest resident memory of the repetitions\n";
    std::cout << std::left << std::setw (40) << "plug-in" << std::right << std::setw (10) << "ms" << std::setw (10) << "MiB" << "\n";
    for (const auto& name : sessionNames)
    {
        const auto it = costs.find (name);
        if (it == costs.end() || it->second.empty())
            continue;
        std::vector<double> ms, mib;
        for (const auto& cost : it->second)
        {
            ms.push_back (cost.msPerInstance);
            mib.push_back (cost.mibPerInstance);
        }
        std::sort (ms.begin(), ms.end());
        std::cout << std::left << std::setw (40) << name << std::right << std::fixed << std::setprecision (2) << std::setw (10)
                  << ms[ms.size() / 2] << std::setw (10) << *std::max_element (mib.begin(), mib.end()) << "\n";
    }
}

} // namespace karvelon::bench
