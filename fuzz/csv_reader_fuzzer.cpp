// Arbitrary bytes as a CSV file, with the delimiter drawn from the first
// byte, read twice: through libcsv alone (CsvReading::Plain, which defines
// the rows) and with the fast path for lines without quotes. Both give the
// same rows, lines and message; every cell's number, as the fast path keeps
// it, is readNumber's, bit for bit, and so is fast::readNumber's.
#include "data/csv_file.h"
#include "data/data_layout.h"
#include "data/fast/number_scan.h"
#include "system/errors.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace bpnet::cli;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool sameNumber(std::string_view cell, bool fastTakes, double fast) {
    double plain = 0;
    const bool plainTakes = readNumber(cell, plain);
    return fastTakes == plainTakes && (!plainTakes || std::memcmp(&fast, &plain, sizeof fast) == 0);
}

struct Reading {
    std::vector<std::vector<std::string>> rows;
    std::vector<long> lines;
    std::string error;
};

Reading readAll(const std::string& path, char delimiter, CsvReading how) {
    Reading reading;
    try {
        CsvFile csv(path, delimiter, "", how);
        for (CsvRow row; csv.next(row);) {
            reading.rows.emplace_back(row.fields.begin(), row.fields.end());
            reading.lines.push_back(row.line);
            for (std::size_t i = 0; i < row.fields.size(); ++i) {
                double value = 0;
                check(sameNumber(row.fields[i], fast::numberIn(row, i, value), value));
                check(sameNumber(row.fields[i], fast::readNumber(row.fields[i], value), value));
            }
        }
    } catch (const UserError& error) {
        reading.error = error.what();
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    static const std::string path =
        "/tmp/bpnet-csv-reader-fuzz-" + std::to_string(::getpid()) + ".csv";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    // Delimiters that may stand in a number too ('.', 'e', '-', '+', '0'),
    // and bytes beyond ASCII, besides the usual ones.
    static constexpr char delimiters[] = ",;\t |.e-+0\xa7\xff";
    const char delimiter = delimiters[data[0] % (sizeof delimiters - 1)];
    const Reading plain = readAll(path, delimiter, CsvReading::Plain);
    const Reading fast = readAll(path, delimiter, CsvReading::Fast);
    check(fast.rows == plain.rows);
    check(fast.lines == plain.lines);
    check(fast.error == plain.error);
    return 0;
}
