#include "engine/frame/DelayLine512.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{
// A block through process must give what the sample loop gives, whatever the delay (limits
// included), the block length, where the ring stands and whether the output is the input itself;
// and both lines must be left in the same state, which the following blocks show.
TEST (DelayLine512, ABlockGivesWhatTheSampleLoopGives)
{
    const int32_t delays[] = { -3, 0, 1, 5, 63, 64, 78, 127, 128, 200, 384, 385, 511, 600 };
    const int32_t lengths[] = { 1, 3, 64, 128, 129, 300, 512, 700 };
    std::mt19937 random (11);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (bool inPlace : { false, true })
        for (int32_t delay : delays)
            for (int32_t length : lengths)
            {
                DelayLine512 blockwise, samplewise;
                // Uneven blocks walk the write position round the whole ring and across its end.
                for (int32_t block = 0; block < 9; ++block)
                {
                    const int32_t n = block % 3 == 2 ? length / 2 + 1 : length;
                    std::vector<float> in (static_cast<size_t> (n)), expected (in.size()), out (in.size());
                    for (auto& x : in)
                        x = sample (random);
                    for (size_t i = 0; i < in.size(); ++i)
                        expected[i] = samplewise.pushAndRead (in[i], delay);

                    if (inPlace)
                    {
                        out = in;
                        blockwise.process (out.data(), out.data(), n, delay);
                    }
                    else
                        blockwise.process (in.data(), out.data(), n, delay);

                    ASSERT_EQ (out, expected) << "delay " << delay << " length " << n << " block " << block
                                              << (inPlace ? " in place" : "");
                    ASSERT_EQ (blockwise.writePos, samplewise.writePos);
                }
            }
}

TEST (DelayLine512, AnEmptyBlockChangesNothing)
{
    DelayLine512 line;
    float x[3] = { 0.5f, -0.25f, 0.125f };
    line.process (x, x, 3, 2);
    const auto before = line;
    line.process (nullptr, nullptr, 0, 2);
    line.process (nullptr, nullptr, -4, 2);
    EXPECT_EQ (line.writePos, before.writePos);
    EXPECT_EQ (line.values, before.values);
}
} // namespace
} // namespace karvelon
