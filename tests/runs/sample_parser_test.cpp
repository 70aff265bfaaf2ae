/*
 * Checks how a line of text becomes a sample: parseSample splits it at spaces and commas, converts
 * each token and spreads the values over the network's inputs and targets in the order the layout
 * selects. Fixed cases pin the rules, guarded storage shows that surplus values go nowhere, and
 * seeded random lines compare runs of digits and decimal fractions with known values or atof. The
 * last test calls convertValue directly and holds it to convertWithAtof. A network must be created
 * before it parses, since create sets the sizes of both arrays.
 */
#include "bpnet/network.h"
#include "runs/sample_value.h"
#include "support/float_bits.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bpnet {
namespace {

using testing::bitsOf;

constexpr float kept = 9.0f; // what every element holds before the line

// One line and what both arrays must hold after it; an element that the line does not reach is
// expected to be kept.
struct ParseCase {
    const char* name;
    int inputCount, outputCount;
    std::string line;
    // An int, so that a case can pass a selector that is neither TargetsFirst nor InputsFirst.
    int layout;
    std::vector<float> inputs, targets;
};

// googletest finds this overload through the argument's namespace and prints the case's name in
// place of the object's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseSample : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseSample, StoresEachValueByTheLayout) {
    const ParseCase& c = GetParam();
    Network nn;
    nn.setInitialisation(FixedRange, 0);
    nn.create(c.inputCount, c.outputCount, 0);
    // Filled after create and before the parse, so that an element left alone can be told from one
    // that was set to 0.
    std::fill(nn.inputs, nn.inputs + c.inputCount, kept);
    std::fill(nn.targets, nn.targets + c.outputCount, kept);
    nn.parseSample(c.line, c.layout);
    EXPECT_EQ(std::vector<float>(nn.inputs, nn.inputs + c.inputCount), c.inputs);
    EXPECT_EQ(std::vector<float>(nn.targets, nn.targets + c.outputCount), c.targets);
    nn.release();
}

// With two inputs and one target, "0 1 1" read targets first gives target 0 and inputs 1 and 1;
// read inputs first it gives inputs 0 and 1 and target 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseSample,
    ::testing::Values(
        ParseCase{"TargetsFirst", 2, 1, "0 1 1", TargetsFirst, {1, 1}, {0}},
        ParseCase{"InputsFirst", 2, 1, "0 1 1", InputsFirst, {0, 1}, {1}},
        ParseCase{"AnyOtherSelectorPutsTargetsFirst", 2, 1, "0 1 1", 7, {1, 1}, {0}},
        ParseCase{"RunsOfSpacesAndCommas", 2, 1, "  1,,0 ,1", TargetsFirst, {0, 1}, {1}},
        ParseCase{"TrailingSeparators", 2, 1, "0 1 1  ", TargetsFirst, {1, 1}, {0}},
        ParseCase{"ShorterTokenAfterLongerOne", 2, 1, "0.25 1", InputsFirst, {0.25f, 1}, {kept}},
        ParseCase{"TabBelongsToTheToken", 2, 1, "1\t0 1", TargetsFirst, {1, kept}, {1}},
        ParseCase{"NotANumberIsZero", 2, 1, "1 x 1", TargetsFirst, {0, 1}, {1}},
        ParseCase{"SignAndExponent", 2, 1, "-1,2.5e-1,1", TargetsFirst, {0.25f, 1}, {-1}},
        ParseCase{"FewerValuesKeepTheRest", 2, 1, "1", TargetsFirst, {kept, kept}, {1}},
        ParseCase{"EmptyLine", 2, 1, "", TargetsFirst, {kept, kept}, {kept}},
        ParseCase{"SeparatorsOnly", 2, 1, " , ,, ", TargetsFirst, {kept, kept}, {kept}},
        ParseCase{"ThreeInTwoOutInputsFirst", 3, 2, "1 2 3 4 5", InputsFirst, {1, 2, 3}, {4, 5}},
        ParseCase{"ThreeInTwoOutTargetsFirst", 3, 2, "1 2 3 4 5", TargetsFirst, {3, 4, 5}, {1, 2}},
        ParseCase{
            "ValuesBeyondTheArraysAreIgnored", 2, 1, "1 2 3 4 5 6 7", TargetsFirst, {2, 3}, {1}},
        ParseCase{"RoundsToTheNearestFloat", 1, 1, "0.1 1e-50", TargetsFirst, {0}, {0.1f}},
        ParseCase{"CarriageReturnInsideALine", 2, 1, "1\r 2 3", TargetsFirst, {2, 3}, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseSampleBounds, WritesNothingOutsideTheArrays) {
    Network nn;
    nn.setInitialisation(FixedRange, 0);
    nn.create(2, 1, 0);
    // Kept so that the network has its own arrays back before release, not pointers into the
    // vector.
    float* const ownInputs = nn.inputs;
    float* const ownTargets = nn.targets;
    // The arrays are placed inside guarded storage for the test.
    std::vector<float> storage(16, -7.0f);
    // Inputs take elements 4 and 5 and the target takes element 10, which leaves guard elements
    // before, between and after them.
    nn.inputs = &storage[4];
    nn.targets = &storage[10];
    std::string line;
    for (int i = 0; i < 10000; ++i) {
        line += std::to_string(i) + " ";
    }
    // The line holds 10000 values for three places. The second parse overwrites the first, so the
    // values checked below are those of inputs first: 0 and 1, then target 2.
    nn.parseSample(line, TargetsFirst);
    nn.parseSample(line, InputsFirst);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 5 || i == 10) {
            continue;
        }
        EXPECT_EQ(storage[i], -7.0f) << "guard element " << i;
    }
    EXPECT_EQ(storage[4], 0.0f);
    EXPECT_EQ(storage[5], 1.0f);
    EXPECT_EQ(storage[10], 2.0f);
    nn.inputs = ownInputs;
    nn.targets = ownTargets;
    nn.release();
}

