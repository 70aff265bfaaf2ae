// The ranges that a training run keeps of its weights must hold of every
// weight after every update, and the test of exact double sums must accept
// exactly what its bounds allow.
#include "core/fast/kernels.h"
#include "core/fast/weight_range.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace bpnet::detail {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// With no value other than zero the least stays INFINITY and the greatest 0, so an empty array and
// one of zeros give the same extent. Signs are dropped: -0.5, 0.25 and -3 give 0.25 and 3.
TEST(Extent, IsTheLeastMagnitudeOtherThanZeroAndTheGreatest) {
    const struct {
        const char* name;
        std::vector<float> values;
        double least, greatest;
    } cases[] = {
        {"Mixed", {0.0f, -0.5f, 0.25f, -3.0f, 0.0f}, 0.25, 3.0},
        {"Subnormal", {1.0f, -0x1p-149f}, 0x1p-149, 1.0},
        {"OnlyZeros", {0.0f, -0.0f}, INFINITY, 0.0},
        {"None", {}, INFINITY, 0.0},
        {"Infinite", {-infinity, 2.0f}, 2.0, INFINITY},
        // Four at a time, then the rest: the least and the greatest in either part.
        {"LeastInTheRest", {3.0f, 0.0f, -2.0f, 5.0f, 0.0f, -0.0f, 7.0f, 0.5f, -0.125f}, 0.125, 7.0},
        {"GreatestInTheRest", {3.0f, 0.25f, -2.0f, 5.0f, 1.0f, -9.0f}, 0.25, 9.0},
        {"SubnormalInTheFours", {0.0f, 1.0f, -0x1p-140f, 2.0f, 0.0f}, 0x1p-140, 2.0},
        {"InfiniteInTheFours", {1.0f, infinity, -4.0f, 0.5f, 3.0f}, 0.5, INFINITY},
        {"EightZeros", {0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f}, INFINITY, 0.0},
    };
    // The inline loop, and the one four at a time for code of any processor.
    for (const auto measure : {extentOf, extentInFours}) {
        for (const auto& c : cases) {
            // For "None" the count is 0 and data() may be null, so a measure must not read the
            // first value before it looks at the count.
            const Extent extent = measure(c.values.data(), static_cast<int>(c.values.size()));
            EXPECT_EQ(extent.least, c.least) << c.name;
            EXPECT_EQ(extent.greatest, c.greatest) << c.name;
        }
        // The NaN comes before the infinity, so a greatest that is merely replaced by larger
        // values could end as INFINITY. Three values never fill a group of four; the five below
        // put the NaN inside one, with a value left over.
        const std::vector<float> withNaN = {1.0f, nan, infinity};
        EXPECT_TRUE(std::isnan(measure(withNaN.data(), 3).greatest));
        const std::vector<float> withNaNInTheFours = {1.0f, -nan, infinity, 2.0f, 0.5f};
        EXPECT_TRUE(std::isnan(measure(withNaNInTheFours.data(), 5).greatest));
    }
}

// Floats in [1, 2) lie 2^-23 apart and those in [0.5, 1) 2^-24, hence -23 for 1.999 and -24 for
// 0.75. Below FLT_MIN the spacing stops shrinking, so the exponent never falls under -149;
// INFINITY gets the 104 of FLT_MAX.
TEST(UnitExponent, IsThatOfTheLastPlaceOfFloatsOfTheLeastMagnitude) {
    const struct {
        double least;
        int exponent;
    } cases[] = {
        {1.0, -23},       {0.75, -24},      {1.999, -23},   {FLT_MIN, -149},
        {0x1p-130, -149}, {0x1p-300, -149}, {FLT_MAX, 104}, {INFINITY, 104},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unitExponentFrom(c.least), c.exponent) << c.least;
    }
}

