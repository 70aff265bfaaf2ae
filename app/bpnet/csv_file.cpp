/*
 * Reads a delimited file in fixed blocks and lets libcsv cut them into rows. next() calls
 * feedBlock() until a row waits in `ready` or the file ends; meanwhile the parser calls back
 * endField() and endRow(), which fill `building` and queue it. Rows travel in a circle: the
 * caller's old row goes to `spareRows` and from there becomes `building` again. `line` goes up
 * after a line is parsed, so a row completed by its line feed carries the number of that line.
 */
#include "csv_file.h"

#include "errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace bpnet::cli {
namespace {

constexpr std::size_t blockSize = 1 << 16;
constexpr std::size_t longestField = 1 << 20;

} // namespace

CsvFile::CsvFile(const std::string& path, char delimiter, const std::string& name)
    : path_(name.empty() ? path : name), block(blockSize) {
    // With an error code this test does not throw, so a path that does not exist goes on to open()
    // and gets the message there.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw UserError(path_ + ": is a folder, not a data file");
    }
    file.open(path, std::ios::binary);
    if (!file) {
        throw UserError(path_ + ": cannot be read: " + std::strerror(errno));
    }
    // The parser is set up after the last throw, because the destructor, which frees it, does not
    // run for a constructor that throws.
    csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
}

CsvFile::~CsvFile() {
    csv_free(&parser);
}

// Fields and rows reuse the strings of earlier ones, so that reading
// allocates nothing once the rows are alike.
void CsvFile::endField(void* text, std::size_t length, void* self) {
    CsvFile& csv = *static_cast<CsvFile*>(self);
    std::vector<std::string>& fields = csv.building.fields;
    if (csv.fieldCount < fields.size()) {
        fields[csv.fieldCount].assign(static_cast<const char*>(text), length);
    } else {
        fields.emplace_back(static_cast<const char*>(text), length);
    }
    ++csv.fieldCount;
}

// A row of one empty field is a line of blanks, skipped like an empty line.
void CsvFile::endRow(int, void* self) {
    CsvFile& csv = *static_cast<CsvFile*>(self);
    CsvRow& row = csv.building;
    // A reused row may have had more fields: after one of five, a row of three leaves two old
    // strings, cut off here.
    row.fields.resize(csv.fieldCount);
    csv.fieldCount = 0;
    if (row.fields.size() == 1 && row.fields[0].empty()) {
        return;
    }
    row.line = csv.line;
    csv.ready.push_back(std::move(row));
    if (csv.spareRows.empty()) {
        row = CsvRow();
    } else {
        row = std::move(csv.spareRows.back());
        csv.spareRows.pop_back();
    }
}

void CsvFile::failIfBroken() {
    if (csv_error(&parser) != CSV_SUCCESS) {
        throw UserError(path_ + ":" + std::to_string(line) + ": " +
                        (csv_error(&parser) == CSV_EPARSE ? "a quote is out of place"
                                                          : csv_strerror(csv_error(&parser))));
    }
    if (csv_get_buffer_size(&parser) > longestField && parser.entry_pos > longestField) {
        throw UserError(path_ + ":" + std::to_string(line) +
                        ": a field is longer than a megabyte (is a closing quote missing?)");
    }
}

// Parses the next block line by line, so that every row knows its line.
void CsvFile::feedBlock() {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    // A short last block sets eofbit and failbit but not badbit, so it is no error; gcount() says
    // how many bytes are new.
    if (file.bad()) {
        throw UserError(path_ + ": cannot be read: " + std::strerror(errno));
    }
    const char* begin = block.data();
    const char* const end = begin + file.gcount();
    if (atStart) {
        atStart = false;
        if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
            begin += 3;
        }
    }
    while (begin < end) {
        const char* feed = std::find(begin, end, '\n');
        const char* const stop = feed == end ? end : feed + 1;
        const std::size_t length = static_cast<std::size_t>(stop - begin);
        csv_parse(&parser, begin, length, endField, endRow, this);
        failIfBroken();
        if (feed != end) {
            ++line;
        }
        begin = stop;
    }
    // csv_fini() hands over a last row without a line end. A file of exactly 65536 bytes gets here
    // on its second read, which returns nothing.
    if (file.eof()) {
        if (csv_fini(&parser, endField, endRow, this) != 0) {
            throw UserError(path_ + ":" + std::to_string(line) + ": a quoted field is not closed");
        }
        finished = true;
    }
}

bool CsvFile::next(CsvRow& row) {
    // A block may complete no row, as when one quoted field runs through it, hence a loop.
    while (ready.empty() && !finished) {
        feedBlock();
    }
    if (ready.empty()) {
        return false;
    }
    std::swap(row, ready.front());
    spareRows.push_back(std::move(ready.front()));
    ready.pop_front();
    return true;
}

} // namespace bpnet::cli