// Lines of single digits, with now and then another separator, a longer
// token or a character beside the digits among them, on shapes whose split between the arrays falls
// at many places within runs of eight.
TEST(ParseSampleDigits, StoresRunsOfSingleDigitsLikeAnyOtherTokens) {
    // The seed is fixed and the generator's sequence is set by the standard, so every run tests
    // the same lines.
    std::mt19937 random(11);
    for (const auto& [inputCount, outputCount] :
         std::vector<std::pair<int, int>>{{1, 1}, {3, 5}, {8, 8}, {13, 2}, {21, 3}, {125, 2}}) {
        for (const int layout : {TargetsFirst, InputsFirst}) {
            for (int trial = 0; trial < 40; ++trial) {
                // From no token at all to eleven more than the arrays can hold, so lines fall
                // short, fit and overrun.
                const int tokenCount = static_cast<int>(random() % (inputCount + outputCount + 12));
                std::string line;
                std::vector<float> values;
                for (int t = 0; t < tokenCount; ++t) {
                    const unsigned kind = random() % 40;
                    // The separator stands before the token, so a line with tokens begins with
                    // one. Whatever the kind, each turn adds exactly one token and one value,
                    // which keeps values[t] in step with token t.
                    line += kind == 0 ? "," : kind == 1 ? "  " : " ";
                    if (kind == 2) {
                        line += "0.5";
                        values.push_back(0.5f);
                    } else if (kind == 3) { // next to the digits, yet not one: 0
                        // In ASCII '/' comes just before '0' and ':' just after '9'; a digit test
                        // one too wide would store -1 or 10 here.
                        line += random() % 2 ? ":" : "/";
                        values.push_back(0.0f);
                    } else {
                        const int digit = static_cast<int>(random() % 10);
                        line += static_cast<char>('0' + digit);
                        values.push_back(static_cast<float>(digit));
                    }
                }
                // The last token is ended by a separator in some lines and by the end of the line
                // in others.
                line += random() % 2 ? " " : "";
                Network nn;
                nn.setInitialisation(FixedRange, 0);
                nn.create(inputCount, outputCount, 0);
                std::fill(nn.inputs, nn.inputs + inputCount, kept);
                std::fill(nn.targets, nn.targets + outputCount, kept);
                nn.parseSample(line, layout);
                const int firstCount = layout == InputsFirst ? inputCount : outputCount;
                for (int i = 0; i < inputCount + outputCount; ++i) {
                    const bool inFirst = i < firstCount;
                    const bool inputsFirst = layout == InputsFirst;
                    // The value belongs to the inputs when both flags agree. With 3 inputs and 5
                    // targets, targets first, value 6 is past the first five and inputs are not
                    // first, so it is looked up in inputs[6 - 5], the second input.
                    const float stored = inFirst == inputsFirst
                                             ? nn.inputs[inFirst ? i : i - firstCount]
                                             : nn.targets[inFirst ? i : i - firstCount];
                    ASSERT_EQ(stored, i < tokenCount ? values[i] : kept)
                        << "value " << i << " of \"" << line << "\"";
                }
                nn.release();
            }
        }
    }
}

