/*
 * Tests LinearRamp. snapTo sets the value, retarget(target, n) plans n equal steps from the
 * current value, and each advance returns the value after its step. The public fields remaining,
 * step and current are read directly.
 */
#include "engine/LinearRamp.h"

#include <gtest/gtest.h>

namespace karvelon
{

TEST (LinearRamp, ReachesTheTargetExactlyOnTheLastStep)
{
    LinearRamp ramp;
    ramp.snapTo (1.0);
    ramp.retarget (0.0, 720);
    // The first advance already returns the stepped value, 1 - 1/720, not the starting 1.0.
    EXPECT_DOUBLE_EQ (ramp.advance(), 1.0 - 1.0 / 720.0);
    for (int i = 2; i < 720; ++i)
        ramp.advance();
    // The last step lands exactly on 0.0, with no leftover from summed steps, and later calls hold
    // it.
    EXPECT_EQ (ramp.advance(), 0.0);
    EXPECT_EQ (ramp.advance(), 0.0);
}

TEST (LinearRamp, ANewTargetRestartsAFullRampFromTheCurrentValue)
{
    LinearRamp ramp;
    ramp.snapTo (0.0);
    ramp.retarget (1.0, 100);
    for (int i = 0; i < 50; ++i)
        ramp.advance();
    ramp.retarget (0.0, 100);
    EXPECT_EQ (ramp.remaining, 100);
    // Halfway through the ramp, at 0.5, the new ramp spreads the remaining 0.5 over a full 100
    // steps.
    EXPECT_DOUBLE_EQ (ramp.step, -0.5 / 100.0);
    EXPECT_DOUBLE_EQ (ramp.current, 0.5);
}

TEST (LinearRamp, TinyChangesAndZeroLengthsBehave)
{
    LinearRamp ramp;
    ramp.snapTo (0.25);
    ramp.retarget (0.25 + 1e-13, 100);
    EXPECT_EQ (ramp.remaining, 0) << "a change of 1e-12 or less starts nothing";

    ramp.retarget (0.75, 0);
    EXPECT_EQ (ramp.remaining, 1) << "a ramp takes at least one sample";
    EXPECT_EQ (ramp.advance(), 0.75);
}

} // namespace karvelon
