// The fast path of CsvFile (data/csv_file.h): a line whose quoted fields close
// on it, that holds no CR but one at its end, split into its fields as
// libcsv splits it, which defines the result: fields end at the delimiter,
// even one that is a blank; the other blanks (spaces and tabs) before a
// field are skipped and those after it taken off; a field that begins with
// a quote ends at the quote that closes it, each doubled quote within it
// one, and only blanks may follow it; a line of blanks that are not the
// delimiter, or of one empty field, gives no row. A field that begins with
// a number is read as one (data/fast/number_scan.h), which finds where it ends,
// and the number is kept for readNumber to use. A line that this does not
// describe (a quote that opens a field on another line or stands within a
// field, a CR within the line) is for libcsv. CsvReadingAgrees.*
// (tests/app/data/csv_file_test.cpp) and the fuzzer csv_reader compare it with
// libcsv.
#pragma once

#include <string_view>
#include <vector>

namespace bpnet::cli::fast {

enum class PlainLine {
    Row,   // the fields are the row's
    Blank, // blanks only: no row
    Other, // the line is for libcsv
};

class PlainLines {
public:
    explicit PlainLines(char delimiter);

    // Splits the line [begin, end), without its LF, into `fields`, views
    // of `text`, which becomes a copy of the line, and `numbers`, each
    // field's number where fast_float read the whole field (for
    // fast::numberIn to take where it is readNumber's), else NaN;
    // unspecified where the line is Other.
    PlainLine split(const char* begin, const char* end, std::vector<char>& text,
                    std::vector<std::string_view>& fields, std::vector<double>& numbers) const;

private:
    char* otherField(char* p, const char* stop, std::string_view& field, double& number) const;
    char* quotedField(char* p, const char* stop, std::string_view& field, double& number) const;

    char delimiter;
    bool numbersEndAtIt; // no number's text holds the delimiter
};

} // namespace bpnet::cli::fast
