// A CSV file read row by row as people write it (RFC 4180): fields
// separated by a delimiter, quoted where they hold one, a quote doubled
// within quotes, rows ended by LF, CR LF or CR; blank lines are skipped and
// a UTF-8 byte-order mark at the start is dropped. The parsing is
// libcsv's; this class adds line numbers for messages and holds no more
// than one block of the file and the rows it completes.
#pragma once

#include <cstddef>
#include <csv.h>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace bpnet::cli {

struct CsvRow {
    std::vector<std::string> fields;
    long line = 0; // where the row ends, counted from 1
};

class CsvFile {
public:
    // Opens `path`, which messages call `name` where it is given; throws
    // UserError where it cannot be read.
    CsvFile(const std::string& path, char delimiter, const std::string& name = "");
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // The next row; false at the end of the file. Throws UserError, with the
    // line, at malformed quoting or a field of more than a megabyte.
    bool next(CsvRow& row);

    const std::string& path() const { return path_; } // as messages name it

private:
    static void endField(void* text, std::size_t length, void* self);
    static void endRow(int terminator, void* self);
    void feedBlock();
    void failIfBroken();

    std::string path_;
    std::ifstream file;
    csv_parser parser;
    std::vector<char> block;
    std::deque<CsvRow> ready;
    CsvRow building;
    std::size_t fieldCount = 0;    // of the row being built
    std::vector<CsvRow> spareRows; // rows given back, whose strings are reused
    long line = 1;
    bool atStart = true;
    bool finished = false;
};

} // namespace bpnet::cli
