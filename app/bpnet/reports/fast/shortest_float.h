// A float's shortest text, the characters that std::to_chars writes for it
// when no format is given, in about a third of its time: the answers of
// bpnet predict are mostly such texts. The digits come from a Schubfach
// search (R. Giulietti, "The Schubfach way to render doubles", 2020) with
// a table of 64-bit powers of ten; bpnet-float-text-sweep
// (tests/exhaustive/float_text_sweep.cpp) compares the two texts for every
// one of the 2^32 floats.
#pragma once

namespace bpnet::cli::fast {

// The room that writeShortest needs: the text takes at most 15 characters
// (as in "-1.17549435e-38"), and its digits are written eight at a time.
constexpr int floatTextRoom = 32;

// Writes at the start of `text` the text of `value` that reads back to it
// with the fewest significant digits (of those, the nearest to it), in
// fixed or scientific notation, whichever is shorter, fixed where both are
// as long; a whole number in fixed notation is written exactly. Returns its
// length; the characters after it are scratch.
int writeShortest(char (&text)[floatTextRoom], float value);

} // namespace bpnet::cli::fast
