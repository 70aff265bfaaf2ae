// The least a program must do to read a CSV of numbers and a class, the
// measure that bpnet's CSV passes are held against (bench/csv_passes.py):
// the file read in blocks of 1 MiB, split into lines at LF, every field but
// the last read as a number from where the one before it ended (fast_float,
// or std::from_chars after a memchr for the delimiter), its quotes skipped
// where it has them, the last taken as a class's name, unquoted where it is
// quoted. The header's commas say how many numbers a row holds. It
// checks nothing and keeps nothing but a sum, which it prints so that no
// work can be left out.
//
// Usage: bpnet-csv-minimal-reader DATA fast_float|from_chars
// Prints one line: rows, bytes, seconds and the sum.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The class at the end of a line: quoted, where a doubled quote stands for
// one, or not.
std::size_t classLength(const char* p, const char* end) {
    if (p == end || *p != '"') {
        return static_cast<std::size_t>(end - p);
    }
    std::size_t length = 0;
    for (++p; p < end; ++p, ++length) {
        if (*p == '"' && (++p == end || *p != '"')) {
            break;
        }
    }
    return length;
}

template <bool FastFloat> int readAll(const char* path) {
    const int file = ::open(path, O_RDONLY);
    if (file < 0) {
        std::perror(path);
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    std::size_t kept = 0, bytes = 0;
    long rows = 0, fields = -1;
    double sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t got = ::read(file, buffer.data() + kept, buffer.size() - kept);
        if (got < 0) {
            std::perror(path);
            return 1;
        }
        bytes += static_cast<std::size_t>(got);
        const char* p = buffer.data();
        const char* const end = p + kept + static_cast<std::size_t>(got);
        for (const char* line; (line = static_cast<const char*>(std::memchr(p, '\n', end - p)));
             p = line + 1) {
            if (fields < 0) { // the header: as many numbers as it has commas
                fields = 0;
                for (const char* c = p; c < line; ++c) {
                    fields += *c == ',';
                }
                continue;
            }
            const char* q = p;
            for (long f = 0; f < fields; ++f) {
                const bool quoted = *q == '"'; // a number in quotes, which it skips
                q += quoted;
                double value = 0;
                if (FastFloat) {
                    q = fast_float::from_chars(q, line, value).ptr + 1 + quoted;
                } else {
                    const char* const stop =
                        static_cast<const char*>(std::memchr(q, quoted ? '"' : ',', line - q));
                    std::from_chars(q, stop, value);
                    q = stop + 1 + quoted;
                }
                sum += value;
            }
            sum += double(classLength(q, line));
            ++rows;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, kept);
        if (got == 0) {
            break;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(file);
    std::printf("rows=%ld bytes=%zu seconds=%.6f sum=%.17g\n", rows, bytes, seconds, sum);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string reader = argc == 3 ? argv[2] : "";
    if (reader != "fast_float" && reader != "from_chars") {
        std::fprintf(stderr, "usage: bpnet-csv-minimal-reader DATA fast_float|from_chars\n");
        return 2;
    }
    return reader == "fast_float" ? readAll<true>(argv[1]) : readAll<false>(argv[1]);
}