TEST(SumsStayExactInDouble, AcceptsWhatTheBoundsAllow) {
    // A hundred sources of magnitude 4 times this weight sum to FLT_MAX / 2, the largest sum still
    // accepted; one percent more is refused.
    const double greatest = FLT_MAX / (2.0 * 100 * 4);
    const struct {
        const char* name;
        WeightRange weights;
        Extent source;
        int sourceCount;
        bool accepted;
    } cases[] = {
        {"Ordinary", {2.0, -40}, {1.0 / 255, 1.0}, 784, true},
        {"UnitsJustEnough", {1.0, -74}, {0x1p-52, 1.0}, 10, true},
        {"UnitsOneShort", {1.0, -75}, {0x1p-52, 1.0}, 10, false},
        {"SourcesAllZero", {1.0, -149}, {}, 10, true},
        {"GreatestSumAtTheLimit", {greatest, 0}, {1.0, 4.0}, 100, true},
        {"GreatestSumBeyond", {greatest * 1.01, 0}, {1.0, 4.0}, 100, false},
        {"WeightsUnknown", {}, {1.0, 1.0}, 10, false},
        {"SourceInfinite", {1.0, -40}, {1.0, INFINITY}, 10, false},
        {"SourceNaN", {1.0, -40}, {1.0, std::nan("")}, 10, false},
        {"TooManySources", {1.0, -40}, {1.0, 1.0}, (1 << 22) + 1, false},
    };
    // The two cases of units differ by a single power of two. A least source of 2^-52 has the unit
    // 2^-75, so weights in units of 2^-74 give products in units of 2^-149, the least float, while
    // 2^-75 gives 2^-150 and is refused.
    for (const auto& c : cases) {
        EXPECT_EQ(sumsStayExactInDouble(c.weights, c.source, c.sourceCount), c.accepted) << c.name;
    }
}

// The least weight, 2^-100, sets the unit: -100 - 23 = -123. The zero among the weights has no
// part in it.
TEST(WeightRangeOf, IsMeasuredAndUnknownForNonFiniteWeights) {
    std::vector<float> row = {0.5f, -0.25f, 0.0f, 0x1p-100f};
    const float* rows[] = {row.data()};
    const WeightRange measured = rangeOf(rows, 1, 4);
    EXPECT_EQ(measured.greatest, 0.5);
    EXPECT_EQ(measured.unitExponent, -123);
    EXPECT_TRUE(measured.ordinary());
    // The pointer in rows still refers to this vector's data, so each assignment is seen by the
    // next call of rangeOf.
    row[2] = -0.0f;
    EXPECT_FALSE(rangeOf(rows, 1, 4).ordinary());
    // Unlike an extent, whose greatest becomes NaN, a range reports INFINITY for a NaN weight too,
    // so one comparison finds every unknown range.
    for (const float special : {infinity, -infinity, nan}) {
        row[2] = special;
        EXPECT_EQ(rangeOf(rows, 1, 4).greatest, INFINITY) << special;
    }
}

// The first weight that the range does not allow, or "" if none.
std::string weightOutside(const std::vector<std::vector<float>>& storage,
                          const WeightRange& range) {
    for (std::size_t j = 0; j < storage.size(); ++j) {
        for (std::size_t k = 0; k < storage[j].size(); ++k) {
            const float w = storage[j][k];
            // A weight is a multiple of the unit exactly when this quotient is whole: with the
            // exponent -3, 0.375 gives 3 and passes, 0.3125 gives 2.5 and is reported. The scaling
            // is done in double, where even FLT_MAX over 2^-149 does not overflow.
            const double units = std::ldexp(double(w), -range.unitExponent);
            // -0 compares equal to 0 and passes the tests of magnitude and unit, so only its sign
            // bit gives it away.
            const bool negativeZero = w == 0 && std::signbit(w);
            // The comparison is negated rather than written with >, so that a NaN weight counts as
            // outside even when the greatest is INFINITY.
            if (!(std::fabs(w) <= range.greatest) || units != std::trunc(units) ||
                (negativeZero && !range.mayHoldNegativeZero)) {
                // The value is printed with six decimals, so a tiny weight reads 0.000000; the two
                // indices are what identifies it.
                return "weight " + std::to_string(j) + "," + std::to_string(k) + " = " +
                       std::to_string(w);
            }
        }
    }
    return "";
}

