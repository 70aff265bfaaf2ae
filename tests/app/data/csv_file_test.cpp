// The bpnet tool's CSV reader: the rows, their lines and the messages of a
// table of tricky cases, read through libcsv alone (CsvReading::Plain, the
// definition) and with the fast path for lines without quotes; then both
// readings compared on many generated files, on lines longer than the
// buffer, across the buffer's ends and through a pipe.
#include "data/csv_file.h"
#include "support/scratch_directory.h"
#include "system/errors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bpnet::cli {
namespace {

using testing::ScratchDirectory;
using testing::writeFile;

// One whole pass over a file, whether it reached the end or stopped at an error. rows and lines
// run in parallel: lines[r] is the line number given for rows[r]. An error doesn't clear them, so
// the rows delivered before it still count in a comparison.
struct Reading {
    std::vector<std::vector<std::string>> rows;
    std::vector<long> lines;
    std::string error; // the UserError's message that ended the reading, if any

    // Two readings agree when they give the same rows and line numbers and also stop in the same
    // way, with the same message or with none.
    bool operator==(const Reading& other) const {
        return rows == other.rows && lines == other.lines && error == other.error;
    }
};

// GoogleTest finds this operator for the values of a failed EXPECT_EQ. PrintToString escapes line
// breaks, tabs and other control bytes, so a field holding "c\nd" still prints on one line.
std::ostream& operator<<(std::ostream& out, const Reading& reading) {
    for (std::size_t r = 0; r < reading.rows.size(); ++r) {
        out << "line " << reading.lines[r] << ":";
        for (const std::string& field : reading.rows[r]) {
            out << " [" << ::testing::PrintToString(field) << "]";
        }
        out << "\n";
    }
    return out << "error: " << reading.error;
}

// Drives CsvFile to its end and turns a thrown UserError into data, so that tests compare failures
// like any other result. The name in messages is fixed to "data.csv" whatever the path is, which
// is why expected errors carry that name even for other files.
Reading readAll(const std::string& path, char delimiter, CsvReading how) {
    Reading reading;
    try {
        // Constructed within the try, so a file that can't be opened also ends up in error, with
        // no rows.
        CsvFile csv(path, delimiter, "data.csv", how);
        for (CsvRow row; csv.next(row);) {
            // The one CsvRow is filled again on each turn, so its fields are copied into strings
            // of their own here.
            reading.rows.emplace_back(row.fields.begin(), row.fields.end());
            reading.lines.push_back(row.line);
        }
    } catch (const UserError& error) {
        reading.error = error.what();
    }
    return reading;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvFile, ReadsEveryTrickyCaseAsRfc4180AndLibcsvSay) {
    const ScratchDirectory directory;
    const std::string megabyte(1 << 20, 'x');
    const struct {
        const char* name;
        // A std::string, so that NulByteInAField can give its length of 6; a bare literal would be
        // cut at the NUL. The byte-order marks stand in literals of their own because a following
        // "a" or "b" is a hex digit and would be taken into the \xBF escape.
        std::string text;
        char delimiter;
        Rows rows;
        std::vector<long> lines;
        // Empty when the file reads to its end. For QuoteNotClosed the line is 3, since both line
        // feeds have been passed when the text runs out.
        std::string error;
    } cases[] = {
        {"PlainRows", "a,b,c\n1,2,3\n", ',', {{"a", "b", "c"}, {"1", "2", "3"}}, {1, 2}, ""},
        {"BlanksAroundFieldsTakenOff", " a , b\t,c d \n", ',', {{"a", "b", "c d"}}, {1}, ""},
        {"BlankLinesSkipped", "a\n\n  \n\t\nb\n", ',', {{"a"}, {"b"}}, {1, 5}, ""},
        {"CrLfLineEnds", "a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}, {1, 2}, ""},
        {"BlankBeforeCrLf", "a,b \r\nc,\r\n", ',', {{"a", "b"}, {"c", ""}}, {1, 2}, ""},
        {"CrAloneEndsARow", "a,b\rc,d\n", ',', {{"a", "b"}, {"c", "d"}}, {1, 1}, ""},
        {"CrAtTheEndOfAFile", "a,b\r", ',', {{"a", "b"}}, {1}, ""},
        {"TwoCrsBeforeTheLf", "a,b\r\r\nc\n", ',', {{"a", "b"}, {"c"}}, {1, 2}, ""},
        {"LastLineWithoutLineEnd", "a,b\nc,d", ',', {{"a", "b"}, {"c", "d"}}, {1, 2}, ""},
        {"EmptyFields", ",a,,b,\n", ',', {{"", "a", "", "b", ""}}, {1}, ""},
        {"OnlyADelimiter", ",\n", ',', {{"", ""}}, {1}, ""},
        {"BlanksAfterTheLastDelimiter", "a,  \n", ',', {{"a", ""}}, {1}, ""},
        {"QuotedDelimiterAndLineBreak",
         "\"a,b\",\"c\nd\"\ne,f\n",
         ',',
         {{"a,b", "c\nd"}, {"e", "f"}},
         {2, 3},
         ""},
        {"DoubledQuote", "\"say \"\"hi\"\"\",x\n", ',', {{"say \"hi\"", "x"}}, {1}, ""},
        {"QuotedBlanksKept", "\" a \",b\n", ',', {{" a ", "b"}}, {1}, ""},
        {"BlanksAroundAQuotedField", "  \"a\"  ,b\n", ',', {{"a", "b"}}, {1}, ""},
        {"EmptyQuotedFieldAloneIsABlankLine", "\"\"\na\n", ',', {{"a"}}, {2}, ""},
        {"QuotedCrLfWithin", "\"a\r\nb\",c\r\n", ',', {{"a\r\nb", "c"}}, {2}, ""},
        {"ByteOrderMark",
         "\xEF\xBB\xBF"
         "a,b\n",
         ',',
         {{"a", "b"}},
         {1},
         ""},
        {"ByteOrderMarkOnlyAtTheStart",
         "a\n\xEF\xBB\xBF"
         "b\n",
         ',',
         {{"a"},
          {"\xEF\xBB\xBF"
           "b"}},
         {1, 2},
         ""},
        {"ShortFileWithoutAByteOrderMark", "a", ',', {{"a"}}, {1}, ""},
        {"TabDelimiterEveryTabPartsFields",
         "a\t\tb\n\tc\t\n",
         '\t',
         {{"a", "", "b"}, {"", "c", ""}},
         {1, 2},
         ""},
        {"TabDelimiterAndSpaces", "a \t b\n", '\t', {{"a", "b"}}, {1}, ""},
        {"TabDelimiterLineOfATab", "\t\n", '\t', {{"", ""}}, {1}, ""},
        {"SpaceDelimiter", "a  b \n c\td\n", ' ', {{"a", "", "b", ""}, {"", "c\td"}}, {1, 2}, ""},
        {"SemicolonDelimiter", "a;b,c\n", ';', {{"a", "b,c"}}, {1}, ""},
        {"NulByteInAField",
         std::string("a\0b,c\n", 6),
         ',',
         {{std::string("a\0b", 3), "c"}},
         {1},
         ""},
        {"QuoteOutOfPlace",
         "a,b\nc,d\"e\n",
         ',',
         {{"a", "b"}},
         {1},
         "data.csv:2: a quote is out of place"},
        {"TextAfterAClosingQuote", "\"a\"b\n", ',', {}, {}, "data.csv:1: a quote is out of place"},
        {"TextAfterAClosingQuoteAndBlanks",
         "x\n\"a\"  b,c\n",
         ',',
         {{"x"}},
         {1},
         "data.csv:2: a quote is out of place"},
        {"QuotesOnlyADoubledQuote", "\"\"\"\",\"a\"\"\"\n", ',', {{"\"", "a\""}}, {1}, ""},
        {"TwoEmptyQuotedFields", "\"\",\"\"\n", ',', {{"", ""}}, {1}, ""},
        {"QuotedFieldThenCrLf", "\"a\",\"b\"\r\nc\r\n", ',', {{"a", "b"}, {"c"}}, {1, 2}, ""},
        {"QuotedFieldThenCrAlone", "\"a\"\rb\n", ',', {{"a"}, {"b"}}, {1, 1}, ""},
        {"QuotedNumbers", "\"1.5\",\" 2\",\"-0\"\n", ',', {{"1.5", " 2", "-0"}}, {1}, ""},
        {"QuotedTabDelimiter", "\"a\tb\"\t\"c\"\n", '\t', {{"a\tb", "c"}}, {1}, ""},
        {"QuoteNotClosed",
         "a\n\"b\n",
         ',',
         {{"a"}},
         {1},
         "data.csv:3: a quoted field is not closed"},
        {"FieldOfAMegabyte", megabyte + ",a\n", ',', {{megabyte, "a"}}, {1}, ""},
        {"FieldOverAMegabyte",
         "a\n" + megabyte + "y,a\n",
         ',',
         {{"a"}},
         {1},
         "data.csv:2: a field is longer than a megabyte (is a closing quote missing?)"},
        {"QuotedFieldOverAMegabyte",
         "\"" + megabyte + "\nyz\",a\n",
         ',',
         {},
         {},
         "data.csv:1: a field is longer than a megabyte (is a closing quote missing?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("data.csv", c.text);
        const Reading expected{c.rows, c.lines, c.error};
        // Both ways are held to the same written result, not just to each other, so a mistake they
        // share shows up as well.
        EXPECT_EQ(readAll("data.csv", c.delimiter, CsvReading::Plain), expected);
        EXPECT_EQ(readAll("data.csv", c.delimiter, CsvReading::Fast), expected);
    }
}

TEST(CsvFile, NamesAMissingFileAndAFolder) {
    const ScratchDirectory directory;
    ::mkdir("folder.csv", 0700);
    EXPECT_EQ(readAll("missing.csv", ',', CsvReading::Fast).error,
              "data.csv: cannot be read: No such file or directory");
    // POSIX lets a folder be opened for reading, so a failed open alone would not bring about this
    // message.
    EXPECT_EQ(readAll("folder.csv", ',', CsvReading::Fast).error,
              "data.csv: is a folder, not a data file");
}

// Rows kept while later rows are read keep their fields.
TEST(CsvFile, ARowKeepsItsFieldsWhileOthersAreRead) {
    const ScratchDirectory directory;
    // The first row has a quoted field and the second has none, so a row of each kind is held
    // while the rest are read.
    std::string text = "\"x,y\",z\nheader,names\n";
    // These rows come to 988,890 bytes, enough to show fields that merely point into memory the
    // reader uses again.
    for (int i = 0; i < 100000; ++i) {
        text += std::to_string(i) + ",row\n";
    }
    writeFile("data.csv", text);
    CsvFile csv("data.csv", ',');
    CsvRow first, second, row;
    ASSERT_TRUE(csv.next(first));
    ASSERT_TRUE(csv.next(second));
    long rows = 0;
    while (csv.next(row)) {
        ++rows;
    }
    EXPECT_EQ(rows, 100000);
    EXPECT_EQ(std::vector<std::string>(first.fields.begin(), first.fields.end()),
              (std::vector<std::string>{"x,y", "z"}));
    EXPECT_EQ(std::vector<std::string>(second.fields.begin(), second.fields.end()),
              (std::vector<std::string>{"header", "names"}));
    // Moved only after second has been checked. Fields that pointed into the row object itself
    // would not survive this.
    const CsvRow moved = std::move(second);
    EXPECT_EQ(moved.fields[1], "names");
}

// Text drawn from the bytes that matter to a CSV reader.
std::string drawnText(std::mt19937& random, std::size_t length) {
    // A list of characters, not a string literal, so there is no closing NUL and sizeof minus 1 is
    // the last index, 11. The line feed stands twice and is drawn 2 times in 12, which gives short
    // texts several lines.
    static const char pieces[] = {'a', '1', '.', ' ', '\t', ',', ';', '"', '\r', '\n', '\n', 'b'};
    std::uniform_int_distribution<std::size_t> piece(0, sizeof pieces - 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += pieces[piece(random)];
    }
    return text;
}

TEST(CsvReadingAgrees, OnDrawnFilesOfEveryDelimiter) {
    const ScratchDirectory directory;
    // A fixed seed repeats the same files on each run, so a failing trial can be run again.
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> length(0, 64);
    for (int trial = 0; trial < 8000; ++trial) {
        // Takes the delimiters in turn, 2000 trials each; trial 5 gets the semicolon.
        const char delimiter = ",;\t "[trial % 4];
        writeFile("data.csv", drawnText(random, length(random)));
        const Reading plain = readAll("data.csv", delimiter, CsvReading::Plain);
        // Many drawn files are malformed, and then the rows before the error and its message must
        // match. ASSERT stops at the first difference, while data.csv still holds the text that
        // the message prints.
        ASSERT_EQ(readAll("data.csv", delimiter, CsvReading::Fast), plain)
            << "trial " << trial << ": " << ::testing::PrintToString(testing::readFile("data.csv"))
            << " with delimiter " << ::testing::PrintToString(delimiter);
    }
}

// Files of many lines, a few of them quoted across lines or longer than the
// buffer, so that lines stand across the ends of every read.
TEST(CsvReadingAgrees, AcrossTheBuffersEndsAndOnLongLines) {
    const ScratchDirectory directory;
    std::mt19937 random(8);
    for (const std::size_t longest : {40, 3000, 600000}) {
        SCOPED_TRACE(longest);
        std::string text;
        std::uniform_int_distribution<std::size_t> length(0, longest);
        while (text.size() < 3000000) {
            const std::size_t size = length(random);
            std::string line(size, '7');
            // Commas go at index 0 and then 1 to 9 places apart, so fields hold 0 to 8 digits.
            // However long the line, no field comes near the megabyte limit.
            for (std::size_t i = 0; i < size; i += 1 + random() % 9) {
                line[i] = ',';
            }
            // About one line in fifty gets a quoted field holding a delimiter and a line break.
            // The leading comma opens a new field, so the quote is in its proper place.
            if (random() % 50 == 0) {
                line += ",\"quoted,\n" + std::to_string(random()) + "\"";
            }
            text += line + (random() % 3 == 0 ? "\r\n" : "\n");
        }
        writeFile("data.csv", text);
        const Reading plain = readAll("data.csv", ',', CsvReading::Plain);
        // Without this and the row count, two readings that both stopped early would agree while
        // comparing very little.
        EXPECT_EQ(plain.error, "");
        EXPECT_GT(plain.rows.size(), 10u);
        // EXPECT_TRUE on the comparison keeps a failure from printing both readings, each some
        // megabytes long.
        EXPECT_TRUE(readAll("data.csv", ',', CsvReading::Fast) == plain);
    }
}

// A pipe gives its bytes a few at a time, the byte-order mark split too.
TEST(CsvReadingAgrees, ThroughAPipeWrittenByteByByte) {
    const ScratchDirectory directory;
    const std::string text = "\xEF\xBB\xBF"
                             "w,h\n1,\"2\n3\"\n4,5\r\n";
    writeFile("data.csv", text);
    ASSERT_EQ(::mkfifo("pipe.csv", 0600), 0);
    // A thread of its own is needed because opening a pipe waits until the other end is opened
    // too. It uses text by reference, so it must be joined before text goes away. Closing its end
    // is what lets the reader see the end of the file.
    std::thread writer([&] {
        const int out = ::open("pipe.csv", O_WRONLY);
        for (const char c : text) {
            ASSERT_EQ(::write(out, &c, 1), 1);
            // The pause gives the reader time to take each byte before the next one arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(out);
    });
    const Reading piped = readAll("pipe.csv", ',', CsvReading::Fast);
    writer.join();
    EXPECT_EQ(piped, (Reading{{{"w", "h"}, {"1", "2\n3"}, {"4", "5"}}, {1, 3, 4}, ""}));
    // The same bytes from an ordinary file, read the plain way, must give what came through the
    // pipe.
    EXPECT_EQ(readAll("data.csv", ',', CsvReading::Plain), piped);
}

} // namespace
} // namespace bpnet::cli
