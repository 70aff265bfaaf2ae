// Numbers as network files write them: every float in the shortest decimal
// form that reads back to the same bits (std::to_chars), infinities as
// "inf" and "-inf", a not-a-number as "nan" or "-nan", or with any other
// payload as "nan(0x...)" with its 23 mantissa bits, so that every one of
// the 2^32 bit patterns reads back as itself; integers in decimal. Both
// directions are independent of the locale.
#pragma once

#include <string>
#include <string_view>

namespace bpnet::detail {

// Appends the text of the value to `out`.
void appendFloat(std::string& out, float value);
void appendInt(std::string& out, int value);

// The value of a whole token in the forms above; false for any other text,
// such as a leading '+' or blank, trailing characters, or a value beyond
// the float range.
bool readFloat(std::string_view token, float& value);
bool readInt(std::string_view token, int& value);

} // namespace bpnet::detail
