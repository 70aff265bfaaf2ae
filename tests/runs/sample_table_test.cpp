// Sample tables: every float back as it was written, whatever its bits; a
// table that is broken or truncated refused with its path and what is
// wrong, before it is used; a table written whole or not at all.
#include "bpnet/owned_network.h"
#include "bpnet/sample_table.h"
#include "support/float_bits.h"
#include "support/scratch_directory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace bpnet {
namespace {

using testing::bitsOf;
using testing::floatOfBits;
using testing::readFile;
using testing::writeFile;

// Every record of a table, read back through a source in file order.
std::vector<std::uint32_t> readBack(const SampleTable& table) {
    // The network only receives the samples: the source writes each record into its inputs and
    // targets, so it needs the table's shape and is never trained.
    OwnedNetwork owned = makeNetwork({table.inputCount(), table.outputCount()});
    Network& nn = *owned;
    TableSamples samples(table);
    samples.beginPass(SampleOrder::File, 0, 0);
    std::vector<std::uint32_t> bits;
    while (samples.next(nn)) {
        for (int i = 0; i < table.inputCount(); ++i) {
            // Bits are collected instead of floats, because a NaN equals nothing, itself included,
            // and -0 equals 0 as a float.
            bits.push_back(bitsOf(nn.inputs[i]));
        }
        for (int i = 0; i < table.outputCount(); ++i) {
            bits.push_back(bitsOf(nn.targets[i]));
        }
    }
    return bits;
}

class SampleTables : public ::testing::Test {
protected:
    // The tests name their files by relative path and count the entries of ".", so they rely on
    // this member giving each test an empty current directory.
    testing::ScratchDirectory directory;
};

TEST_F(SampleTables, GiveBackEveryFloatBitForBit) {
    // -0, the least subnormal, a quiet and a signalling NaN with payloads,
    // infinities, the float that a text round trip through double moves.
    const std::vector<std::uint32_t> values = {0x80000000, 0x00000001, 0x7fc12345,
                                               0x7f800001, 0xff800000, 0x7f800000,
                                               0x15ae43fd, 0x3f800000, 0x7f7fffff};
    SampleTableWriter writer("t.table", 2, 1);
    // Three values make one record of two inputs and a target, so the nine values give three
    // records. A tail of fewer than three would be left out, and the comparison with all of values
    // would then fail.
    for (std::size_t i = 0; i + 3 <= values.size(); i += 3) {
        const float inputs[] = {floatOfBits(values[i]), floatOfBits(values[i + 1])};
        const float target = floatOfBits(values[i + 2]);
        writer.add(inputs, &target);
    }
    writer.finish();
    const SampleTable table("t.table");
    EXPECT_EQ(table.inputCount(), 2);
    EXPECT_EQ(table.outputCount(), 1);
    EXPECT_EQ(table.sampleCount(), 3u);
    EXPECT_EQ(readBack(table), values);
    // The header takes 64 bytes and each record three floats of 4 bytes, so the file is 64 + 36 =
    // 100 bytes long, with no padding between records.
    EXPECT_EQ(std::filesystem::file_size("t.table"), 64u + 3 * 12);
}

// A scratch table is put in place without waiting for the disk: the same
// bytes, over an earlier file, with no temporary file left beside it.
TEST_F(SampleTables, AScratchTableHoldsTheBytesOfAKeptOne) {
    // Only the scratch path has a file beforehand, so this also checks that a scratch table
    // replaces what was there.
    writeFile("scratch.table", "earlier");
    for (const auto& [path, keeping] : {std::pair{"kept.table", TableKeeping::Kept},
                                        std::pair{"scratch.table", TableKeeping::Scratch}}) {
        SampleTableWriter writer(path, 3, 1, keeping);
        for (int s = 0; s < 1000; ++s) {
            // The values include a negative zero, from -0.5f * 0 in the first record, and the
            // subnormal 1e-40f.
            const float inputs[] = {float(s), -0.5f * float(s), 1e-40f}, target = 0.9f;
            writer.add(inputs, &target);
        }
        writer.finish();
    }
    EXPECT_EQ(readFile("scratch.table"), readFile("kept.table"));
    EXPECT_EQ(SampleTable("scratch.table").sampleCount(), 1000u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared. A temporary file left behind would show as a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.table", "scratch.table"}));
}

TEST_F(SampleTables, ManySamplesCrossTheWritersPiecesAndTheReadersWindows) {
    SampleTableWriter writer("t.table", 3, 2);
    std::vector<std::uint32_t> expected;
    // Each value's bit pattern is its own position in the table, so a lost, repeated or misplaced
    // float shows at once. The records take 200000 * 20 bytes, about 4 MB.
    for (std::uint32_t s = 0; s < 200000; ++s) {
        float record[5];
        for (std::uint32_t v = 0; v < 5; ++v) {
            record[v] = floatOfBits(s * 5 + v);
            expected.push_back(s * 5 + v);
        }
        writer.add(record, record + 3);
    }
    writer.finish();
    EXPECT_EQ(readBack(SampleTable("t.table")), expected);
}

// Pass after pass, in file order and shuffled, a table of one window (kept
// between passes) and one of several (read again) give every record once.
TEST_F(SampleTables, EveryPassGivesEveryRecordOnceWhetherItsWindowIsKeptOrRead) {
    for (const std::uint32_t count : {1000u, 600000u}) {
        SCOPED_TRACE(count);
        SampleTableWriter writer("t.table", 1, 1);
        for (std::uint32_t s = 0; s < count; ++s) {
            // The target is the negated input, so a record put together from two different rows is
            // noticed. Whole numbers up to 2^24 are exact in a float, which 600000 stays well
            // below.
            const float value = float(s), target = -float(s);
            writer.add(&value, &target);
        }
        writer.finish();
        const SampleTable table("t.table");
        OwnedNetwork owned = makeNetwork({1, 1});
        // One source serves all six passes, so a change from file order to shuffled order on a
        // source already in use is covered too.
        TableSamples samples(table);
        for (const SampleOrder order : {SampleOrder::File, SampleOrder::Shuffled}) {
            std::vector<float> first;
            for (std::uint64_t pass = 0; pass < 3; ++pass) {
                std::vector<float> seen;
                // The seed stays 7 and only the pass number changes, so the new order expected of
                // each shuffled pass has to come from the pass number.
                samples.beginPass(order, 7, pass);
                while (samples.next(*owned)) {
                    ASSERT_EQ(owned->targets[0], -owned->inputs[0]);
                    seen.push_back(owned->inputs[0]);
                }
                if (pass == 0) {
                    // This copy is taken before the sort below, so it keeps the order in which the
                    // first pass gave the records. Later passes are compared with it, not with
                    // each other.
                    first = seen;
                } else if (order == SampleOrder::Shuffled) {
                    EXPECT_NE(seen, first) << "pass " << pass;
                }
                // Only shuffled passes are sorted. In file order the loop below therefore checks
                // the order itself, while for a shuffle it checks that each record came exactly
                // once.
                if (order == SampleOrder::Shuffled) {
                    std::sort(seen.begin(), seen.end());
                }
                // The size is asserted first, because the loop below indexes seen up to count.
                ASSERT_EQ(seen.size(), count);
                for (std::uint32_t s = 0; s < count; ++s) {
                    ASSERT_EQ(seen[s], float(s)) << "pass " << pass << ", record " << s;
                }
            }
        }
    }
}

TEST_F(SampleTables, AnEmptyTableHoldsNoSample) {
    SampleTableWriter("t.table", 4, 2).finish();
    const SampleTable table("t.table");
    EXPECT_EQ(table.sampleCount(), 0u);
    EXPECT_TRUE(readBack(table).empty());
}

TEST_F(SampleTables, AnUnfinishedTableLeavesTheEarlierFileAndNoTrace) {
    writeFile("t.table", "earlier");
    {
        // The writer is destroyed at the end of this block without finish(), which is how a table
        // is abandoned.
        SampleTableWriter writer("t.table", 1, 1);
        const float value = 1;
        writer.add(&value, &value);
    }
    EXPECT_EQ(readFile("t.table"), "earlier");
    // The distance between the two iterators is the number of entries: one is the earlier file,
    // and a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(SampleTables, AWriterRefusesWhatCannotBeATable) {
    // Nothing is added or finished in these four checks, so the refusal must come from the
    // constructor, before a caller has written any sample.
    EXPECT_THROW(SampleTableWriter("t.table", 0, 1), SampleError);
    EXPECT_THROW(SampleTableWriter("t.table", 2, 0), SampleError);
    std::filesystem::create_directory("folder");
    EXPECT_THROW(SampleTableWriter("folder", 1, 1), SampleError);
    EXPECT_THROW(SampleTableWriter("missing/t.table", 1, 1), SampleError);
}

// A header as a writer of this processor's byte order makes it, changed.
std::string header(std::uint32_t version, std::uint32_t mark, std::uint32_t inputs,
                   std::uint32_t outputs, std::uint64_t samples) {
    // The fields fill bytes 0 to 31 and the rest stays zero. They are copied in the processor's
    // own byte order, so a mark of 0x01020304 written on the other kind of processor reads back as
    // 0x04030201, which one case below uses.
    std::string bytes(64, '\0');
    std::memcpy(&bytes[0], "bpnettab", 8);
    std::memcpy(&bytes[8], &version, 4);
    std::memcpy(&bytes[12], &mark, 4);
    std::memcpy(&bytes[16], &inputs, 4);
    std::memcpy(&bytes[20], &outputs, 4);
    std::memcpy(&bytes[24], &samples, 8);
    return bytes;
}

TEST_F(SampleTables, ABadOrTruncatedTableIsRefusedWithItsPathAndWhatIsWrong) {
    // This header counts 2 samples of 3 floats, so 24 bytes must follow it. With 20 the file is 84
    // bytes long and cut short; with 25 it has one byte too many.
    const std::string good = header(1, 0x01020304, 2, 1, 2);
    // The start of the file is judged before its length: an empty file is no table, while 40 bytes
    // that begin correctly are a truncated one. The largest sample count guards the size
    // arithmetic: in 64 bits, 12 times that count plus 64 wraps round to 52, which is less than
    // the file's 64 bytes.
    const struct {
        const char* name;
        std::string contents;
        const char* message;
    } cases[] = {
        {"empty", "", "t.table: is not a sample table: it does not begin with \"bpnettab\""},
        {"a text file", "0 1 1\n1 0 1\n",
         "t.table: is not a sample table: it does not begin with \"bpnettab\""},
        {"a header cut short", good.substr(0, 40),
         "t.table: is truncated: 40 bytes, shorter than the 64-byte header"},
        {"records cut short", good + std::string(20, '\0'),
         "t.table: is truncated: 84 bytes, too few for the 2 samples of 12 bytes that its header "
         "counts"},
        {"bytes beyond the records", good + std::string(25, '\0'),
         "t.table: holds 1 bytes beyond the samples its header counts"},
        {"a newer version", header(2, 0x01020304, 2, 1, 0),
         "t.table: is written in version 2 of the sample table format; this library reads "
         "version 1"},
        {"the other byte order", header(1, 0x04030201, 2, 1, 0),
         "t.table: was written on a processor of the other byte order"},
        {"a broken byte-order mark", header(1, 7, 2, 1, 0),
         "t.table: is not a sample table: its header is broken"},
        {"no inputs", header(1, 0x01020304, 0, 1, 0),
         "t.table: a sample table needs 1 to 2147483647 values a sample, an input and a target "
         "at least, not 0 inputs and 1 targets"},
        {"a sample count past any file", header(1, 0x01020304, 2, 1, ~std::uint64_t(0)),
         "t.table: is truncated: 64 bytes, too few for the 18446744073709551615 samples of 12 "
         "bytes that its header counts"},
    };
    for (const auto& c : cases) {
        writeFile("t.table", c.contents);
        // The exception is caught by hand because its whole message is compared, which
        // EXPECT_THROW cannot do. The checks do not stop the test, so the remaining cases still
        // run after a failure.
        try {
            const SampleTable table("t.table");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SampleError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

TEST_F(SampleTables, AMissingFileOrAFolderIsRefused) {
    std::filesystem::create_directory("folder");
    EXPECT_THROW(SampleTable("missing.table"), SampleError);
    try {
        const SampleTable table("folder");
        ADD_FAILURE() << "a folder was accepted";
    } catch (const SampleError& error) {
        EXPECT_STREQ(error.what(), "folder: is not a sample table: not a regular file");
    }
}

TEST_F(SampleTables, ATableCutWhileInUseIsAnErrorNotAnEnd) {
    SampleTableWriter writer("t.table", 1, 1);
    for (int s = 0; s < 10; ++s) {
        const float value = float(s);
        writer.add(&value, &value);
    }
    writer.finish();
    const SampleTable table("t.table");
    // The table is opened while it holds 10 records of 8 bytes and then cut to 5. Its header still
    // counts 10, so reading must throw when the records run out, not end as if the pass were
    // complete.
    std::filesystem::resize_file("t.table", 64 + 5 * 8);
    EXPECT_THROW(readBack(table), SampleError);
}

} // namespace
} // namespace bpnet
