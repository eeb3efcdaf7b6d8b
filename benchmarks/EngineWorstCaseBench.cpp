// The engine at its most expensive, against the same tanh reference as the steady-state figures:
// follow at 100 (a follow gain per sample; at 50 also a power per sample), a change of voice held
// in warm-up and crossfade (both slots running on every block), and the two together. Stereo,
// 48 kHz, 512-sample blocks.
#include "benchmarks/support/EngineBenchRig.h"

namespace
{
using namespace karvelon::bench;

constexpr int64_t steady = -1; // no partner: one slot, no change

// range(0): the voice; range(1): the voice it keeps changing to and from, or steady;
// range(2): follow in percent. Drive 80.
void BM_EngineWorstCase (benchmark::State& state)
{
    const int voice = static_cast<int> (state.range (0));
    const int64_t partner = state.range (1);
    const double follow = static_cast<double> (state.range (2)) / 100.0;

    auto settings = settingsFor (voice, 80.0);
    settings.follow = follow;
    auto other = partner == steady ? settings : settingsFor (static_cast<int> (partner), 80.0);
    other.follow = follow;

    karvelon::SaturationEngine engine;
    engine.setSettings (settings);
    engine.prepare ({ benchSampleRate, benchBlockSize, 2, 4 });

    // A warm-up and crossfade last 7680 samples, exactly 15 blocks; as soon as one ends the next
    // change is handed in, so every timed block runs both slots.
    bool towardsOther = false;
    timeAgainstReference (state, engine, false, [&] (karvelon::SaturationEngine& e) {
        if (partner == steady || e.getTransitionState() != karvelon::TransitionState::Idle)
            return;
        towardsOther = ! towardsOther;
        e.setSettings (towardsOther ? other : settings);
    });
}
BENCHMARK (BM_EngineWorstCase)
    ->ArgNames ({ "voice", "partner", "follow" })
    ->Apply ([] (benchmark::internal::Benchmark* b) {
        for (int64_t voice : { aOdd, aEven, bNormal, c })
            for (int64_t partner : { steady, int64_t { aOdd }, int64_t { aEven }, int64_t { bNormal }, int64_t { c } })
                for (int64_t follow : { 0, 50, 100 })
                    if (partner != voice && (follow != 50 || partner == steady)) // 50: a power per sample
                        b->Args ({ voice, partner, follow });
    });
} // namespace
