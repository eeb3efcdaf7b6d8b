/*
 * Checks SaturationEngine's interface around prepare: its values before prepare, how prepare
 * clamps block size, sub-block size and channel count, the 48 kHz fallback for impossible rates,
 * settings handed in early, and reset, unprepared processing and empty blocks.
 */
#include "engine/SaturationEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace karvelon
{

TEST (SaturationEngineInterface, ConstructionValuesBeforePrepare)
{
    SaturationEngine engine;
    EXPECT_FALSE (engine.isPrepared());
    // Before prepare the engine reports 17 samples of latency, while prepared at 48 kHz it reports
    // 78.
    EXPECT_EQ (engine.getTotalLatency(), 17);
    EXPECT_EQ (engine.getChannelCount(), 1u);
    EXPECT_EQ (engine.getMaxBlockSize(), 1024);
    EXPECT_EQ (engine.getSampleRate(), 48000.0);
}

TEST (SaturationEngineInterface, PrepareLimitsBlockSizeAndChannelCount)
{
    // The engine's own buffers hold at most SaturationEngine::subBlockLimit (256) samples.
    struct Case { int32_t blockSize, channels, expectedBlock, expectedSubBlock; uint32_t expectedChannels; };
    // A block size of zero or less becomes 1, and the sub-block is the block size capped at 256.
    // Channels are capped at 2 (6 gives 2), and 0 channels gives 1.
    const Case cases[] = {
        { 0, 0, 1, 1, 1u }, { -5, 1, 1, 1, 1u }, { 512, 2, 512, 256, 2u }, { 64, 6, 64, 64, 2u }, { 64, -1, 64, 64, 2u },
        { 256, 2, 256, 256, 2u }, { 4096, 1, 4096, 256, 1u },
    };
    for (const auto& c : cases)
    {
        SaturationEngine engine;
        engine.prepare ({ 48000.0, c.blockSize, c.channels, 4 });
        EXPECT_TRUE (engine.isPrepared());
        EXPECT_EQ (engine.getMaxBlockSize(), c.expectedBlock) << c.blockSize;
        EXPECT_EQ (engine.getSubBlockSize(), c.expectedSubBlock) << c.blockSize;
        EXPECT_EQ (engine.getChannelCount(), c.expectedChannels) << c.channels;
    }
}

TEST (SaturationEngineInterface, ImpossibleSampleRatesPrepareAtTheDefaultRate)
{
    // Zero, negative, NaN and infinite rates all fall back to 48 kHz, with the same 78-sample
    // latency a real 48 kHz prepare gives. Processing still yields finite output.
    for (double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SaturationEngine engine;
        engine.prepare ({ rate, 64, 2, 4 });
        EXPECT_EQ (engine.getSampleRate(), 48000.0) << rate;
        EXPECT_EQ (engine.getTotalLatency(), 78) << rate;

        float left[64], right[64];
        std::fill (left, left + 64, 0.3f);
        std::fill (right, right + 64, -0.3f);
        float* channels[2] = { left, right };
        engine.process (channels, 2, 64);
        for (float s : left)
            ASSERT_TRUE (std::isfinite (s)) << rate;
    }
}

TEST (SaturationEngineInterface, SettingsHandedInBeforePrepareAreAppliedByIt)
{
    SaturationEngine engine;
    EngineSettings settings;
    settings.mode = static_cast<int32_t> (EngineMode::B);
    settings.drive = 73.0;
    engine.setSettings (settings);
    engine.prepare ({ 44100.0, 256, 2, 4 });
    EXPECT_EQ (engine.getActiveSettings().mode, settings.mode);
    EXPECT_EQ (engine.getActiveSettings().drive, 73.0);
}

TEST (SaturationEngineInterface, ResetBeforePrepareAndEmptyBlocksAreHarmless)
{
    SaturationEngine engine;
    engine.reset();
    EXPECT_FALSE (engine.isPrepared());

    // Processing before prepare leaves the samples as they are.
    float early[3] = { 0.5f, -0.25f, 1.0f };
    float* earlyChannels[1] = { early };
    engine.process (earlyChannels, 1, 3);
    EXPECT_EQ (early[0], 0.5f);
    EXPECT_EQ (early[2], 1.0f);

    engine.prepare ({ 48000.0, 64, 2, 4 });
    // A null channel list with no channels or samples, and a zero-length block, must both simply
    // return; SUCCEED marks reaching the end.
    engine.process (nullptr, 0, 0);
    float left[4] = {}, right[4] = {};
    float* channels[2] = { left, right };
    engine.process (channels, 2, 0);
    SUCCEED();
}

} // namespace karvelon
