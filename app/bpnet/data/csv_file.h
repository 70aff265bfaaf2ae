// A CSV file read row by row as people write it (RFC 4180): fields
// separated by a delimiter, quoted where they hold one, a quote doubled
// within quotes, rows ended by LF, CR LF or CR; blank lines are skipped and
// a UTF-8 byte-order mark at the start is dropped. The parsing is
// libcsv's, which defines the rows; this class adds line numbers for
// messages and holds no more than one buffer of the file and the rows it
// completes. Lines whose quotes close on them and that hold no inner CR,
// the common case, take a fast path (data/fast/plain_line.h) that splits them as
// libcsv does; the tests and a fuzzer compare the two readings.
#pragma once

#include "data/fast/plain_line.h"

#include <cstddef>
#include <csv.h>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bpnet::cli {

// One row: its cells, each a view of the row's own text, with the blanks
// around an unquoted cell and the quotes around a quoted one taken off.
// The views stay valid while the row is neither read into again nor
// destroyed; moving a row keeps them.
struct CsvRow {
    std::vector<std::string_view> fields;
    long line = 0;          // where the row ends, counted from 1
    std::vector<char> text; // the cells' bytes, one after the other
    // Of a row that the fast path read, each field's number where
    // fast_float read the whole field, else NaN (for fast::numberIn, which
    // takes it where it is readNumber's); empty for the other rows.
    std::vector<double> numbers;

    CsvRow() = default;
    CsvRow(CsvRow&&) = default;
    CsvRow& operator=(CsvRow&&) = default;
    CsvRow(const CsvRow&) = delete; // the copy's views would be the original's
    CsvRow& operator=(const CsvRow&) = delete;
};

enum class CsvReading {
    Fast,  // lines that the fast path describes split by it
    Plain, // every line through libcsv
};

class CsvFile {
public:
    // Opens `path`, which messages call `name` where it is given; throws
    // UserError where it cannot be read.
    CsvFile(const std::string& path, char delimiter, const std::string& name = "",
            CsvReading reading = CsvReading::Fast);
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // The next row; false at the end of the file, `row` then unspecified.
    // Throws UserError, with the line, at malformed quoting or a field of
    // more than a megabyte, and where the file cannot be read.
    bool next(CsvRow& row);

    const std::string& path() const { return path_; } // as messages name it

private:
    static void endField(void* text, std::size_t length, void* self);
    static void endRow(int terminator, void* self);
    void parse(const char* begin, std::size_t length);
    void failIfBroken();
    bool fill();
    void finish();

    std::string path_;
    int descriptor = -1;
    CsvReading reading;
    fast::PlainLines plain;
    csv_parser parser;
    // What is read of the file and not yet parsed: buffer[begin, end).
    std::unique_ptr<char[]> buffer;
    std::size_t begin = 0, end = 0;
    bool atStart = true;           // the byte-order mark not yet looked for
    bool atEof = false;            // every byte of the file is in the buffer
    bool midLine = false;          // libcsv has been given part of the current line
    std::deque<CsvRow> ready;      // rows that libcsv has completed
    CsvRow building;               // the row that libcsv is completing
    std::vector<std::size_t> ends; // in building.text, of its fields
    std::vector<CsvRow> spareRows; // rows given back, whose storage is reused
    bool fieldTooLong = false;     // libcsv has ended a field of more than a megabyte
    long line = 1;
    bool finished = false;
};

} // namespace bpnet::cli
