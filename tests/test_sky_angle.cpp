// Tests of the angles between two directions in the sky.
#include "base/sky_angle.h"

#include <gtest/gtest.h>
#include <math.h>

TEST(SkyAngle, TheTrueAndTheFoldedAngleOfDirectionPairs)
{
    struct {
        const char *name;
        double az1, el1, az2, el2;
        double true_deg, folded_deg;
    } cases[] = {
        {"the same direction", 123.0, 45.0, 123.0, 45.0, 0.0, 0.0},
        {"the zenith from any azimuth", 10.0, 90.0, 250.0, 90.0, 0.0, 0.0},
        {"the horizon and the zenith", 40.0, 0.0, 300.0, 90.0, 90.0, 90.0},
        {"across north on the horizon", 359.0, 0.0, 1.0, 0.0, 2.0, 2.0},
        {"opposite on the horizon: the beam has no back", 0.0, 0.0, 180.0, 0.0, 180.0, 0.0},
        {"nearly opposite", 0.0, 10.0, 180.0, 0.0, 170.0, 10.0},
        {"one degree of elevation", 200.0, 30.0, 200.0, 31.0, 1.0, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(sky_angle_deg(c.az1, c.el1, c.az2, c.el2), c.true_deg, 1e-6);
        EXPECT_NEAR(cos(c.true_deg * M_PI / 180.0), sky_angle_cos(c.az1, c.el1, c.az2, c.el2), 1e-12);
        // The pass geometry's short pi moves its angles by well under 1e-5 degrees.
        double folded = sky_folded_angle_deg(sky_direction_of(c.az1, c.el1), sky_direction_of(c.az2, c.el2));
        EXPECT_NEAR(folded, c.folded_deg, 1e-4);
    }
}

TEST(SkyAngle, RoundingBeyondOneNeverMakesANumberThatIsNone)
{
    // Products of cosines a hair above 1 or below -1 are held inside acos's range.
    for (double el = -90.0; el <= 90.0; el += 0.5) {
        EXPECT_FALSE(isnan(sky_angle_deg(77.7, el, 77.7, el))) << el;
        EXPECT_FALSE(isnan(sky_angle_deg(0.0, el, 180.0, -el))) << el;
        sky_direction d = sky_direction_of(77.7, el);
        EXPECT_NEAR(sky_folded_angle_deg(d, d), 0.0, 1e-5) << el;
    }
}
