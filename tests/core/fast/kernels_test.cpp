// Every kernel path gives the portable path's bits, on ordinary values and on
// zeros of both signs, subnormals, huge values, infinities and NaN.
#include "core/fast/kernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace bpnet::detail {
namespace {

// NaN's sign and payload are left to the processor; every other value must
// match bit for bit.
bool sameValue(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class Values {
public:
    explicit Values(unsigned seed, bool special) : random(seed), special(special) {}
    float next() {
        const unsigned kind = random() % 16;
        const float ordinary = std::uniform_real_distribution<float>(-1.5f, 1.5f)(random);
        if (!special || kind > 8) {
            return kind < 3 ? 0.0f : kind < 6 ? 1.0f : ordinary;
        }
        switch (kind) {
        case 0:
            return -0.0f;
        case 1:
            return 1e-40f * ordinary; // subnormal
        case 2:
            return 3e38f * ordinary;
        case 3:
            return std::numeric_limits<float>::infinity();
        case 4:
            return -std::numeric_limits<float>::infinity();
        case 5:
            return std::numeric_limits<float>::quiet_NaN();
        default:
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

// Rows of weights; a copy has rows of its own, of the same values.
struct Layer {
    Layer(Values& values, int count, int width) {
        for (int j = 0; j < count; ++j) {
            storage.push_back(values.many(width));
        }
        pointAtStorage();
    }
    Layer(const Layer& other) : storage(other.storage) { pointAtStorage(); }
    void pointAtStorage() {
        for (auto& row : storage) {
            rows.push_back(row.data());
        }
    }
    std::vector<std::vector<float>> storage;
    std::vector<float*> rows;
};

// The forward copy of rows by source, as a training run keeps it.
struct Columns {
    Columns(const float* const* rows, int count, int width) {
        const int stride = (count + 15) / 16 * 16;
        storage.assign(std::size_t(stride) * width + 16, 0.0f);
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        const std::size_t skip = (64 - address % 64) % 64 / sizeof(float);
        layer = {storage.data() + skip, stride};
        copyToColumns(rows, count, width, layer);
    }
    float at(int j, int k) const { return layer.weights[std::size_t(k) * layer.stride + j]; }
    std::vector<float> storage;
    WeightColumns::Layer layer;
};

// A fast path, and whether the values include the special ones.
struct PathAndValues {
    const char* path;
    bool special;
};

void PrintTo(const PathAndValues& param, std::ostream* out) {
    *out << param.path << (param.special ? ", special values" : ", ordinary values");
}

class KernelPaths : public ::testing::TestWithParam<PathAndValues> {
protected:
    void SetUp() override {
        fast = kernelsNamed(GetParam().path);
        if (!fast) {
            GTEST_SKIP() << "this processor, its system or this build has no " << GetParam().path
                         << " kernels";
        }
    }
    bool special() const { return GetParam().special; }
    const Kernels* fast = nullptr;
    const Kernels& portable = portableKernels();
};

// Every 65,521st float bit pattern, with all exponents, both signs,
// infinities and NaN among them, and the gains that scale them. The tool
// bpnet-activation-sweep compares every float.
TEST_P(KernelPaths, ActivationsAgree) {
    const std::vector<float> gains =
        special() ? std::vector<float>{0.5f, 3.0f,  -1.0f,
                                       0.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}
                  : std::vector<float>{1.0f};
    // Arguments whose e^-x lies within 24 units in the last place of a double
    // from the middle between two floats, then arguments where the quick
    // exponential of single values would round the other way with a margin of
    // only 2^7 units around that middle.
    const std::vector<float> nearMiddle = {
        -0x1.112856p+6f, -0x1.060e1ep+6f, -0x1.97f0f6p+4f, -0x1.f12cdcp+3f, -0x1.bae196p+2f,
        -0x1.69a056p+1f, -0x1.62b666p+1f, -0x1.036492p+1f, -0x1.cce332p+0f, -0x1.b78498p-1f,
        -0x1.344e9cp-5f, -0x1.5ffc5cp-6f, -0x1.192e5cp-8f, -0x1.5069fep-6f, -0x1.56da94p-10f,
        -0x1.7b07acp-6f, -0x1.909324p-7f, -0x1.90bf98p-7f, -0x1.9ecffp-10f, -0x1.f077cep-7f,
        -0x1.f79a1p-11f, 0x1.5bcd0ap-10f, 0x1.5e75f2p-10f, 0x1.68596p-10f,  0x1.79dfbp-10f,
        0x1.acbbb4p-10f, 0x1.9a7404p-5f};
    std::vector<float> arguments = nearMiddle;
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65521) {
        const auto pattern = static_cast<std::uint32_t>(bits);
        float x;
        std::memcpy(&x, &pattern, sizeof x);
        arguments.push_back(x);
    }
    for (const float gain : gains) {
        for (float x : nearMiddle) { // alone, as the last value of a layer goes
            float expected = x, actual = x;
            portable.activations(gain, &expected, 1);
            fast->activations(gain, &actual, 1);
            ASSERT_TRUE(sameValue(actual, expected))
                << "gain " << gain << ", x " << x << ": " << actual << " for " << expected;
        }
        // Every length of layer up to 9 takes its own mix of vector and single steps.
        for (int count : {1, 2, 3, 4, 5, 6, 7, 9, static_cast<int>(arguments.size())}) {
            for (int first = 0; first + count <= static_cast<int>(arguments.size());
                 first += count * 1000 + 1) {
                std::vector<float> expected(arguments.begin() + first,
                                            arguments.begin() + first + count);
                std::vector<float> actual = expected;
                portable.activations(gain, expected.data(), count);
                fast->activations(gain, actual.data(), count);
                for (int i = 0; i < count; ++i) {
                    ASSERT_TRUE(sameValue(actual[i], expected[i]))
                        << "gain " << gain << ", x " << arguments[first + i] << ": " << actual[i]
                        << " for " << expected[i];
                }
            }
        }
    }
}

// Each also with the measured range of its weights, which lets the vector
// path round in double arithmetic where that is exact.
TEST_P(KernelPaths, NetInputsAgree) {
    Values values(1, special());
    // Layers of up to ten neurons are summed in pairs, larger ones in blocks of four.
    for (int count : {1, 2, 3, 4, 5, 7, 9, 10, 11, 13, 16, 17, 19, 25, 31, 40, 41}) {
        for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 16, 33, 70}) {
            const Layer layer(values, count, width);
            const std::vector<float> source = values.many(width);
            const WeightRange measured = rangeOf(layer.rows.data(), count, width);
            std::vector<float> expected(count);
            portable.netInputs(source.data(), width, layer.rows.data(), count, WeightRange(),
                               expected.data());
            for (const WeightRange& range : {WeightRange(), measured}) {
                std::vector<float> actual(count);
                fast->netInputs(source.data(), width, layer.rows.data(), count, range,
                                actual.data());
                for (int j = 0; j < count; ++j) {
                    const bool bothZero = actual[j] == 0 && expected[j] == 0; // of either sign
                    ASSERT_TRUE(bothZero || sameValue(actual[j], expected[j]))
                        << count << " neurons of " << width << ", neuron " << j << ": " << actual[j]
                        << " for " << expected[j];
                }
            }
        }
    }
}

// Many samples' sums, every step taken: the zeros' signs agree too. Sample
// counts around the vector paths' blocks (AVX2: 32 and 4 samples, AVX-512:
// 64 and 8), in rows of sums longer than the samples.
TEST_P(KernelPaths, NetInputsOfSamplesAgree) {
    Values values(7, special());
    for (const int samples : {0, 1, 3, 4, 5, 7, 8, 9, 31, 32, 33, 64, 70, 73, 127}) {
        for (const int width : {1, 2, 7, 22}) {
            const int count = 3, stride = samples + 5;
            const Layer layer(values, count, width);
            const std::vector<float> sources = values.many(width * stride);
            std::vector<float> expected(std::size_t(count) * stride, 9.0f), actual(expected);
            portable.netInputsOfSamples(sources.data(), width, layer.rows.data(), count, samples,
                                        stride, expected.data());
            fast->netInputsOfSamples(sources.data(), width, layer.rows.data(), count, samples,
                                     stride, actual.data());
            for (int j = 0; j < count; ++j) {
                for (int s = 0; s < stride; ++s) {
                    const std::size_t at = std::size_t(j) * stride + s;
                    ASSERT_TRUE(sameValue(actual[at], expected[at]))
                        << samples << " samples of " << width << " sources, neuron " << j
                        << ", sample " << s << ": " << actual[at] << " for " << expected[at];
                }
            }
        }
    }
}

// The net inputs from the forward copy: panels of every width, sources
// with zeros (which the copy's path leaves out), with the measured range of
// the weights (the copy is read where it shows them finite) and without it.
TEST_P(KernelPaths, NetInputsFromColumnsAgree) {
    if (!fast->netInputsFromColumns) {
        GTEST_SKIP() << fast->name << " keeps no forward copy";
    }
    Values values(10, special());
    for (int count : {1, 5, 8, 10, 16, 23, 48, 49, 128, 131, 260}) {
        for (int width : {1, 3, 8, 9, 33, 70}) {
            const Layer layer(values, count, width);
            const Columns columns(layer.rows.data(), count, width);
            std::vector<float> source = values.many(width);
            std::fill_n(source.begin(), width / 3, 0.0f); // a run of zeros, as in images
            const WeightRange measured = rangeOf(layer.rows.data(), count, width);
            std::vector<float> expected(count);
            portable.netInputs(source.data(), width, layer.rows.data(), count, WeightRange(),
                               expected.data());
            for (const WeightRange& range : {WeightRange(), measured}) {
                std::vector<float> actual(count);
                fast->netInputsFromColumns(source.data(), width, layer.rows.data(), columns.layer,
                                           count, range, actual.data());
                for (int j = 0; j < count; ++j) {
                    const bool bothZero = actual[j] == 0 && expected[j] == 0; // of either sign
                    ASSERT_TRUE(bothZero || sameValue(actual[j], expected[j]))
                        << count << " neurons of " << width << ", neuron " << j << ": " << actual[j]
                        << " for " << expected[j];
                }
            }
        }
    }
}

// A layer and its source, for sums at the ends of the float range.
struct LayerOfSums {
    std::vector<float> source;
    std::vector<std::vector<float>> storage;
    std::vector<const float*> rows;
    void pointAtStorage() {
        for (const auto& row : storage) {
            rows.push_back(row.data());
        }
    }
};

// Sources a * 2^-75 and weights b * 2^-74 (a, b of 24 bits, so that every
// product is a whole multiple of 2^-149), each pair followed by one that
// nearly cancels it: the weights' range admits rounding in double arithmetic.
LayerOfSums cancellingSums(std::mt19937& random, int count, int width) {
    std::uniform_int_distribution<int> mantissa(1 << 23, (1 << 24) - 1);
    LayerOfSums sums;
    sums.storage.resize(count);
    for (int k = 0; k < width; k += 2) {
        // The second source no greater, so that no weight is less than 2^-51.
        const int first = mantissa(random), second = mantissa(random);
        sums.source.push_back(std::ldexp(float(std::max(first, second)), -75));
        sums.source.push_back(std::ldexp(float(std::min(first, second)), -75));
    }
    for (auto& row : sums.storage) {
        for (int k = 0; k < width; k += 2) {
            const float b = std::ldexp(float(mantissa(random)), -74);
            row.push_back(random() % 2 ? b : -b);
            // The nearest weight that takes the product back out.
            const double back = double(sums.source[k]) * row[k] / sums.source[k + 1];
            row.push_back(float(-std::ldexp(std::nearbyint(std::ldexp(back, 74)), -74)));
        }
    }
    sums.pointAtStorage();
    return sums;
}

// Products of about 2^-150, which only the conversions round correctly.
LayerOfSums productsBelowTheFloats(std::mt19937& random, int count, int width) {
    std::uniform_int_distribution<int> mantissa(1 << 23, (1 << 24) - 1);
    LayerOfSums sums;
    sums.storage.resize(count);
    for (int k = 0; k < width; ++k) {
        sums.source.push_back(std::ldexp(float(mantissa(random)), -83));
    }
    for (auto& row : sums.storage) {
        for (int k = 0; k < width; ++k) {
            const int units = static_cast<int>(random() % 31) - 15;
            row.push_back(std::ldexp(float(units), -90));
        }
    }
    sums.pointAtStorage();
    return sums;
}

// The fast path's sums, given the measured range of the weights, against the
// portable path's; returns the portable ones.
std::vector<float> expectSameSums(const Kernels& portable, const Kernels& fast,
                                  const LayerOfSums& layer, bool admitted, const char* name) {
    const int count = static_cast<int>(layer.rows.size());
    const int width = static_cast<int>(layer.source.size());
    const WeightRange measured = rangeOf(layer.rows.data(), count, width);
    const Extent sources = extentOf(layer.source.data(), width);
    EXPECT_EQ(sumsStayExactInDouble(measured, sources, width), admitted) << name;
    std::vector<float> expected(count), actual(count);
    portable.netInputs(layer.source.data(), width, layer.rows.data(), count, WeightRange(),
                       expected.data());
    fast.netInputs(layer.source.data(), width, layer.rows.data(), count, measured, actual.data());
    for (int j = 0; j < count; ++j) {
        EXPECT_TRUE(sameValue(actual[j], expected[j]))
            << name << ", neuron " << j << ": " << actual[j] << " for " << expected[j];
    }
    if (fast.netInputsFromColumns) {
        const Columns columns(layer.rows.data(), count, width);
        fast.netInputsFromColumns(layer.source.data(), width, layer.rows.data(), columns.layer,
                                  count, measured, actual.data());
        for (int j = 0; j < count; ++j) {
            EXPECT_TRUE(sameValue(actual[j], expected[j]))
                << name << ", from the forward copy, neuron " << j << ": " << actual[j] << " for "
                << expected[j];
        }
    }
    return expected;
}

TEST_P(KernelPaths, NetInputsAgreeWhereSumsFallBelowTheNormalFloats) {
    std::mt19937 random(special() ? 6 : 5);
    const struct {
        const char* name;
        LayerOfSums layer;
        bool admitted;
    } cases[] = {
        {"Cancelling", cancellingSums(random, 16, 64), true},
        {"ProductsBelowTheFloats", productsBelowTheFloats(random, 16, 64), false},
    };
    for (const auto& c : cases) {
        const std::vector<float> sums =
            expectSameSums(portable, *fast, c.layer, c.admitted, c.name);
        EXPECT_TRUE(std::any_of(sums.begin(), sums.end(), [](float sum) {
            return std::fabs(sum) < FLT_MIN;
        })) << c.name;
    }
}

// Partial sums beyond the greatest float are infinite, even where later
// steps would bring them back: the range must send such sums to the
// conversions, and so must the sums that follow their own magnitudes. Eight
// neurons are summed in pairs, sixteen in blocks of four.
TEST_P(KernelPaths, NetInputsAgreeWhereSumsPassTheGreatestFloat) {
    for (const int count : {8, 16}) {
        LayerOfSums layer;
        const int width = 32;
        layer.source.assign(width, special() ? -1.0f : 1.0f);
        for (int j = 0; j < count; ++j) {
            // Each four steps go past the greatest float and back to about 0.
            const float steps[] = {2e38f, 2e38f, -3e38f, -1e38f + j * 1e36f};
            layer.storage.emplace_back();
            for (int k = 0; k < width; ++k) {
                layer.storage.back().push_back(steps[k % 4]);
            }
        }
        layer.pointAtStorage();
        const std::vector<float> sums =
            expectSameSums(portable, *fast, layer, false, "PastTheGreatest");
        EXPECT_TRUE(std::isinf(sums[0])) << count << " neurons";
    }
}

TEST_P(KernelPaths, BackSumsAgree) {
    Values values(2, special());
    for (int count = 1; count <= 41; count += 2) {
        for (int deltaCount : {1, 2, 3, 5, 10, 17}) {
            const Layer above(values, deltaCount, count);
            const std::vector<float> deltas = values.many(deltaCount);
            std::vector<float> expected(count), actual(count);
            portable.backSums(deltas.data(), deltaCount, above.rows.data(), count, expected.data());
            fast->backSums(deltas.data(), deltaCount, above.rows.data(), count, actual.data());
            for (int j = 0; j < count; ++j) {
                ASSERT_TRUE(sameValue(actual[j], expected[j]))
                    << count << " neurons, " << deltaCount << " above, neuron " << j;
            }
        }
    }
}

// Each layer is updated by the portable path, by the fast path, and by the
// fast path given the measured range of the weights.
void expectSameUpdates(const Kernels& portable, const Kernels& fast, const Layer& layer,
                       const std::vector<float>& source, const std::vector<float>& previous,
                       const std::vector<float>& deltas, const std::vector<float>& previousDeltas,
                       double rate, double inertia) {
    const int count = static_cast<int>(layer.rows.size());
    const int width = static_cast<int>(source.size());
    const WeightRange measured = rangeOf(layer.rows.data(), count, width);
    Layer expected = layer;
    portable.updateLayer(expected.rows.data(), count, source.data(), previous.data(), width,
                         deltas.data(), previousDeltas.data(), rate, inertia, WeightRange());
    for (const WeightRange& range : {WeightRange(), measured}) {
        Layer actual = layer;
        fast.updateLayer(actual.rows.data(), count, source.data(), previous.data(), width,
                         deltas.data(), previousDeltas.data(), rate, inertia, range);
        for (int j = 0; j < count; ++j) {
            for (int k = 0; k < width; ++k) {
                ASSERT_TRUE(sameValue(actual.storage[j][k], expected.storage[j][k]))
                    << count << " rows of " << width << ", weight " << j << "," << k << ": "
                    << actual.storage[j][k] << " for " << expected.storage[j][k]
                    << (range.greatest < INFINITY ? ", measured range" : "");
            }
        }
        if (!fast.updateLayerAndColumns) {
            continue;
        }
        // The rows and their forward copy, moved together.
        Layer rows = layer;
        Columns columns(rows.rows.data(), count, width);
        fast.updateLayerAndColumns(rows.rows.data(), columns.layer, count, source.data(),
                                   previous.data(), width, deltas.data(), previousDeltas.data(),
                                   rate, inertia, range);
        for (int j = 0; j < count; ++j) {
            for (int k = 0; k < width; ++k) {
                ASSERT_TRUE(sameValue(rows.storage[j][k], expected.storage[j][k]) &&
                            sameValue(columns.at(j, k), expected.storage[j][k]))
                    << count << " rows of " << width << " with their copy, weight " << j << "," << k
                    << ": " << rows.storage[j][k] << " and " << columns.at(j, k) << " for "
                    << expected.storage[j][k]
                    << (range.greatest < INFINITY ? ", measured range" : "");
            }
        }
    }
}

TEST_P(KernelPaths, UpdatesAgree) {
    Values values(3, special());
    // Short rows are moved in groups of eight rows.
    for (int count : {1, 2, 3, 5, 8, 13}) {
        for (int width = 1; width <= 70; width += width < 12 ? 1 : 7) {
            for (int trial = 0; trial < 4; ++trial) {
                const Layer layer(values, count, width);
                const std::vector<float> source = values.many(width);
                const std::vector<float> previous = values.many(width);
                const std::vector<float> deltas = values.many(count);
                const std::vector<float> previousDeltas = values.many(count);
                const double rate = values.next();
                const double inertia = trial % 2 ? 0.0 : double(values.next());
                expectSameUpdates(portable, *fast, layer, source, previous, deltas, previousDeltas,
                                  rate, inertia);
            }
        }
    }
}

// The update of rows with their forward copy takes panels of up to 128
// neurons and tiles of eight sources: every count and width around those.
TEST_P(KernelPaths, UpdatesOfWideLayersWithTheirCopyAgree) {
    Values values(11, special());
    for (int count : {9, 16, 17, 127, 130}) {
        for (int width : {7, 8, 9, 24, 61}) {
            const Layer layer(values, count, width);
            std::vector<float> source = values.many(width);
            std::vector<float> previous = values.many(width);
            for (int k = 0; k < width; k += 16) { // zeros now and before, in runs
                std::fill_n(source.begin() + k, std::min(8, width - k), 0.0f);
                std::fill_n(previous.begin() + k, std::min(6, width - k), 0.0f);
            }
            const std::vector<float> deltas = values.many(count);
            const std::vector<float> previousDeltas = values.many(count);
            expectSameUpdates(portable, *fast, layer, source, previous, deltas, previousDeltas,
                              0.25, 0.5);
        }
    }
}

// Wide layers take the sources in chunks, and sort their groups of four by
// the zeros and ones that they hold.
TEST_P(KernelPaths, WideUpdatesAgree) {
    Values values(4, special());
    const int width = 800;
    for (int trial = 0; trial < 3; ++trial) {
        const Layer layer(values, 3, width);
        std::vector<float> source = values.many(width);
        std::vector<float> previous = values.many(width);
        for (int k = 0; k < width; k += 8) { // runs of zeros, as in images
            std::fill_n(source.begin() + k, 4, 0.0f);
            std::fill_n(previous.begin() + k + trial, 4, trial == 2 ? -0.0f : 0.0f);
        }
        const std::vector<float> deltas = values.many(3);
        expectSameUpdates(portable, *fast, layer, source, previous, deltas, deltas, 0.25, 0.5);
    }
}

// Weights of -0 where the sources are 0 now and before: the steps of 0 turn
// them into +0 where the error terms are positive, so the vector path must
// not leave them out, whether it knows the weights' range or not.
TEST_P(KernelPaths, WideUpdatesTurnNegativeZeroWeights) {
    Values values(9, false);
    const int width = 800;
    Layer layer(values, 3, width);
    std::vector<float> source = values.many(width);
    std::vector<float> previous = values.many(width);
    for (int k = 0; k < width; k += 8) {
        std::fill_n(source.begin() + k, 4, 0.0f);
        std::fill_n(previous.begin() + k, 4, 0.0f);
        for (auto& row : layer.storage) {
            row[k + 1] = -0.0f;
        }
    }
    const float sign = special() ? -1.0f : 1.0f;
    const std::vector<float> deltas = {0.5f * sign, 0.25f * sign, 0.75f};
    expectSameUpdates(portable, *fast, layer, source, previous, deltas, deltas, 0.25, 0.5);
}

// One row of weights `start` moved by rate 1 times `delta` times each source,
// with no momentum: every weight becomes fl(start + fl(delta * source)) on
// both paths. Returns the fast path's weights.
std::vector<float> expectSameSteps(const Kernels& portable, const Kernels& fast, float delta,
                                   const std::vector<float>& source, float start = 0) {
    const int width = static_cast<int>(source.size());
    std::vector<float> expected(width, start), actual;
    float* expectedRow = expected.data();
    const float none = 0;
    const WeightRange measured = rangeOf(&expectedRow, 1, width);
    portable.updateLayer(&expectedRow, 1, source.data(), source.data(), width, &delta, &none, 1.0,
                         0.0, WeightRange());
    for (const WeightRange& range : {WeightRange(), measured}) {
        actual.assign(width, start);
        float* actualRow = actual.data();
        fast.updateLayer(&actualRow, 1, source.data(), source.data(), width, &delta, &none, 1.0,
                         0.0, range);
        for (int k = 0; k < width; ++k) {
            EXPECT_TRUE(sameValue(actual[k], expected[k]))
                << "delta " << delta << ", source " << source[k] << ": " << actual[k] << " for "
                << expected[k] << (range.greatest < INFINITY ? ", measured range" : "");
        }
        if (!fast.updateLayerAndColumns) {
            continue;
        }
        std::vector<float> withCopy(width, start);
        float* row = withCopy.data();
        Columns columns(&row, 1, width);
        fast.updateLayerAndColumns(&row, columns.layer, 1, source.data(), source.data(), width,
                                   &delta, &none, 1.0, 0.0, range);
        for (int k = 0; k < width; ++k) {
            EXPECT_TRUE(sameValue(withCopy[k], expected[k]) &&
                        sameValue(columns.at(0, k), expected[k]))
                << "delta " << delta << ", source " << source[k]
                << ", with the copy: " << withCopy[k] << " and " << columns.at(0, k) << " for "
                << expected[k] << (range.greatest < INFINITY ? ", measured range" : "");
        }
    }
    return actual;
}

// 3 times an odd integer of 24 bits below 2^25 / 3 has 25 bits: it lies
// exactly between two floats, and must round to the even one.
TEST_P(KernelPaths, UpdatesRoundTiesToEven) {
    const float scale = special() ? 0x1p-100f : 1.0f;
    std::vector<float> source = {8388611 * scale, 8388613 * scale, -8388611 * scale,
                                 -8388613 * scale};
    const std::vector<float> ties = expectSameSteps(portable, *fast, 3.0f, source);
    EXPECT_EQ(ties, (std::vector<float>{25165832 * scale, 25165840 * scale, -25165832 * scale,
                                        -25165840 * scale}));
    for (int m = (1 << 23) + 1; m < (1 << 25) / 3; m += 2 * 97) {
        source.push_back(static_cast<float>(m) * scale);
        source.push_back(-static_cast<float>(m + 2) * scale);
    }
    for (const float delta : {3.0f, -3.0f, 0x1.8p-20f, 0x1.8p+20f}) {
        expectSameSteps(portable, *fast, delta, source);
    }
}

// Steps whose products fall just below the least normal float, or just above
// the greatest float, in a chunk with ordinary ones.
TEST_P(KernelPaths, UpdatesAtTheEndsOfTheFloatRange) {
    const float least = std::numeric_limits<float>::min();
    const float greatest = std::numeric_limits<float>::max();
    const float end = special() ? greatest : least;
    std::vector<float> source = {0.5f, 0.75f, 1.0f, 1.5f, std::nextafter(least, 0.0f)};
    for (int i = 0; i < 12; ++i) {
        const float sign = i % 2 ? 1.0f : -1.0f;
        source.push_back(sign * (special() ? end * (1 - i * 0x1p-24f) : end * (1 + i * 0x1p-23f)));
    }
    for (const float delta : {1.0f, 0.999999f, 1.000001f, 0.5f, 2.0f, 0.0f}) {
        for (const float start : {0.0f, -end, end}) {
            expectSameSteps(portable, *fast, delta, source, start);
        }
    }
}

// Zero steps keep their sign, which decides the sign of a weight of -0.
TEST_P(KernelPaths, UpdatesKeepTheSignOfZeroSteps) {
    const std::vector<float> source = {0.0f, -0.0f, 0.5f, -0.25f, -0.0f, 0.0f, 0.75f, -0.0f};
    for (const float delta : {1.0f, -1.0f, 0.0f, -0.0f}) {
        expectSameSteps(portable, *fast, delta, source, special() ? -0.0f : 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, KernelPaths,
    ::testing::Values(PathAndValues{"avx2", false}, PathAndValues{"avx2", true},
                      PathAndValues{"avx512", false}, PathAndValues{"avx512", true}),
    [](const auto& info) {
        return std::string(info.param.path) + (info.param.special ? "Special" : "Ordinary");
    });

} // namespace
} // namespace bpnet::detail
