// The shortest float texts (app/bpnet/reports/fast/shortest_float.h): a
// table of texts that show each rule, and std::to_chars, which defines
// them, on the floats around every power of two and of ten and on bit
// patterns drawn at random. bpnet-float-text-sweep compares every float.
#include "reports/fast/shortest_float.h"
#include "support/float_bits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace bpnet::cli::fast {
namespace {

using testing::bitsOf;
using testing::floatOfBits;

std::string shortest(float value) {
    char text[floatTextRoom];
    return std::string(text, static_cast<std::size_t>(writeShortest(text, value)));
}

std::string toChars(float value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(ShortestFloatText, IsTheTextThatEachRuleGives) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
        {1.0f, "1"},
        {-0x1.6b5c6ep-1f, "-0.70968956"}, // an answer of predict, eight digits
        {0x1.99999ap-4f, "0.1"},          // the fewest digits, not the exact 0.100000001...
        {0x1.999996p-4f, "0.09999999"},
        {0x1.9p+3f, "12.5"},
        {0x1.2d687ep+20f, "1234567.9"},
        {0x1.0624dep-10f, "0.001"},      // fixed and scientific as long: fixed
        {0x1.a36e2ep-14f, "1e-04"},      // scientific shorter than 0.0001
        {0x1.02e4b6p-13f, "0.00012345"}, // as long as 1.2345e-04: fixed
        {0x1.a36e2cp-14f, "9.999999e-05"},
        {0x1.e24p+16f, "123456"},
        {0x1.e848p+19f, "1e+06"},
        {0x1.c9c38p+23f, "1.5e+07"},
        {0x1p+24f, "16777216"},
        {0x1.000002p+25f, "33554436"},
        {0x1.7d783ep+26f, "99999992"},   // whole numbers in fixed notation: exact,
        {0x1.d6f346p+26f, "123456792"},  // not the shortest 99999990 or 123456790
        {0x1.00004cp+33f, "8589973504"}, // above 2^32
        {0x1.2a05f2p+33f, "1e+10"},
        {0x1.fffffep+127f, "3.4028235e+38"},
        {0x1p-126f, "1.1754944e-38"},        // the least normal float
        {0x1.fffffcp-127f, "1.1754942e-38"}, // the greatest subnormal
        {0x1.8p-148f, "4e-45"},
        {0x1p-149f, "1e-45"}, // the least subnormal
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortest(c.value), c.text) << std::hexfloat << c.value;
        EXPECT_EQ(shortest(c.value), toChars(c.value)) << std::hexfloat << c.value;
    }
}

// Where the interval of a float's reals is uneven (at powers of two), where
// digits are dropped (at powers of ten) and where the notation changes,
// four floats on each side.
TEST(ShortestFloatText, IsToCharsTextAroundPowersOfTwoAndTen) {
    std::vector<float> centres;
    for (int e = -149; e <= 127; ++e) {
        centres.push_back(std::ldexp(1.0f, e));
    }
    for (int e = -45; e <= 38; ++e) {
        centres.push_back(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
    }
    for (const float centre : centres) {
        const std::uint32_t bits = bitsOf(centre);
        for (std::uint32_t near = bits - std::min<std::uint32_t>(bits, 4); near <= bits + 4;
             ++near) {
            for (const std::uint32_t sign : {0u, 0x80000000u}) {
                const float value = floatOfBits(near | sign);
                ASSERT_EQ(shortest(value), toChars(value)) << std::hexfloat << value;
            }
        }
    }
}

TEST(ShortestFloatText, IsToCharsTextForBitPatternsDrawnAtRandom) {
    std::mt19937 random(20261225);
    for (int i = 0; i < 1 << 20; ++i) {
        const float value = floatOfBits(static_cast<std::uint32_t>(random()));
        ASSERT_EQ(shortest(value), toChars(value)) << std::hexfloat << value;
    }
}

} // namespace
} // namespace bpnet::cli::fast
