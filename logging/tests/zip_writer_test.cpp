/*
 * Tests ZipWriter by parsing its archives with a small reader built here. read16 and read32 decode
 * little-endian fields, and readArchive walks the end record and central directory and checks each
 * local header against it. inflateRaw and crcOf let the tests compare content and checksums using
 * zlib. The writer is fed through AddFile and finished with CreateOutput, which the tests show
 * succeeds only once. Limits make the size, count and offset failures reachable with small inputs,
 * and the last test has the unzip tool check an archive when it is installed.
 */
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quor/logging/zip_writer.h"
#include "support.h"

namespace quor::logging {
namespace {

// Little-endian; at() throws if the field runs past the end of the data.
std::uint32_t read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes.at(at)) | (static_cast<std::uint8_t>(bytes.at(at + 1)) << 8);
}

std::uint32_t read32(const std::string& bytes, std::size_t at) {
    return read16(bytes, at) | (read16(bytes, at + 2) << 16);
}

std::string inflateRaw(const std::string& compressed, std::size_t expectedSize) {
    z_stream stream{};
    // A window of -15 tells zlib to expect raw deflate data without a zlib header, which is how
    // zip stores an entry's data.
    if (inflateInit2(&stream, -15) != Z_OK) return "<init failed>";
    // One byte more than the declared size, so the output buffer is never empty, even for an empty
    // entry.
    std::string output(expectedSize + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    inflateEnd(&stream);
    // Anything short of the stream's end, including output that overflows the buffer, returns a
    // marker string that no expected content equals.
    return result == Z_STREAM_END ? output : "<inflate failed>";
}

std::uint32_t crcOf(const std::string& data) {
    // zlib's CRC-32 starting from 0, the checksum zip stores for each entry.
    return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string randomBytes(std::size_t size) {
    // A fixed seed, so the bytes, and with them the deflated sizes, are the same on every run.
    std::mt19937 engine(42);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(engine() & 0xFF);
    return data;
}

// One entry as read back from an archive.
struct ReadEntry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t localOffset = 0;
    std::string content;
};

// Walks the central directory and checks every local header against it.
std::vector<ReadEntry> readArchive(const std::string& zip) {
    std::vector<ReadEntry> entries;
    // The end record is taken to be the last 22 bytes, which holds when the archive carries no
    // comment.
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(read32(zip, end), 0x06054b50u);
    const std::uint32_t count = read16(zip, end + 8);
    // The count of entries on this disk and the total count must agree.
    EXPECT_EQ(read16(zip, end + 10), count);
    const std::uint32_t directorySize = read32(zip, end + 12);
    const std::uint32_t directoryOffset = read32(zip, end + 16);
    // The central directory must end exactly where the end record starts.
    EXPECT_EQ(directoryOffset + directorySize, end);
    std::size_t at = directoryOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(read32(zip, at), 0x02014b50u);
        // Each central header must give version 20 and method 8, which is deflate.
        EXPECT_EQ(read16(zip, at + 6), 20u);
        EXPECT_EQ(read16(zip, at + 10), 8u);
        ReadEntry entry;
        entry.crc = read32(zip, at + 16);
        entry.compressedSize = read32(zip, at + 20);
        entry.uncompressedSize = read32(zip, at + 24);
        const std::uint32_t nameLength = read16(zip, at + 28);
        // The extra field length must be 0, because the next header is expected at 46 plus the
        // name length.
        EXPECT_EQ(read16(zip, at + 30), 0u);
        entry.localOffset = read32(zip, at + 42);
        entry.name = zip.substr(at + 46, nameLength);
        at += 46 + nameLength;

        const std::size_t local = entry.localOffset;
        // The local header repeats the signature, version, method, checksum, sizes and name, and
        // each must match the central entry.
        EXPECT_EQ(read32(zip, local), 0x04034b50u);
        EXPECT_EQ(read16(zip, local + 4), 20u);
        EXPECT_EQ(read16(zip, local + 8), 8u);
        EXPECT_EQ(read32(zip, local + 14), entry.crc) << entry.name;
        EXPECT_EQ(read32(zip, local + 18), entry.compressedSize) << entry.name;
        EXPECT_EQ(read32(zip, local + 22), entry.uncompressedSize) << entry.name;
        EXPECT_EQ(read16(zip, local + 26), nameLength);
        EXPECT_EQ(zip.substr(local + 30, nameLength), entry.name);
        // The compressed data is read from right after the name in the local header.
        entry.content = inflateRaw(zip.substr(local + 30 + nameLength, entry.compressedSize), entry.uncompressedSize);
        entries.push_back(entry);
    }
    // The central headers must fill the directory exactly.
    EXPECT_EQ(at, end);
    return entries;
}

