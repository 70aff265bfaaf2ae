#include "data/csv_file.h"

#include "data/fast/plain_line.h"
#include "system/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace bpnet::cli {
namespace {

// The file is read in pieces of this size; a line that fits in one is
// parsed whole, a longer one given to libcsv piece by piece.
constexpr std::size_t bufferSize = 1 << 18;
constexpr std::size_t longestField = 1 << 20;
// So a line that the fast path takes holds no field too long.
static_assert(bufferSize <= longestField);

} // namespace

CsvFile::CsvFile(const std::string& path, char delimiter, const std::string& name,
                 CsvReading reading)
    : path_(name.empty() ? path : name), reading(reading), plain(delimiter),
      buffer(new char[bufferSize]) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw UserError(path_ + ": is a folder, not a data file");
    }
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw UserError(path_ + ": cannot be read: " + std::strerror(errno));
    }
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
}

CsvFile::~CsvFile() {
    csv_free(&parser);
    ::close(descriptor);
}

// A field's bytes go after the row's others; the row's views are made
// when it ends, once its text no longer grows.
void CsvFile::endField(void* text, std::size_t length, void* self) {
    CsvFile& csv = *static_cast<CsvFile*>(self);
    const char* const bytes = static_cast<const char*>(text);
    std::vector<char>& row = csv.building.text;
    row.insert(row.end(), bytes, bytes + length);
    csv.ends.push_back(row.size());
    csv.fieldTooLong = csv.fieldTooLong || length > longestField;
}

// A row of one empty field is a line of blanks, skipped like an empty line.
void CsvFile::endRow(int, void* self) {
    CsvFile& csv = *static_cast<CsvFile*>(self);
    CsvRow& row = csv.building;
    const bool blank = csv.ends.size() == 1 && csv.ends[0] == 0;
    if (!blank) {
        row.fields.clear();
        std::size_t start = 0;
        for (const std::size_t stop : csv.ends) {
            row.fields.emplace_back(row.text.data() + start, stop - start);
            start = stop;
        }
        row.line = csv.line;
        row.numbers.clear();
        csv.ready.push_back(std::move(row));
        if (csv.spareRows.empty()) {
            row = CsvRow();
        } else {
            row = std::move(csv.spareRows.back());
            csv.spareRows.pop_back();
        }
    }
    row.text.clear();
    csv.ends.clear();
}

void CsvFile::failIfBroken() {
    if (csv_error(&parser) != CSV_SUCCESS) {
        throw UserError(path_ + ":" + std::to_string(line) + ": " +
                        (csv_error(&parser) == CSV_EPARSE ? "a quote is out of place"
                                                          : csv_strerror(csv_error(&parser))));
    }
    if (fieldTooLong ||
        (csv_get_buffer_size(&parser) > longestField && parser.entry_pos > longestField)) {
        throw UserError(path_ + ":" + std::to_string(line) +
                        ": a field is longer than a megabyte (is a closing quote missing?)");
    }
}

// Bytes of the current line, all of it or a piece, through libcsv.
void CsvFile::parse(const char* bytes, std::size_t length) {
    csv_parse(&parser, bytes, length, endField, endRow, this);
    failIfBroken();
}

// Reads more of the file after what is left unparsed, moved to the
// buffer's start; false where nothing more was read, at the end of the file.
bool CsvFile::fill() {
    std::memmove(buffer.get(), buffer.get() + begin, end - begin);
    end -= begin;
    begin = 0;
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.get() + end, bufferSize - end);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw UserError(path_ + ": cannot be read: " + std::strerror(errno));
        }
        end += static_cast<std::size_t>(got);
        atEof = got == 0;
        return got > 0;
    }
}

void CsvFile::finish() {
    if (csv_fini(&parser, endField, endRow, this) != 0) {
        throw UserError(path_ + ":" + std::to_string(line) + ": a quoted field is not closed");
    }
    failIfBroken();
    finished = true;
}

// Parses the file a line at a time until a row is ready: a line that
// libcsv would begin a row with and that needs no quotes goes through the
// fast path, into `row` at once; any other line, and a line longer than the
// buffer, through libcsv, whose rows wait in `ready`.
bool CsvFile::next(CsvRow& row) {
    for (;;) {
        if (!ready.empty()) {
            std::swap(row, ready.front());
            spareRows.push_back(std::move(ready.front()));
            ready.pop_front();
            return true;
        }
        if (finished) {
            return false;
        }
        const char* const data = buffer.get();
        const char* const feed =
            static_cast<const char*>(std::memchr(data + begin, '\n', end - begin));
        if (atStart && (end - begin >= 3 || feed || atEof)) {
            atStart = false;
            if (end - begin >= 3 && std::memcmp(data + begin, "\xEF\xBB\xBF", 3) == 0) {
                begin += 3;
            }
            continue;
        }
        if (!feed && !atEof) {
            if (begin == 0 && end == bufferSize) {
                parse(data, end); // a long line, in pieces
                begin = end;
                midLine = true;
            } else {
                fill();
            }
            continue;
        }
        if (begin == end) {
            finish();
            continue;
        }
        const std::size_t stop = feed ? static_cast<std::size_t>(feed - data) + 1 : end;
        fast::PlainLine split = fast::PlainLine::Other;
        // libcsv's state 0, ROW_NOT_BEGUN: no part of a row is pending.
        if (reading == CsvReading::Fast && !midLine && parser.pstate == 0) {
            split = plain.split(data + begin, feed ? feed : data + end, row.text, row.fields,
                                row.numbers);
        }
        if (split == fast::PlainLine::Other) {
            parse(data + begin, stop - begin);
        }
        begin = stop;
        const long at = line;
        if (feed) {
            midLine = false;
            ++line;
        }
        if (split == fast::PlainLine::Row) {
            row.line = at;
            return true;
        }
    }
}

} // namespace bpnet::cli
