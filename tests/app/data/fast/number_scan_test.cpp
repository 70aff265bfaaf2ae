// The fast reading of a cell's number (app/bpnet/data/fast/number_scan.h)
// against readNumber, which defines it: the same answer and the same bits,
// on a table of every form a cell may take and on drawn decimals of every
// length and exponent.
#include "data/fast/number_scan.h"
#include "support/float_bits.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace bpnet::cli {
namespace {

using testing::bitsOf;

// Both readings of `cell`: whether each took it, and its bits where it did.
void expectAgreement(const std::string& cell) {
    double plain = 0, fast = 0;
    const bool plainTakes = readNumber(cell, plain);
    const bool fastTakes = fast::readNumber(cell, fast);
    ASSERT_EQ(fastTakes, plainTakes) << ::testing::PrintToString(cell);
    if (plainTakes) {
        ASSERT_EQ(bitsOf(fast), bitsOf(plain)) << ::testing::PrintToString(cell);
    }
}

TEST(NumberScanAgrees, OnEveryFormACellMayTake) {
    const struct {
        const char* name;
        std::string cell;
        bool number;
        double value;
    } cases[] = {
        {"Whole", "42", true, 42},
        {"Decimal", "3.25", true, 3.25},
        {"Negative", "-0.5", true, -0.5},
        {"LeadingPlus", "+7", true, 7},
        {"PlusThenMinus", "+-7", true, -7},
        {"TwoPluses", "++7", false, 0},
        {"PointFirst", ".5", true, 0.5},
        {"PointLast", "5.", true, 5},
        {"PointAlone", ".", false, 0},
        {"MinusAlone", "-", false, 0},
        {"Empty", "", false, 0},
        {"Exponent", "1.5e3", true, 1500},
        {"ExponentCapital", "2E-2", true, 0.02},
        {"ExponentWithoutDigits", "1e", false, 0},
        {"ExponentSignWithoutDigits", "1e+", false, 0},
        {"Zero", "0", true, 0},
        {"Zeros", "000.000", true, 0},
        {"NegativeZero", "-0.0", true, -0.0},
        {"ZeroWithAnExponent", "0e5", true, 0},
        {"LongZero", "0." + std::string(400, '0'), true, 0},
        {"UnderflowToZero", "1e-400", false, 0},
        {"LongUnderflow", "0." + std::string(400, '0') + "1", false, 0},
        {"Subnormal", "4e-320", true, 4e-320},
        {"SmallestNormal", "2.2250738585072014e-308", true, 2.2250738585072014e-308},
        {"Largest", "1.7976931348623157e308", true, 1.7976931348623157e308},
        {"Overflow", "1.7976931348623159e308", false, 0},
        {"FarOverflow", "1e400", false, 0},
        {"Infinity", "inf", false, 0},
        {"InfinityWord", "-Infinity", false, 0},
        {"NotANumber", "nan", false, 0},
        {"NotANumberWithPayload", "nan(12)", false, 0},
        {"Hexadecimal", "0x1p3", false, 0},
        {"LeadingBlank", " 1", false, 0},
        {"TrailingBlank", "1 ", false, 0},
        {"Comma", "1,5", false, 0},
        {"Text", "large", false, 0},
        {"NulAfterDigits", std::string("1\0", 2), false, 0},
        {"FifteenDigits", "123456789012345", true, 123456789012345.0},
        {"SixteenDigits", "1234567890123456", true, 1234567890123456.0},
        {"FifteenDigitsAfterThePoint", "0.123456789012345", true, 0.123456789012345},
        {"FifteenDigitsRoundedDown", "-99999999999999.9", true, -99999999999999.9},
        {"TwoPoints", "1.5.3", false, 0},
        {"DigitsThenLetters", "12abc", false, 0},
        {"HalfwayRoundsToEven", "9007199254740993", true, 9007199254740992.0},
        {"ManyDigits", "0.1000000000000000055511151231257827021181583404541015625", true, 0.1},
        {"LongMantissa", std::string(800, '1') + "e-790", true, 1.1111111111111111e9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double plain = -1, fast = -1;
        EXPECT_EQ(readNumber(c.cell, plain), c.number);
        EXPECT_EQ(fast::readNumber(c.cell, fast), c.number);
        if (c.number) {
            EXPECT_EQ(bitsOf(plain), bitsOf(c.value));
            EXPECT_EQ(bitsOf(fast), bitsOf(c.value));
        }
    }
    // An empty cell whose view has no data at all, as a row of empty fields
    // that libcsv read may give: a failed scan's null end is no match for it.
    double value = -1;
    EXPECT_FALSE(fast::readNumber(std::string_view(), value));
}

// Decimals as people write them and as programs print them, of every
// length, with exponents across the whole range and beyond it.
TEST(NumberScanAgrees, OnDrawnDecimalsOfEveryLengthAndExponent) {
    std::mt19937_64 random(3);
    std::uniform_int_distribution<int> digitCount(1, 30), exponent(-340, 340), digit(0, 9);
    char text[64];
    for (int trial = 0; trial < 300000; ++trial) {
        std::string cell = trial % 2 ? "-" : "";
        const int digits = digitCount(random), point = int(random() % std::uint64_t(digits + 1));
        for (int i = 0; i < digits; ++i) {
            cell += i == point ? "." : "";
            cell += char('0' + digit(random));
        }
        if (trial % 3 == 0) {
            cell += "e" + std::to_string(exponent(random));
        }
        expectAgreement(cell);
        double value;
        std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        std::snprintf(text, sizeof text, "%.*g", 1 + int(random() % 17), value);
        expectAgreement(text);
        std::snprintf(text, sizeof text, "%.*f", int(random() % 6), double(random() % 100000) / 7);
        expectAgreement(text);
    }
}

// Where fast::scanNumber stops within a longer text, which the split of a
// line relies on, and its value: fast_float's, for every form of number,
// and for whatever stands after it; nothing at or after `last` is read.
TEST(NumberScanAgrees, StopsWhereFastFloatStops) {
    const char* const numbers[] = {"7",
                                   "-7",
                                   "3.25",
                                   "-0.0",
                                   "5.",
                                   ".5",
                                   "1e5",
                                   "1.5e-3",
                                   "1e",
                                   "1e+",
                                   "007.50",
                                   "0.001",
                                   "123456789012345",
                                   "1234567890123456",
                                   "0.1234567890123456",
                                   "-",
                                   "x"};
    const char* const after[] = {"", ",", ".", ".5", "e", "e7", "E-2", "5", "x", " "};
    for (const char* number : numbers) {
        for (const char* rest : after) {
            const std::string text = std::string(number) + rest;
            SCOPED_TRACE(text);
            for (std::size_t length = 0; length <= text.size(); ++length) {
                const char* const last = text.data() + length;
                double fast = -1, reference = -1;
                const char* const stop = fast::scanNumber(text.data(), last, fast);
                const auto read = fast_float::from_chars(text.data(), last, reference);
                ASSERT_EQ(stop, read.ec == std::errc() ? read.ptr : nullptr) << length;
                if (stop) {
                    ASSERT_EQ(bitsOf(fast), bitsOf(reference)) << length;
                }
            }
        }
    }
}

} // namespace
} // namespace bpnet::cli