TEST(ZipWriter, OneSmallEntryHasTheDocumentedLayout) {
    ZipWriter writer;
    ASSERT_TRUE(writer.AddFile("a.log", "hello"));
    const Expected<std::string> zip = writer.CreateOutput();
    ASSERT_TRUE(zip) << zip.error().message;
    const std::string& bytes = zip.value();

    // The compressed size is read, not fixed, and the offsets below follow from it: 30 header
    // bytes, then 5 name bytes, then the data.
    const std::uint32_t compressed = read32(bytes, 18);
    EXPECT_EQ(read32(bytes, 0), 0x04034b50u);
    EXPECT_EQ(read32(bytes, 14), 0x3610a686u);  // CRC-32 of "hello"
    EXPECT_EQ(read32(bytes, 22), 5u);
    EXPECT_EQ(bytes.substr(30, 5), "a.log");
    const std::size_t end = bytes.size() - 22;
    EXPECT_EQ(read32(bytes, end + 16), 30 + 5 + compressed);  // central directory offset
    EXPECT_EQ(read32(bytes, end + 12), 46u + 5u);              // central directory size
    EXPECT_EQ(read16(bytes, end + 8), 1u);
    // Offset 42 of the central header holds the local header's offset, which is 0 for the first
    // entry.
    EXPECT_EQ(read32(bytes, 30 + 5 + compressed + 42), 0u);  // local header offset

    const auto entries = readArchive(bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].content, "hello");
}

TEST(ZipWriter, LocalHeadersMatchTheCentralDirectory) {
    // An empty entry, a long compressible one, random bytes that deflate cannot shrink and a
    // nested name, so sizes, slashes and entry order are all covered.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.log", ""},
        {"text.log", std::string(100000, 'a') + "tail"},
        {"dir/sub/noise.bin", randomBytes(70000)},  // incompressible, many output chunks
        {"z.log", "last"},
    };
    ZipWriter writer;
    for (const auto& [name, content] : files) ASSERT_TRUE(writer.AddFile(name, content));
    const Expected<std::string> zip = writer.CreateOutput();
    ASSERT_TRUE(zip);

    const auto entries = readArchive(zip.value());
    ASSERT_EQ(entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(entries[i].name, files[i].first);
        EXPECT_EQ(entries[i].content, files[i].second) << files[i].first;
        EXPECT_EQ(entries[i].crc, crcOf(files[i].second)) << files[i].first;
        // Entries come back in the order they were added.
        EXPECT_EQ(entries[i].uncompressedSize, files[i].second.size());
    }
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
    ZipWriter writer;
    const Expected<std::string> zip = writer.CreateOutput();
    ASSERT_TRUE(zip);
    // With no entries, the archive is only the 22-byte end record, holding a count of 0.
    ASSERT_EQ(zip.value().size(), 22u);
    EXPECT_EQ(read32(zip.value(), 0), 0x06054b50u);
    EXPECT_EQ(read16(zip.value(), 8), 0u);
}

