// Every kernel path gives the scalar path's bits, on ordinary values and on
// zeros of both signs, subnormals, huge values, infinities and NaN.
#include "kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace bpnet::detail {
namespace {

// NaN's sign and payload are left to the processor; every other value must
// match bit for bit.
bool sameValue(float a, float b) {
    // If just one side is NaN the values differ, so one path yielding NaN where the other yields a
    // number still fails.
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    // Comparing bytes tells 0.0f from -0.0f, which == would treat as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A seeded source of test floats. In ordinary mode 3 kinds of 16 give exactly 0, 3 give exactly 1
// and the rest a uniform value; in special mode kinds 0 to 8 give edge values instead. Results
// depend on the order of calls, so adding a call shifts the values that follow it.
class Values {
public:
    explicit Values(unsigned seed, bool special) : random(seed), special(special) {}
    float next() {
        const unsigned kind = random() % 16;
        // Drawn even when the kind does not use it, so the generator advances alike in both modes.
        const float ordinary = std::uniform_real_distribution<float>(-1.5f, 1.5f)(random);
        // In special mode only kinds above 8 get here, so the tests for 0 and 1 apply to ordinary
        // mode alone.
        if (!special || kind > 8) {
            return kind < 3 ? 0.0f : kind < 6 ? 1.0f : ordinary;
        }
        switch (kind) {
        case 0:
            return -0.0f;
        case 1:
            return 1e-40f * ordinary; // subnormal
        case 2:
            // A factor beyond about 1.13 takes this past the largest float, so some of these
            // values are infinities already.
            return 3e38f * ordinary;
        case 3:
            return std::numeric_limits<float>::infinity();
        case 4:
            return -std::numeric_limits<float>::infinity();
        case 5:
            return std::numeric_limits<float>::quiet_NaN();
        default:
            // Kinds 6 to 8. The product of two such values, near 1e-60, underflows to zero in
            // float but survives in double, which exposes a path that multiplies in the wrong
            // precision.
            return 1e-30f * ordinary;
        }
    }
    std::vector<float> many(int count) {
        std::vector<float> values(count);
        for (float& v : values) {
            v = next();
        }
        return values;
    }

private:
    std::mt19937 random;
    bool special;
};

// A weight matrix in the form the kernels take, a table of row pointers. The rows point into
// storage, so a copied Layer still has the pointers of its source; whoever copies one must set
// them again before writing through it.
struct Layer {
    Layer(Values& values, int count, int width) {
        for (int j = 0; j < count; ++j) {
            storage.push_back(values.many(width));
        }
        for (auto& row : storage) {
            rows.push_back(row.data());
        }
    }
    std::vector<std::vector<float>> storage;
    std::vector<float*> rows;
};

// Runs both kernel tables on the same input, with the scalar one as the reference. The parameter
// chooses ordinary (false) or special (true) values.
class KernelPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        fast = avx2Kernels();
        // A skip in SetUp keeps the test body from running, so the tests can use fast without a
        // null check.
        if (!fast) {
            GTEST_SKIP() << "this processor has only the scalar kernels";
        }
    }
    const Kernels* fast = nullptr;
    const Kernels& scalar = scalarKernels();
};

TEST_P(KernelPaths, NetInputsAgree) {
    Values values(1, GetParam());
    // Counts and widths run on both sides of 4 and 8, the number of doubles and floats in an AVX2
    // register, so full groups and leftovers are both reached.
    for (int count = 1; count <= 41; count += 3) {
        for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 16, 33, 70}) {
            const Layer layer(values, count, width);
            const std::vector<float> source = values.many(width);
            std::vector<float> expected(count), actual(count);
            scalar.netInputs(source.data(), width, layer.rows.data(), count, expected.data());
            fast->netInputs(source.data(), width, layer.rows.data(), count, actual.data());
            for (int j = 0; j < count; ++j) {
                // Net inputs may differ in the sign of a zero. This is the one kernel with that
                // allowance; back sums and updates must match it too.
                const bool bothZero = actual[j] == 0 && expected[j] == 0; // of either sign
                ASSERT_TRUE(bothZero || sameValue(actual[j], expected[j]))
                    << count << " neurons of " << width << ", neuron " << j << ": " << actual[j]
                    << " for " << expected[j];
            }
        }
    }
}