// A layer moved by the update again and again, with sources and error terms
// of every scale, zeros and subnormals among them: after every update each
// weight lies within the range followed so far.
class UpdatedLayer {
public:
    // Sources and error terms start at zero, so the first update has no previous step to carry on.
    // The fixed seed makes each run of the test draw the same values.
    UpdatedLayer(unsigned seed, int count, int width)
        : random(seed), count(count), width(width), storage(count, std::vector<float>(width)),
          source(width), previousSource(width), deltas(count), previousDeltas(count) {
        for (auto& row : storage) {
            for (float& w : row) {
                w = std::uniform_real_distribution<float>(-0.5f, 0.5f)(random);
            }
            // The rows point into storage, which must not be resized afterwards; a copied layer
            // would still point into the original's weights.
            rows.push_back(row.data());
        }
    }
    // One draw in eight is zero, one in eight is subnormal whatever the scale, and the rest spread
    // over the scale. Both random values are taken in every case, so the scale does not shift the
    // sequence.
    float draw(float scale) {
        const unsigned kind = random() % 8;
        const float ordinary = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
        return kind == 0 ? 0.0f : kind == 1 ? 0x1p-140f * ordinary : scale * ordinary;
    }
    // One update with values of the given scales; returns the range followed.
    WeightRange update(const WeightRange& before, float sourceScale, float deltaScale, float rate,
                       float inertia) {
        // The last values must be saved before new ones are drawn over them, since the momentum
        // term of this update is made from them.
        previousSource = source;
        previousDeltas = deltas;
        for (float& x : source) {
            x = draw(sourceScale);
        }
        for (float& d : deltas) {
            d = draw(deltaScale);
        }
        // The kernel gets a default range, not the one followed, so the prediction under test has
        // no influence on the weights it is checked against.
        portableKernels().updateLayer(rows.data(), count, source.data(), previousSource.data(),
                                      width, deltas.data(), previousDeltas.data(), rate, inertia,
                                      WeightRange());
        // The extents go in as deltas, source, previous deltas, previous source, another order
        // than the kernel's. All four have one type, so the compiler would not notice a swap.
        return rangeAfterUpdate(before, extentOf(deltas.data(), count),
                                extentOf(source.data(), width),
                                extentOf(previousDeltas.data(), count),
                                extentOf(previousSource.data(), width), rate, inertia);
    }
    std::mt19937 random;
    int count, width;
    std::vector<std::vector<float>> storage;
    std::vector<float*> rows;
    std::vector<float> source, previousSource, deltas, previousDeltas;
};

TEST(WeightRangeAfterUpdate, HoldsOfEveryWeightAfterEveryUpdate) {
    const struct {
        const char* name;
        float sourceScale, deltaScale, rate, inertia;
    } cases[] = {
        {"Ordinary", 1.0f, 0.5f, 0.1f, 0.1f},         {"TinySteps", 1.0f, 0x1p-100f, 0.5f, 0.9f},
        {"TinySources", 0x1p-120f, 0.5f, 1.0f, 0.5f}, {"NoInertia", 1.0f, 0.5f, 0.25f, 0.0f},
        {"LargeSteps", 1e10f, 1e10f, 1e5f, 0.5f},
    };
    for (const auto& c : cases) {
        UpdatedLayer layer(7, 6, 40);
        WeightRange range = rangeOf(layer.rows.data(), layer.count, layer.width);
        for (int step = 0; step < 200; ++step) {
            // Each range is derived from the one before and never measured again, so an error in
            // any update carries over into the later ones.
            range = layer.update(range, c.sourceScale, c.deltaScale, c.rate, c.inertia);
            ASSERT_EQ(weightOutside(layer.storage, range), "") << c.name << ", update " << step;
        }
        // This leaves out only LargeSteps. With NoInertia a step is at most 0.25 * 0.5 * 1 =
        // 0.125, or 25 over 200 updates, well below 100.
        if (c.deltaScale < 1) { // ordinary training keeps its range known
            EXPECT_LT(range.greatest, 100) << c.name;
        }
    }
}

