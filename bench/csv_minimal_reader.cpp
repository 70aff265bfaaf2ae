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
// Given an ANSWERS path, it also writes what bpnet predict writes for a
// model of three classes, the least of it: a header, and for every row a
// class's name and three numbers between -1 and 1, each the shortest text
// that reads back to its float (std::to_chars), made from the row's
// numbers by a few sums in place of a network. The file replaces ANSWERS
// as bpnet replaces one (bpnet::AtomicFile): written beside it, flushed to
// the disk and renamed over it; ANSWERS may not name DATA. Its time counts
// in the seconds printed.
//
// Usage: bpnet-csv-minimal-reader DATA fast_float|from_chars [ANSWERS]
// Prints one line: rows, bytes, seconds and the sum.
#include <bpnet/atomic_file.h>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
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

// A number between -1 and 1 from a sum, with as many digits as a network's
// output has: the fraction of a multiple of it.
float spread(double sum) {
    const double turns = sum * 0.0001234567;
    return static_cast<float>(2 * (turns - std::floor(turns)) - 1);
}

// The answers, each row's made from its numbers, written in blocks of
// 1 MiB through the library's AtomicFile, as bpnet predict writes them: a
// temporary file flushed to the disk and renamed over the target.
class Answers {
public:
    explicit Answers(const std::string& path) : file(path) { text.reserve(block + 256); }

    void header() {
        add("kind,kind:large,kind:medium,kind:small");
        endRow();
    }
    void number(long field, double value) { parts[field % 3] += value; }
    // The row's class, from where it begins to the end of its line.
    void row(std::string_view kind) {
        add(kind);
        for (double& part : parts) {
            add(spread(part));
            part = 0;
        }
        endRow();
    }
    void finish() {
        file.write(std::string_view(text.data(), text.size()));
        file.commit();
    }

private:
    void add(std::string_view field) { text.insert(text.end(), field.begin(), field.end()); }
    void add(float number) {
        char digits[32];
        text.push_back(',');
        char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text.insert(text.end(), digits, end);
    }
    void endRow() {
        text.push_back('\n');
        if (text.size() >= block) {
            file.write(std::string_view(text.data(), text.size()));
            text.clear();
        }
    }

    static constexpr std::size_t block = 1 << 20;
    bpnet::AtomicFile file;
    std::vector<char> text;
    double parts[3] = {}; // of the row's numbers
};

// What the reader alone does beside the reading: nothing.
struct NoAnswers {
    void header() {}
    void number(long, double) {}
    void row(std::string_view) {}
    void finish() {}
};

int failed(const char* path) {
    std::perror(path);
    return 1;
}

// Reads the file, and hands `answers` its numbers and each row's end.
// Flattened, so that fast_float's steps are inlined into the loop whatever
// else the program holds.
template <bool FastFloat, typename Answers>
[[gnu::flatten]] int readAll(const char* path, Answers& answers) {
    const int file = ::open(path, O_RDONLY);
    if (file < 0) {
        return failed(path);
    }
    std::vector<char> buffer(1 << 20);
    std::size_t kept = 0, bytes = 0;
    long rows = 0, fields = -1;
    double sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t got = ::read(file, buffer.data() + kept, buffer.size() - kept);
        if (got < 0) {
            return failed(path);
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
                answers.header();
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
                answers.number(f, value);
            }
            sum += double(classLength(q, line));
            answers.row(std::string_view(q, static_cast<std::size_t>(line - q)));
            ++rows;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, kept);
        if (got == 0) {
            break;
        }
    }
    answers.finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(file);
    std::printf("rows=%ld bytes=%zu seconds=%.6f sum=%.17g\n", rows, bytes, seconds, sum);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string reader = argc == 3 || argc == 4 ? argv[2] : "";
    if (reader != "fast_float" && reader != "from_chars") {
        std::fprintf(stderr,
                     "usage: bpnet-csv-minimal-reader DATA fast_float|from_chars [ANSWERS]\n");
        return 2;
    }
    if (argc == 4) {
        std::error_code unknown;
        if (std::filesystem::equivalent(argv[1], argv[3], unknown)) {
            std::fprintf(stderr, "%s: is the data; the answers need a file of their own\n",
                         argv[3]);
            return 2;
        }
        try {
            Answers answers(argv[3]);
            return reader == "fast_float" ? readAll<true>(argv[1], answers)
                                          : readAll<false>(argv[1], answers);
        } catch (const bpnet::FileError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    NoAnswers none;
    return reader == "fast_float" ? readAll<true>(argv[1], none) : readAll<false>(argv[1], none);
}