TEST(ZipWriter, RefusesDuplicatesAndUseAfterOutput) {
    ZipWriter writer;
    ASSERT_TRUE(writer.AddFile("x.log", "1"));
    const Expected<void> again = writer.AddFile("x.log", "2");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "ZipWriter: cannot add the same file twice!");
    EXPECT_EQ(again.error().code, 0);
    // This name differs from "x.log" only in case, and it is accepted.
    EXPECT_TRUE(writer.AddFile("X.log", "3"));  // names are compared byte for byte

    // After the first output, the writer refuses both a second output and any further file, with
    // the same message.
    ASSERT_TRUE(writer.CreateOutput());
    const Expected<std::string> second = writer.CreateOutput();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "Zip writer already created output stream!");
    const Expected<void> late = writer.AddFile("y.log", "4");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "Zip writer already created output stream!");
}

// Beyond the format's fixed-width fields the writer fails instead of writing
// truncated sizes, offsets or counts. Small limits stand in for the real ones.
TEST(ZipWriter, FailsBeyondTheLimitsOfTheFormat) {
    using Limits = ZipWriter::Limits;
    struct Case {
        const char* label;
        Limits limits;
        std::vector<std::pair<std::string, std::string>> files;
        bool failsOnAdd;
        std::string message;
    };
    const std::string noise = randomBytes(4000);
    // Each case sets one limit just below its input. A 9-byte name against 8, 11 bytes against 10,
    // and three files against 2 all fail in AddFile. The 4000 random bytes fit the size limit
    // before deflating but not after. In the last case the compressed first entry pushes the
    // second local header past the offset limit of 200. These last two fail only in CreateOutput.
    const std::vector<Case> cases = {
        {"name", Limits{1000, 1000000, 100, 8}, {{"123456789", "x"}}, true,
         "ZipWriter: file name too long for the zip format!"},
        {"content", Limits{10, 1000000, 100, 100}, {{"a", std::string(11, 'a')}}, true,
         "ZipWriter: file too large for the zip format!"},
        {"count", Limits{1000, 1000000, 2, 100}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, true,
         "ZipWriter: too many files for the zip format!"},
        // Random bytes grow a little when deflated.
        {"compressed", Limits{4000, 1000000, 100, 100}, {{"noise", noise}}, false,
         "ZipWriter: file too large for the zip format!"},
        {"offset", Limits{2000, 200, 100, 100}, {{"a", std::string(900, 'a') + noise.substr(0, 300)}, {"b", "b"}},
         false, "ZipWriter: archive too large for the zip format!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter writer(c.limits);
        Expected<void> added;
        // Stops at the first refusal, so `added` holds that failure.
        for (const auto& [name, content] : c.files) {
            added = writer.AddFile(name, content);
            if (!added) break;
        }
        if (c.failsOnAdd) {
            ASSERT_FALSE(added);
            EXPECT_EQ(added.error().message, c.message);
            continue;
        }
        ASSERT_TRUE(added);
        const Expected<std::string> zip = writer.CreateOutput();
        ASSERT_FALSE(zip);
        EXPECT_EQ(zip.error().message, c.message);
        EXPECT_FALSE(writer.CreateOutput());  // spent either way
    }
}

TEST(ZipWriter, UnzipAcceptsTheArchive) {
    if (!testing::haveUnzip()) GTEST_SKIP() << "unzip is not installed";
    const testing::ScratchTemp scratch;
    ZipWriter writer;
    ASSERT_TRUE(writer.AddFile("top.log", "top line\r\n"));
    ASSERT_TRUE(writer.AddFile("one/two/deep.log", std::string(50000, 'd')));
    ASSERT_TRUE(writer.AddFile("one/noise.bin", randomBytes(3000)));
    const Expected<std::string> zip = writer.CreateOutput();
    ASSERT_TRUE(zip);
    const auto archive = scratch.at("out.zip");
    std::ofstream(archive, std::ios::binary) << zip.value();

    // `unzip -t` checks every entry's data and CRC. Standard error is merged into the output, so
    // any complaint appears in the failure message.
    const auto test = testing::runCommand("unzip -t " + archive.string() + " 2>&1");
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;
    // `unzip -p` writes the entry's content to standard output, which runCommand captures.
    const auto deep = testing::runCommand("unzip -p " + archive.string() + " one/two/deep.log");
    EXPECT_EQ(deep.output, std::string(50000, 'd'));
}

}  // namespace
}  // namespace quor::logging
