#include "reports/fast/shortest_float.h"

#include <cstdint>
#include <cstring>

namespace bpnet::cli::fast {
namespace {

// digits * 10^exponent
struct Decimal {
    std::uint32_t digits;
    int exponent;
};

// floor(x / 2^bits), for negative x as well.
constexpr int floorShift(int x, int bits) {
    return x >= 0 ? x >> bits : ~(~x >> bits);
}

// floor(log2(10^e)) for |e| < 1000.
constexpr int floorLog2OfPowerOfTen(int e) {
    return floorShift(e * 1741647, 19);
}

// For e from -31 to 45, floor(10^e * 2^(63 - floor(log2(10^e)))) + 1: 10^e
// to 64 bits, rounded up (and above it where exact).
constexpr int smallestPower = -31;
constexpr std::uint64_t scaledPowersOfTen[] = {
    0x81CEB32C4B43FCF5, 0xA2425FF75E14FC32, 0xCAD2F7F5359A3B3F, 0xFD87B5F28300CA0E,
    0x9E74D1B791E07E49, 0xC612062576589DDB, 0xF79687AED3EEC552, 0x9ABE14CD44753B53,
    0xC16D9A0095928A28, 0xF1C90080BAF72CB2, 0x971DA05074DA7BEF, 0xBCE5086492111AEB,
    0xEC1E4A7DB69561A6, 0x9392EE8E921D5D08, 0xB877AA3236A4B44A, 0xE69594BEC44DE15C,
    0x901D7CF73AB0ACDA, 0xB424DC35095CD810, 0xE12E13424BB40E14, 0x8CBCCC096F5088CC,
    0xAFEBFF0BCB24AAFF, 0xDBE6FECEBDEDD5BF, 0x89705F4136B4A598, 0xABCC77118461CEFD,
    0xD6BF94D5E57A42BD, 0x8637BD05AF6C69B6, 0xA7C5AC471B478424, 0xD1B71758E219652C,
    0x83126E978D4FDF3C, 0xA3D70A3D70A3D70B, 0xCCCCCCCCCCCCCCCD, 0x8000000000000001,
    0xA000000000000001, 0xC800000000000001, 0xFA00000000000001, 0x9C40000000000001,
    0xC350000000000001, 0xF424000000000001, 0x9896800000000001, 0xBEBC200000000001,
    0xEE6B280000000001, 0x9502F90000000001, 0xBA43B74000000001, 0xE8D4A51000000001,
    0x9184E72A00000001, 0xB5E620F480000001, 0xE35FA931A0000001, 0x8E1BC9BF04000001,
    0xB1A2BC2EC5000001, 0xDE0B6B3A76400001, 0x8AC7230489E80001, 0xAD78EBC5AC620001,
    0xD8D726B7177A8001, 0x878678326EAC9001, 0xA968163F0A57B401, 0xD3C21BCECCEDA101,
    0x84595161401484A1, 0xA56FA5B99019A5C9, 0xCECB8F27F4200F3B, 0x813F3978F8940985,
    0xA18F07D736B90BE6, 0xC9F2C9CD04674EDF, 0xFC6F7C4045812297, 0x9DC5ADA82B70B59E,
    0xC5371912364CE306, 0xF684DF56C3E01BC7, 0x9A130B963A6C115D, 0xC097CE7BC90715B4,
    0xF0BDC21ABB48DB21, 0x96769950B50D88F5, 0xBC143FA4E250EB32, 0xEB194F8E1AE525FE,
    0x92EFD1B8D0CF37BF, 0xB7ABC627050305AE, 0xE596B7B0C643C71A, 0x8F7E32CE7BEA5C70,
    0xB35DBF821AE4F38C,
};

// The whole part of power * x * 2^-64, made odd where a fraction is cut off
// (power is a little above the power of ten it stands for, so the fraction
// that marks an exact product is at most one unit of its upper 32 bits).
std::uint32_t roundToOdd(std::uint64_t power, std::uint32_t x) {
    const std::uint64_t low = (power & 0xffffffffu) * x;
    const std::uint64_t high = (power >> 32) * x;
    const std::uint64_t shifted = high + (low >> 32); // the product / 2^32
    const auto whole = static_cast<std::uint32_t>(shifted >> 32);
    const auto fraction = static_cast<std::uint32_t>(shifted);
    return whole | static_cast<std::uint32_t>(fraction > 1);
}

Decimal withoutTrailingZeros(Decimal decimal) {
    while (decimal.digits % 10 == 0) {
        decimal.digits /= 10;
        ++decimal.exponent;
    }
    return decimal;
}

// The shortest decimal in the interval of reals that read back to the
// positive finite float c * 2^q (nearest of those, ties to even digits),
// without trailing zeros.
Decimal shortestDecimal(std::uint32_t c, int q, bool lowerHalfSpacing) {
    if (q <= 0 && q > -24 && (c & ((1u << -q) - 1)) == 0) {
        return withoutTrailingZeros({c >> -q, 0}); // a whole number below 2^24
    }
    // The value and the interval's ends, times 4: spacing 4, or 2 below a
    // power of two, where the floats below are twice as dense.
    const std::uint32_t value = 4 * c;
    const std::uint32_t below = value - 2 + static_cast<std::uint32_t>(lowerHalfSpacing);
    const std::uint32_t above = value + 2;
    // 10^k at most the spacing (at most 3/4 of it below a power of two),
    // so at most one multiple of 10^(k+1) lies in the interval.
    const int k = floorShift(q * 1262611 - (lowerHalfSpacing ? 524031 : 0), 22);
    const int shift = q + floorLog2OfPowerOfTen(-k) + 1;
    const std::uint64_t power = scaledPowersOfTen[-k - smallestPower];
    // Each times 4 / 10^k, with the last bit odd where not exact.
    const std::uint32_t scaledValue = roundToOdd(power, value << shift);
    const bool even = c % 2 == 0; // then the ends read back to the float too
    const std::uint32_t lowest =
        roundToOdd(power, below << shift) + static_cast<std::uint32_t>(!even);
    const std::uint32_t highest =
        roundToOdd(power, above << shift) - static_cast<std::uint32_t>(!even);
    // The digits of 10^k, and those of 10^(k+1) where one of the two
    // nearest such lies in the interval; of two, the nearer.
    const std::uint32_t digits = scaledValue / 4;
    const std::uint32_t shorter = digits / 10;
    const bool shorterInside = lowest <= 40 * shorter;
    const bool nextInside = 40 * shorter + 40 <= highest;
    const bool downInside = lowest <= 4 * digits;
    const bool upInside = 4 * digits + 4 <= highest;
    const std::uint32_t middle = 4 * digits + 2;
    // Chosen by arithmetic rather than branches, since which it is follows
    // no pattern that a branch could foresee.
    const unsigned nearerUp = static_cast<unsigned>(scaledValue > middle) |
                              (static_cast<unsigned>(scaledValue == middle) & (digits % 2));
    const unsigned oneInside = static_cast<unsigned>(downInside != upInside);
    const unsigned up = (oneInside & static_cast<unsigned>(upInside)) | (~oneInside & 1 & nearerUp);
    const unsigned takeShorter =
        static_cast<unsigned>(digits >= 10) & static_cast<unsigned>(shorterInside != nextInside);
    const std::uint32_t chosen = 0u - takeShorter; // all ones where the shorter is taken
    const std::uint32_t shorterDigits = shorter + static_cast<std::uint32_t>(nextInside);
    return withoutTrailingZeros(
        {(shorterDigits & chosen) | ((digits + up) & ~chosen), k + static_cast<int>(takeShorter)});
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the digits are formed as the bytes of words, the first the lowest");

// The eight digits of n < 10^8, leading zeros included, as the bytes of a
// word: the four-digit halves in its 32-bit halves, their pairs in its
// 16-bit quarters, each digit in a byte, all at once.
std::uint64_t eightDigits(std::uint32_t n) {
    const std::uint64_t halves = (n / 10000) | (std::uint64_t{n % 10000} << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F; // each / 100
    const std::uint64_t pairs = hundreds | ((halves - 100 * hundreds) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F; // each / 10
    return tens | ((pairs - 10 * tens) << 8) | 0x3030303030303030;
}

constexpr std::uint32_t smallPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};

// The digits of n < 10^9: about width * log10(2) (up to 10 for 30 bits),
// one too many at most.
int digitCount(std::uint32_t n) {
    const int width = 32 - __builtin_clz(n | 1);
    const int count = ((width * 1233) >> 12) + 1;
    return count - static_cast<int>(n < smallPowersOfTen[count - 1]);
}

// Writes the `count` (1 to 9) digits of `digits` < 10^9 at `out`, and
// scratch in the 8 characters after them.
void writeDigits(char* out, std::uint32_t digits, int count) {
    const bool nine = count == 9;
    const std::uint64_t lastEight = eightDigits(digits % 100000000) >> (nine ? 0 : 64 - 8 * count);
    out[0] = static_cast<char>('0' + digits / 100000000);
    std::memcpy(out + static_cast<int>(nine), &lastEight, 8);
}

// Moves the up to 8 digits from `text + at` one place on, and puts a point
// before them.
void insertPoint(char* text, int at) {
    char moved[8];
    std::memcpy(moved, text + at, 8);
    text[at] = '.';
    std::memcpy(text + at + 1, moved, 8);
}

// The length of the text that `decimal` with `count` digits takes in each
// notation.
int fixedLength(Decimal decimal, int count) {
    if (decimal.exponent >= 0) {
        return count + decimal.exponent;
    }
    return -decimal.exponent < count ? count + 1 : 2 - decimal.exponent;
}
int scientificLength(int count) {
    return count + static_cast<int>(count > 1) + 4; // and "e-XX"
}

// "d.ddde-XX"; a float's exponent has one or two digits.
int writeScientific(char* out, Decimal decimal, int count) {
    writeDigits(out, decimal.digits, count);
    int length = count;
    if (count > 1) {
        insertPoint(out, 1);
        ++length;
    }
    const int exponent = decimal.exponent + count - 1;
    const int magnitude = exponent < 0 ? -exponent : exponent;
    const char exponentText[4] = {'e', exponent < 0 ? '-' : '+',
                                  static_cast<char>('0' + magnitude / 10),
                                  static_cast<char>('0' + magnitude % 10)};
    std::memcpy(out + length, exponentText, 4);
    return length + 4;
}

// A whole number below 10^14, all its digits.
int writeWhole(char* out, std::uint64_t whole) {
    const auto high = static_cast<std::uint32_t>(whole / 100000000);
    const auto low = static_cast<std::uint32_t>(whole % 100000000);
    if (high == 0) {
        const int count = digitCount(low);
        writeDigits(out, low, count);
        return count;
    }
    const int count = digitCount(high);
    writeDigits(out, high, count);
    const std::uint64_t lastEight = eightDigits(low);
    std::memcpy(out + count, &lastEight, 8);
    return count + 8;
}

// The fraction's digits after "0." and the zeros (at most three, since
// the fixed text is then the shorter).
int writeFraction(char* out, Decimal decimal, int count) {
    const int zeros = -decimal.exponent - count;
    std::memcpy(out, "0.000", 5);
    writeDigits(out + 2 + zeros, decimal.digits, count);
    return 2 + zeros + count;
}

// The positive finite float c * 2^q, not zero.
int writePositive(char* out, std::uint32_t c, int q, bool lowerHalfSpacing) {
    const Decimal decimal = shortestDecimal(c, q, lowerHalfSpacing);
    const int count = digitCount(decimal.digits);
    if (fixedLength(decimal, count) > scientificLength(count)) {
        return writeScientific(out, decimal, count);
    }
    if (decimal.exponent >= 0) {
        // Its exact digits, which may differ from the shortest's trailing
        // zeros above 2^24.
        return writeWhole(out, q >= 0 ? std::uint64_t{c} << q : c >> -q);
    }
    if (-decimal.exponent >= count) {
        return writeFraction(out, decimal, count);
    }
    writeDigits(out, decimal.digits, count);
    insertPoint(out, count + decimal.exponent);
    return count + 1;
}

} // namespace

int writeShortest(char (&text)[floatTextRoom], float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int sign = static_cast<int>(bits >> 31);
    text[0] = '-';
    char* const out = text + sign;
    const std::uint32_t biasedExponent = (bits >> 23) & 0xff;
    const std::uint32_t significand = bits & 0x7fffff;
    if (biasedExponent == 0xff) {
        std::memcpy(out, significand != 0 ? "nan" : "inf", 3);
        return sign + 3;
    }
    if (biasedExponent == 0) {
        if (significand == 0) {
            *out = '0';
            return sign + 1;
        }
        return sign + writePositive(out, significand, -149, false);
    }
    return sign + writePositive(out, (1u << 23) | significand,
                                static_cast<int>(biasedExponent) - 150,
                                significand == 0 && biasedExponent > 1);
}

} // namespace bpnet::cli::fast
