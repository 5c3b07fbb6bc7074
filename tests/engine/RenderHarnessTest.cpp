#include "../support/RenderHarness.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;

    // A script whose steps go back in time would skip them without a word
    // (nothing renders up to a sample already passed), so it fails instead;
    // two steps at the same sample are two changes at one moment.
    TEST (RenderHarness, AStepThatGoesBackInTimeFailsTheScript)
    {
        struct Case
        {
            std::vector<int64_t> steps;
            bool throws;
        };

        const Case cases[] = {
            { { 1000, 1000, 3000 }, false },
            { { 1000, 3000, 2000 }, true },
        };

        for (const auto& c : cases)
        {
            RenderHarness h;
            std::vector<RenderHarness::Step> steps;
            for (const auto until : c.steps)
                steps.push_back ({ until, {} });

            std::vector<uint32_t> bits;
            const auto render = [&] { h.renderSteps (steps, RenderHarness::silence(), RenderHarness::blocksOf (512), bits); };

            if (c.throws)
                EXPECT_THROW (render(), std::invalid_argument);
            else
                EXPECT_NO_THROW (render());

            EXPECT_EQ (h.position(), 3000);
        }
    }
} // namespace
} // namespace ovrex