// One weight of 0 moved by a single tiny term: the range's unit must follow it.
TEST(WeightRangeAfterUpdate, FollowsTheUnitOfEachTermAlone) {
    const float tiny = 0x1p-100f;
    const struct {
        const char* name;
        float source, previousSource, inertia;
    } cases[] = {
        {"GradientAlone", tiny, 0.0f, 0.5f},
        {"MomentumAlone", 0.0f, tiny, 0x1p-40f},
        {"Both", tiny, tiny, 0x1p-20f},
    };
    // Zero is a multiple of every unit, so the starting weight cannot hide a wrong one. The
    // gradient term is 2^-100; the momentum term is 2^-140 alone and 2^-120 in "Both".
    for (const auto& c : cases) {
        std::vector<std::vector<float>> storage = {{0.0f}};
        float* row = storage[0].data();
        const float one = 1.0f;
        const float* rows[] = {row};
        // Measured before the update, because rows refers to the very weight that the kernel
        // changes.
        const WeightRange before = rangeOf(rows, 1, 1);
        portableKernels().updateLayer(&row, 1, &c.source, &c.previousSource, 1, &one, &one, 1.0,
                                      c.inertia, WeightRange());
        // A weight still at 0 would fit any unit and the check below would prove nothing.
        ASSERT_NE(storage[0][0], 0.0f) << c.name;
        const Extent ones{1.0, 1.0};
        const WeightRange after = rangeAfterUpdate(before, ones, extentOf(&c.source, 1), ones,
                                                   extentOf(&c.previousSource, 1), 1.0, c.inertia);
        EXPECT_EQ(weightOutside(storage, after), "") << c.name;
    }
}

// A momentum term below half the least float rounds a weight of 0 to -0.
TEST(WeightRangeAfterUpdate, MayHoldNegativeZeroOnceMomentumIsFinerThanTheLeastFloat) {
    std::vector<std::vector<float>> storage = {{0.0f}};
    float* row = storage[0].data();
    // The momentum term is -2^-100 * 2^-60 = -2^-160, under the 2^-150 that is half the least
    // float. It must reach the sum unrounded: as a float it would already be -0, and 0 + -0 is +0.
    const float zero = 0.0f, previousSource = -0x1p-100f, one = 1.0f, inertia = 0x1p-60f;
    const float* rows[] = {row};
    const WeightRange before = rangeOf(rows, 1, 1);
    EXPECT_FALSE(before.mayHoldNegativeZero);
    portableKernels().updateLayer(&row, 1, &zero, &previousSource, 1, &one, &one, 1.0, inertia,
                                  WeightRange());
    ASSERT_TRUE(storage[0][0] == 0 && std::signbit(storage[0][0]));
    const Extent ones{1.0, 1.0};
    const WeightRange after = rangeAfterUpdate(before, ones, extentOf(&zero, 1), ones,
                                               extentOf(&previousSource, 1), 1.0, inertia);
    // An empty result here means that the range now allows negative zero, as weightOutside would
    // otherwise report this weight.
    EXPECT_EQ(weightOutside(storage, after), "");
}

// A greatest of INFINITY marks a range as unknown. The two calls before the table show that finite
// steps, and steps with zero extents, keep it known.
TEST(WeightRangeAfterUpdate, IsUnknownOnceAStepCanBeNonFinite) {
    UpdatedLayer layer(8, 2, 8);
    const WeightRange known = rangeOf(layer.rows.data(), 2, 8);
    const Extent one{1.0, 1.0}, zeros{};
    EXPECT_LT(rangeAfterUpdate(known, one, one, one, one, 0.5, 0.5).greatest, INFINITY);
    EXPECT_LT(rangeAfterUpdate(known, one, zeros, zeros, zeros, 0.5, 0.5).greatest, INFINITY);
    const Extent huge{1.0, FLT_MAX}, notANumber{1.0, std::nan("")};
    const struct {
        const char* name;
        Extent deltas, source, previousDeltas, previousSource;
        double rate, inertia;
    } cases[] = {
        {"GradientOverflows", huge, huge, one, one, 1.0, 0.5},
        {"PreviousGradientOverflowsWithoutInertia", one, one, huge, huge, 1.0, 0.0},
        {"SourceNaN", one, notANumber, one, one, 1.0, 0.5},
        {"ZeroRateTimesInfinity", {1.0, INFINITY}, one, one, one, 0.0, 0.5},
        {"InertiaNaN", one, one, one, one, 1.0, std::nan("")},
        {"RateInfinite", one, one, one, one, INFINITY, 0.5},
    };
    // FLT_MAX squared fits a double but not a float, so the product must be judged by the float's
    // limit. A factor of 0 does not help against infinity, since 0 times infinity is NaN: hence
    // the cases without inertia and with a zero rate.
    for (const auto& c : cases) {
        const WeightRange after = rangeAfterUpdate(known, c.deltas, c.source, c.previousDeltas,
                                                   c.previousSource, c.rate, c.inertia);
        EXPECT_EQ(after.greatest, INFINITY) << c.name;
    }
}

} // namespace
} // namespace bpnet::detail
