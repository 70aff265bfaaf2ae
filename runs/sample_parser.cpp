// Splitting a sample line into values and storing them by the layout.
#include "bpnet/network.h"
#include "sample_value.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bpnet {
namespace {

constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSeparator(char c) {
    return c == ' ' || c == ',';
}

// Appends the digits from p on to the mantissa; returns where they end.
const char* readDigits(const char* p, const char* end, std::uint64_t& mantissa) {
    for (; p < end && isDigit(*p); ++p) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    return p;
}

// Stores the eight values of "d d d d d d d d " at p, eight single digits
// each followed by one blank (as in one-hot and other binary data), into
// `to`; returns false, storing nothing, if the 16 characters are not so.
bool storeEightDigits(const char* p, float* to) {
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
const char* scanZeroPointDigits(const char* p, const char* end, double& value) {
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
const char* readUnsignedDecimal(const char* p, const char* end, double& magnitude) {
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
const char* scanShortDecimal(const char* p, const char* end, double& value) {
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

} // namespace

namespace detail {

// The answer of atof for the token's characters, read as a C string (an
// embedded null ends it), from the token's full length.
double convertWithAtof(std::string_view token) {
    char buff[64];
    if (token.size() < sizeof buff) {
        token.copy(buff, token.size());
        buff[token.size()] = '\0';
        return std::atof(buff);
    }
    return std::atof(std::string(token).c_str());
}

// Plain decimals take fast, exactly rounded paths, which agree with atof on
// them; every other form (leading white space, a '+', hexadecimal, inf, nan,
// trailing characters) goes to atof itself.
double convertValue(std::string_view token) {
    const char* first = token.data();
    const char* last = first + token.size();
    double value;
    if (scanShortDecimal(first, last, value) == last) {
        return value;
    }
    const char* digits = (first[0] == '-' && token.size() > 1) ? first + 1 : first;
    if (isDigit(*digits) || *digits == '.') {
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) {
            return value;
        }
    }
    return convertWithAtof(token);
}

} // namespace detail

void Network::parseSample(std::string_view line, int layout) {
    const int inputCount = layerSizes[0];
    const int outputCount = layerSizes[layerCount - 1];
    float* const first = layout == InputsFirst ? inputs : targets;
    float* const second = layout == InputsFirst ? targets : inputs;
    const int firstCount = layout == InputsFirst ? inputCount : outputCount;
    const int valueCount = inputCount + outputCount; // values beyond are ignored

    const auto destination = [&](int i) {
        return i < firstCount ? first + i : second + (i - firstCount);
    };
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int i = 0; i < valueCount;) {
        while (p < end && isSeparator(*p)) {
            ++p;
        }
        if (p == end) {
            return;
        }
        const bool singleDigit = isDigit(*p) && (p + 1 == end || isSeparator(p[1]));
        // A single digit may begin a run of eight, which go at once where
        // they go to the same array.
        const bool sameArray = i + 8 <= firstCount || (i >= firstCount && i + 8 <= valueCount);
        if (singleDigit && sameArray && end - p >= 16 && storeEightDigits(p, destination(i))) {
            p += 16;
            i += 8;
            continue;
        }
        if (singleDigit) {
            *destination(i++) = static_cast<float>(*p++ - '0');
            continue;
        }
        // Most other tokens are short decimals, read in the same pass that
        // finds their end; any other token is found first, then converted.
        const char* const token = p;
        double value;
        const char* const stop = scanShortDecimal(p, end, value);
        if (stop == end || (stop && isSeparator(*stop))) {
            p = stop;
        } else {
            while (++p < end && !isSeparator(*p)) {
            }
            value = detail::convertValue(std::string_view(token, p - token));
        }
        *destination(i++) = static_cast<float>(value);
    }
}

} // namespace bpnet