// Here count is the length of a row and deltaCount the number of rows: each result sums, over the
// neurons above, a delta times the weight leading back to one neuron.
TEST_P(KernelPaths, BackSumsAgree) {
    Values values(2, GetParam());
    for (int count = 1; count <= 41; count += 2) {
        for (int deltaCount : {1, 2, 3, 5, 10, 17}) {
            const Layer above(values, deltaCount, count);
            const std::vector<float> deltas = values.many(deltaCount);
            std::vector<float> expected(count), actual(count);
            scalar.backSums(deltas.data(), deltaCount, above.rows.data(), count, expected.data());
            fast->backSums(deltas.data(), deltaCount, above.rows.data(), count, actual.data());
            for (int j = 0; j < count; ++j) {
                ASSERT_TRUE(sameValue(actual[j], expected[j]))
                    << count << " neurons, " << deltaCount << " above, neuron " << j;
            }
        }
    }
}

TEST_P(KernelPaths, UpdatesAgree) {
    Values values(3, GetParam());
    for (int count : {1, 2, 3, 5, 8}) {
        // Widths go 1 to 12 one by one, then 19, 26 and so on to 68, so small remainders are
        // covered closely and larger ones by sample.
        for (int width = 1; width <= 70; width += width < 12 ? 1 : 7) {
            for (int trial = 0; trial < 4; ++trial) {
                Layer expected(values, count, width);
                // updateLayer changes weights in place, so both paths need equal but separate
                // matrices. Without the new row pointers below, both would write to the storage of
                // expected.
                Layer actual = expected;
                for (int j = 0; j < count; ++j) {
                    actual.rows[j] = actual.storage[j].data();
                }
                const std::vector<float> source = values.many(width);
                const std::vector<float> previous = values.many(width);
                const std::vector<float> deltas = values.many(count);
                const std::vector<float> previousDeltas = values.many(count);
                const double rate = values.next();
                // Odd trials have no momentum. Zero inertia is not the same as no momentum term
                // when a previous value is infinite, since 0 * infinity is NaN, so the paths have
                // to agree on whether they compute it.
                const double inertia = trial % 2 ? 0.0 : double(values.next());
                scalar.updateLayer(expected.rows.data(), count, source.data(), previous.data(),
                                   width, deltas.data(), previousDeltas.data(), rate, inertia);
                fast->updateLayer(actual.rows.data(), count, source.data(), previous.data(), width,
                                  deltas.data(), previousDeltas.data(), rate, inertia);
                for (int j = 0; j < count; ++j) {
                    for (int k = 0; k < width; ++k) {
                        ASSERT_TRUE(sameValue(actual.storage[j][k], expected.storage[j][k]))
                            << count << " rows of " << width << ", weight " << j << "," << k << ": "
                            << actual.storage[j][k] << " for " << expected.storage[j][k];
                    }
                }
            }
        }
    }
}

// Wide layers take the sources in chunks.
TEST_P(KernelPaths, WideUpdatesAgree) {
    // The same deltas serve as current and previous terms. A width of 800 is far above the 70 of
    // the test before, so results must also agree where one chunk ends and the next begins.
    Values values(4, GetParam());
    const int width = 800;
    Layer expected(values, 3, width);
    Layer actual = expected;
    for (int j = 0; j < 3; ++j) {
        actual.rows[j] = actual.storage[j].data();
    }
    const std::vector<float> source = values.many(width);
    const std::vector<float> previous = values.many(width);
    const std::vector<float> deltas = values.many(3);
    scalar.updateLayer(expected.rows.data(), 3, source.data(), previous.data(), width,
                       deltas.data(), deltas.data(), 0.25, 0.5);
    fast->updateLayer(actual.rows.data(), 3, source.data(), previous.data(), width, deltas.data(),
                      deltas.data(), 0.25, 0.5);
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < width; ++k) {
            ASSERT_TRUE(sameValue(actual.storage[j][k], expected.storage[j][k])) << j << "," << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Values, KernelPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Special" : "Ordinary"; });

} // namespace
} // namespace bpnet::detail
