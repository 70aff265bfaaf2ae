// Splitting a sample line into values and storing them by the layout;
// counting its values (bpnet/sample_reader.h).
// A token is a run of characters other than space and comma; its value is
// atof's answer for its characters (sample_value.h), taken by the fast
// paths of fast/decimal_scan.h where they apply.
#include "bpnet/network.h"
#include "bpnet/sample_reader.h"
#include "runs/fast/decimal_scan.h"
#include "runs/sample_value.h"

namespace bpnet {
namespace {

bool isSeparator(char c) {
    return c == ' ' || c == ',';
}

} // namespace

std::size_t sampleValueCount(std::string_view line) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        count += !isSeparator(line[i]) && (i == 0 || isSeparator(line[i - 1]));
    }
    return count;
}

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
        const bool singleDigit = detail::isDigit(*p) && (p + 1 == end || isSeparator(p[1]));
        // A single digit may begin a run of eight, which go at once where
        // they go to the same array.
        const bool sameArray = i + 8 <= firstCount || (i >= firstCount && i + 8 <= valueCount);
        if (singleDigit && sameArray && end - p >= 16 &&
            detail::storeEightDigits(p, destination(i))) {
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
        const char* const stop = detail::scanShortDecimal(p, end, value);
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
