// The whole engine, stereo at 48 kHz on 512-sample blocks, in each mode against the tanh
// reference; both are timed on the same blocks in every iteration so that the ratio comes from
// one run. The signal keeps every mode busy (tones whose level swells and falls, with noise);
// silence must cost no more than the signal.
#include "benchmarks/support/EngineBenchRig.h"

namespace
{
using namespace karvelon::bench;

// range(0): the voice; range(1): 1 for silence; range(2): the drive.
void BM_EngineVersusTanhReference (benchmark::State& state)
{
    karvelon::SaturationEngine engine;
    engine.setSettings (settingsFor (static_cast<int> (state.range (0)), static_cast<double> (state.range (2))));
    engine.prepare ({ benchSampleRate, benchBlockSize, 2, 4 });
    timeAgainstReference (state, engine, state.range (1) == 1, [] (karvelon::SaturationEngine&) {});
}
BENCHMARK (BM_EngineVersusTanhReference)
    ->ArgNames ({ "voice", "silent", "drive" })
    ->ArgsProduct ({ { aOdd, aEven, bNormal, c }, { 0, 1 }, { 20, 80 } });
} // namespace
