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
// as bpnet replaces one: written beside it, flushed to the disk and
// renamed over it. Its time counts in the seconds printed.
//
// Usage: bpnet-csv-minimal-reader DATA fast_float|from_chars [ANSWERS]
// Prints one line: rows, bytes, seconds and the sum.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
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

// The answers' file, written in blocks of 1 MiB beside its place and
// renamed into it when complete; each row's answers made from its numbers.
class Answers {
public:
    explicit Answers(const char* path) : path(path), scratch(this->path + ".tmp") {
        file = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        text.reserve(block + 256);
    }
    bool opened() const { return file >= 0; }

    bool header() {
        add("kind,kind:large,kind:medium,kind:small");
        return endRow();
    }
    void number(long field, double value) { parts[field % 3] += value; }
    // The row's class, from where it begins to the end of its line.
    bool row(std::string_view kind) {
        add(kind);
        for (double& part : parts) {
            add(spread(part));
            part = 0;
        }
        return endRow();
    }
    bool finish() {
        return flush() && ::fsync(file) == 0 && ::close(file) == 0 &&
               std::rename(scratch.c_str(), path.c_str()) == 0;
    }

private:
    void add(std::string_view field) { text.insert(text.end(), field.begin(), field.end()); }
    void add(float number) {
        char digits[32];
        text.push_back(',');
        char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text.insert(text.end(), digits, end);
    }
    bool endRow() {
        text.push_back('\n');
        return text.size() < block || flush();
    }
    bool flush() {
        const bool written = ::write(file, text.data(), text.size()) == ssize_t(text.size());
        text.clear();
        return written;
    }

    static constexpr std::size_t block = 1 << 20;
    std::string path, scratch;
    int file = -1;
    std::vector<char> text;
    double parts[3] = {}; // of the row's numbers
};

// What the reader alone does beside the reading: nothing.
struct NoAnswers {
    bool header() { return true; }
    void number(long, double) {}
    bool row(std::string_view) { return true; }
    bool finish() { return true; }
};

int failed(const char* path) {
    std::perror(path);
    return 1;
}

// Reads the file, and hands `answers` its numbers and each row's end.
// Flattened, so that fast_float's steps are inlined into the loop whatever
// else the program holds.
template <bool FastFloat, typename Answers>
[[gnu::flatten]] int readAll(const char* path, Answers answers, const char* answersPath) {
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
                if (!answers.header()) {
                    return failed(answersPath);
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
                answers.number(f, value);
            }
            sum += double(classLength(q, line));
            if (!answers.row(std::string_view(q, static_cast<std::size_t>(line - q)))) {
                return failed(answersPath);
            }
            ++rows;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, kept);
        if (got == 0) {
            break;
        }
    }
    if (!answers.finish()) {
        return failed(answersPath);
    }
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
        Answers answers(argv[3]);
        if (!answers.opened()) {
            return failed(argv[3]);
        }
        return reader == "fast_float" ? readAll<true>(argv[1], std::move(answers), argv[3])
                                      : readAll<false>(argv[1], std::move(answers), argv[3]);
    }
    return reader == "fast_float" ? readAll<true>(argv[1], NoAnswers(), "")
                                  : readAll<false>(argv[1], NoAnswers(), "");
}
