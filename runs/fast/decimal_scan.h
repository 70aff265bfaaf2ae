// The parser's fast paths for the most common tokens: plain decimals that
// are short enough to read exactly in one division, "0." and up to eight
// digits read at once, and runs of single digits. Each gives atof's value
// for the same characters (the sample parser's tests compare them on a large
// table of tokens), and answers null or false for any other text.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bpnet::detail {

inline constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Appends the digits from p on to the mantissa; returns where they end.
inline const char* readDigits(const char* p, const char* end, std::uint64_t& mantissa) {
    for (; p < end && isDigit(*p); ++p) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    return p;
}

// Stores the eight values of "d d d d d d d d " at p, eight single digits
// each followed by one blank (as in one-hot and other binary data), into
// `to`; returns false, storing nothing, if the 16 characters are not so.
inline bool storeEightDigits(const char* p, float* to) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits);
    const __m128i isBlank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const __m128i evenBytes = _mm_set1_epi16(0x00ff);
    const __m128i expected =
        _mm_or_si128(_mm_and_si128(isDigit, evenBytes), _mm_andnot_si128(evenBytes, isBlank));
    if (_mm_movemask_epi8(expected) != 0xffff) {
        return false;
    }
    const __m128i values = _mm_and_si128(digits, evenBytes); // eight 16-bit integers
    _mm_storeu_ps(to, _mm_cvtepi32_ps(_mm_unpacklo_epi16(values, _mm_setzero_si128())));
    _mm_storeu_ps(to + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(values, _mm_setzero_si128())));
    return true;
#else
    (void)p;
    (void)to;
    return false;
#endif
}

// "0." and one to eight digits and then no further digit (as data scaled to
// 0 ... 1 are often written), read without a step per character where the
// text holds ten characters from p on: returns where the digits end, with
// the value that readUnsignedDecimal gives, or null for any other text.
inline const char* scanZeroPointDigits(const char* p, const char* end, double& value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (end - p < 10 || p[0] != '0' || p[1] != '.') {
        return nullptr;
    }
    std::uint64_t bytes; // the first character in the lowest byte
    std::memcpy(&bytes, p + 2, sizeof bytes);
    // A byte is a digit where its high half is 3 and stays 3 when 6 is added.
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t highHalves = bytes & 0xf0 * ones;
    const std::uint64_t shiftedHalves = ((bytes + 0x06 * ones) & 0xf0 * ones) >> 4;
    const std::uint64_t notDigits = (highHalves | shiftedHalves) ^ 0x33 * ones;
    const int digits = notDigits == 0 ? 8 : __builtin_ctzll(notDigits) / 8;
    const char* const stop = p + 2 + digits;
    if (digits == 0 || (stop != end && isDigit(*stop))) {
        return nullptr;
    }
    // The digits with zeros before them as the highest of eight, each byte
    // its digit; then pairs, fours and eights of them combined.
    std::uint64_t n = (bytes - 0x30 * ones) << (64 - 8 * digits);
    n = (n * 10 + (n >> 8)) & 0x00ff00ff00ff00ff;
    n = (n * 100 + (n >> 16)) & 0x0000ffff0000ffff;
    n = (n * 10000 + (n >> 32)) & 0xffffffff;
    value = double(n) / exactPowersOfTen[digits];
    return stop;
#else
    (void)p;
    (void)end;
    (void)value;
    return nullptr;
#endif
}

// A decimal without a sign, digit by digit. At most 19 digits and 22
// decimals keep the mantissa and the power of ten exact doubles, so one
// correctly rounded division gives the correctly rounded value of the
// decimal, as atof does.
inline const char* readUnsignedDecimal(const char* p, const char* end, double& magnitude) {
    std::uint64_t mantissa = 0;
    const char* const whole = p;
    p = readDigits(p, end, mantissa);
    long digits = p - whole;
    long fractionDigits = 0;
    if (p < end && *p == '.') {
        const char* const fraction = p + 1;
        p = readDigits(fraction, end, mantissa);
        fractionDigits = p - fraction;
        digits += fractionDigits;
    }
    if (digits == 0 || digits > 19 || fractionDigits > 22 || mantissa > (std::uint64_t(1) << 53)) {
        return nullptr;
    }
    magnitude =
        fractionDigits ? double(mantissa) / exactPowersOfTen[fractionDigits] : double(mantissa);
    return p;
}

// A short plain decimal from p: returns where it ends, with atof's value for
// the same characters, or null for any other form.
inline const char* scanShortDecimal(const char* p, const char* end, double& value) {
    const bool negative = p < end && *p == '-';
    p += negative;
    double magnitude = 0;
    const char* stop = scanZeroPointDigits(p, end, magnitude);
    if (!stop) {
        stop = readUnsignedDecimal(p, end, magnitude);
    }
    value = negative ? -magnitude : magnitude;
    return stop;
}

} // namespace bpnet::detail