// Tokens of "0." or "-0." and up to ten digits, some with a character after the
// digits, where the line goes on for ten characters or ends sooner: each
// value must be atof's.
TEST(ParseSampleDigits, ReadsZeroPointDigitsLikeAtof) {
    std::mt19937 random(5);
    const int count = 40;
    for (int trial = 0; trial < 300; ++trial) {
        std::string line;
        std::vector<std::string> tokens;
        for (int t = 0; t < count; ++t) {
            std::string token = random() % 4 == 0 ? "-0." : "0.";
            // Zero digits is a case too: the token is then "0." or "-0.".
            const int digits = static_cast<int>(random() % 11);
            for (int d = 0; d < digits; ++d) {
                token += static_cast<char>('0' + random() % 10);
            }
            const unsigned after = random() % 12;
            // An "x" or a second point ends the number, while "e1" still belongs to it and
            // multiplies the value by ten.
            token += after == 0 ? "x" : after == 1 ? "e1" : after == 2 ? "." : "";
            line += (t > 0 ? (random() % 8 == 0 ? "," : " ") : "") + token;
            tokens.push_back(token);
        }
        Network nn;
        nn.setInitialisation(FixedRange, 0);
        // One target and 39 inputs take the 40 tokens exactly; token 0 is the target and token t
        // is input t - 1.
        nn.create(count - 1, 1, 0);
        nn.parseSample(line, TargetsFirst);
        for (int t = 0; t < count; ++t) {
            const float stored = t == 0 ? nn.targets[0] : nn.inputs[t - 1];
            // This compares by value, so -0 equals 0 here; the sign of a zero is checked by the
            // bit comparison in the ConvertValue test.
            ASSERT_EQ(stored, static_cast<float>(std::atof(tokens[t].c_str())))
                << "token " << t << " \"" << tokens[t] << "\" of \"" << line << "\"";
        }
        nn.release();
    }
}

TEST(ParseSampleBounds, ConvertsALongTokenFromItsFullText) {
    Network nn;
    nn.setInitialisation(FixedRange, 0);
    nn.create(1, 1, 0);
    // 0.000...0005e197 is 0.5; its first 63 characters alone would give 0.
    const std::string token = "0." + std::string(197, '0') + "5e197";
    ASSERT_EQ(token.size(), 204u);
    // The second token has the same number with letters behind it, so the long form must also stop
    // where the number ends.
    nn.parseSample(token + " " + token + "junk", TargetsFirst);
    EXPECT_EQ(nn.targets[0], 0.5f);
    EXPECT_EQ(nn.inputs[0], 0.5f);
    nn.release();
}

// The fast conversion must give atof's answer, bit for bit, on every form.
TEST(ConvertValue, AgreesWithAtofOnEveryForm) {
    // The forms include bare signs and points, unfinished exponents, hexadecimal, infinities,
    // NaNs, and values at the edges of float and double. The token with a zero byte is given its
    // length of 3, since the byte would otherwise end it, and its literal is split so that the 5
    // is not read into the octal escape.
    std::vector<std::string> tokens = {"0",
                                       "-0",
                                       "1",
                                       "-1",
                                       "0.1",
                                       ".5",
                                       "-.5",
                                       "5.",
                                       "00012",
                                       "1e5",
                                       "1E5",
                                       "1e",
                                       "1e+",
                                       "1e-",
                                       "2.5e-1",
                                       "1.5e+3x",
                                       "+1",
                                       "+.5",
                                       "\t1",
                                       "\v 2",
                                       "-",
                                       ".",
                                       "-.",
                                       "e5",
                                       "x",
                                       "0x10",
                                       "0X1p3",
                                       "-0x.8",
                                       "inf",
                                       "-inf",
                                       "INF",
                                       "infinity",
                                       "nan",
                                       "-nan",
                                       "nan(123)",
                                       "1e39",
                                       "-1e39",
                                       "1e308",
                                       "1e309",
                                       "1e-400",
                                       "4.9e-324",
                                       "2.4e-324",
                                       "1.17549435e-38",
                                       "3.4028235e38",
                                       "3.4028236e38",
                                       "0.30000000000000004",
                                       "123456789012345678901234567890",
                                       "9007199254740993",
                                       "0.1000000000000000055511151231257827",
                                       "1..2",
                                       "1-2",
                                       "--1",
                                       std::string("1\0"
                                                   "5",
                                                   3),
                                       "١"};
    // Beyond the range of double, so the result is infinity.
    tokens.push_back("1" + std::string(400, '0'));
    // 400 zeros and a 1 make 1e-401, which the exponent brings back to 0.1: neither the digits nor
    // the exponent can be judged alone.
    tokens.push_back("0." + std::string(400, '0') + "1e400");
    tokens.push_back(std::string(300, '9') + "e-300");
    std::mt19937 random(42);
    for (int i = 0; i < 20000; ++i) {
        // Up to 25 digits, more than a 64-bit integer can hold.
        const int digits = 1 + static_cast<int>(random() % 25);
        std::string token = random() % 2 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            token += static_cast<char>('0' + random() % 10);
        }
        // The point lands anywhere from behind the last digit to before the first, but never
        // before the sign: "-12" can become "-12.", "-1.2" or "-.12".
        token.insert(token.size() - random() % (digits + 1), ".");
        if (random() % 2) {
            // Exponents run from -45 to 44, which takes values past both ends of the float range.
            token += "e" + std::to_string(static_cast<int>(random() % 90) - 45);
        }
        tokens.push_back(token);
    }
    for (const std::string& token : tokens) {
        // Bits are compared because a NaN is unequal to itself and 0 equals -0, so a comparison of
        // values would fail on the one and miss a lost sign on the other.
        EXPECT_EQ(bitsOf(detail::convertValue(token)), bitsOf(detail::convertWithAtof(token)))
            << "token \"" << token << "\"";
    }
}

} // namespace
} // namespace bpnet
