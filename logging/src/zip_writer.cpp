/*
 * Builds a zip archive in memory. AddFile stores names and contents, and CreateOutput, which works
 * once, compresses each entry with raw deflate after its local header and then appends the central
 * directory and end record. A null entries_ vector marks the writer as spent, so every later call
 * fails with the already-created error. Name length, entry size, entry count and offsets are
 * checked against limits_ as entries are added and as the output grows. The format stores sizes
 * and offsets in 32 bits and counts in 16.
 */
#include "quor/logging/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

namespace quor::logging {
namespace {

constexpr char kAlreadyCreated[] = "Zip writer already created output stream!";
constexpr char kDuplicate[] = "ZipWriter: cannot add the same file twice!";
constexpr char kNameTooLong[] = "ZipWriter: file name too long for the zip format!";
constexpr char kFileTooLarge[] = "ZipWriter: file too large for the zip format!";
constexpr char kTooManyFiles[] = "ZipWriter: too many files for the zip format!";
constexpr char kArchiveTooLarge[] = "ZipWriter: archive too large for the zip format!";

// Zip record signatures; like every field they are written little-endian.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;

// Size of the output buffer that deflate fills per call.
constexpr std::size_t kChunk = 512;

// Low byte first: put16 of 0x1234 appends 0x34, then 0x12.
void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

utils::Error error(const std::string& text) { return utils::Error(text, 0); }

// Ends a deflate stream on every way out.
class DeflateStream {
public:
    DeflateStream() = default;
    // deflateEnd runs only after a successful init, so a failed init has nothing to free.
    ~DeflateStream() {
        if (initialised_) deflateEnd(&stream_);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    bool init() {
        // Raw deflate: 32 KiB window, no zlib header or trailer.
        initialised_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return initialised_;
    }
    z_stream& get() { return stream_; }

private:
    z_stream stream_{};
    bool initialised_ = false;
};

// Starts crc32_z from 0 for a fresh checksum over the whole content in one call.
std::uint32_t crc32Of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32_z(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
}

}  // namespace

// Writes a local header when central is false, or a central directory header when it is true. The
// central form adds the version made by, the comment, disk and attribute fields, and the offset of
// the entry's local header. The name length goes in 16 bits.
void ZipWriter::Entry::write(std::string& output, bool central) const {
    put32(output, central ? kCentralHeaderSignature : kLocalHeaderSignature);
    if (central) put16(output, 0);  // version made by
    put16(output, versionNeeded);
    put16(output, flags);
    put16(output, method);
    put16(output, modTime);
    put16(output, modDate);
    put32(output, crc32);
    put32(output, compressedSize);
    put32(output, uncompressedSize);
    put16(output, static_cast<std::uint16_t>(name.size()));
    put16(output, 0);  // extra field length
    if (central) {
        put16(output, 0);  // file comment length
        put16(output, 0);  // disk number start
        put16(output, 0);  // internal file attributes
        put32(output, 0);  // external file attributes
        put32(output, localHeaderOffset);
    }
    output += name;
}

ZipWriter::ZipWriter() : ZipWriter(Limits{}) {}

ZipWriter::ZipWriter(const Limits& limits) : limits_(limits), entries_(std::make_unique<std::vector<Entry>>()) {}

ZipWriter::~ZipWriter() = default;

Expected<void> ZipWriter::AddFile(const std::string& name, const std::string& content) {
    // entries_ is null once CreateOutput has run.
    if (!entries_) return error(kAlreadyCreated);
    // The duplicate check is an exact, case-sensitive linear scan over all stored entries.
    const bool present = std::any_of(entries_->begin(), entries_->end(),
                                     [&](const Entry& entry) { return entry.name == name; });
    if (present) return error(kDuplicate);
    if (name.size() > limits_.maxNameLength) return error(kNameTooLong);
    if (content.size() > limits_.maxEntrySize) return error(kFileTooLarge);
    // The count is checked before the push, so at most maxEntries entries are ever held.
    if (entries_->size() >= limits_.maxEntries) return error(kTooManyFiles);

    Entry entry;
    entry.name = name;
    entry.data = content;
    entries_->push_back(std::move(entry));
    return {};
}

Expected<std::string> ZipWriter::CreateOutput() {
    if (!entries_) return error(kAlreadyCreated);
    // Released whatever happens below: the writer is spent.
    const std::unique_ptr<std::vector<Entry>> entries = std::move(entries_);

    std::string output;
    for (Entry& entry : *entries) {
        Expected<void> compressed = CompressData(entry, output);
        // The first compression failure abandons the whole archive; the entries are already
        // released.
        if (!compressed) return compressed.error();
    }

    // The directory starts right after all local entries; both its offset and size are checked
    // against maxOffset before the 32-bit casts below.
    const std::uint64_t directoryOffset = output.size();
    for (const Entry& entry : *entries) entry.write(output, true);
    const std::uint64_t directorySize = output.size() - directoryOffset;
    if (directoryOffset > limits_.maxOffset || directorySize > limits_.maxOffset) return error(kArchiveTooLarge);

    put32(output, kEndRecordSignature);
    put16(output, 0);  // number of this disk
    put16(output, 0);  // disk holding the central directory
    // The entry count goes into two 16-bit fields: entries on this disk and entries in total.
    put16(output, static_cast<std::uint16_t>(entries->size()));
    put16(output, static_cast<std::uint16_t>(entries->size()));
    put32(output, static_cast<std::uint32_t>(directorySize));
    put32(output, static_cast<std::uint32_t>(directoryOffset));
    put16(output, 0);  // comment length
    return output;
}

Expected<void> ZipWriter::CompressData(Entry& entry, std::string& output) {
    DeflateStream deflater;
    if (!deflater.init()) return error("CompressData: Failed to deflateInit2()!");
    z_stream& stream = deflater.get();

    // The local header is first written with zero crc and sizes, then rewritten in place once the
    // compressed size is known; only fixed-width fields change, so both versions have the same
    // length.
    const std::uint64_t headerOffset = output.size();
    if (headerOffset > limits_.maxOffset) return error(kArchiveTooLarge);
    entry.localHeaderOffset = static_cast<std::uint32_t>(headerOffset);
    entry.crc32 = 0;
    entry.compressedSize = 0;
    entry.uncompressedSize = 0;
    entry.write(output, false);
    const std::size_t headerSize = output.size() - headerOffset;

    const std::uint32_t crc = crc32Of(entry.data);
    std::uint64_t compressedSize = 0;

    const auto* next = reinterpret_cast<const Bytef*>(entry.data.data());
    std::size_t left = entry.data.size();
    unsigned char buffer[kChunk];
    for (;;) {
        // avail_in is an unsigned int, so input is handed over in slices of at most UINT_MAX
        // bytes, and a new slice only once deflate has consumed the previous one.
        if (stream.avail_in == 0 && left > 0) {
            const std::size_t take = std::min<std::size_t>(left, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(next);
            stream.avail_in = static_cast<uInt>(take);
            next += take;
            left -= take;
        }
        // Z_FINISH is requested only after all input is handed over and consumed; deflate may then
        // need several calls, each with a fresh 512-byte buffer, before it returns Z_STREAM_END.
        const int flush = (left == 0 && stream.avail_in == 0) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_out = buffer;
        stream.avail_out = kChunk;
        const int result = deflate(&stream, flush);
        // A call that could make no progress is treated as a failure, with zlib's message when it
        // gives one.
        if (result == Z_STREAM_ERROR || result == Z_BUF_ERROR) {
            return error(std::string("CompressData: ") + (stream.msg != nullptr ? stream.msg : ""));
        }
        const std::size_t produced = kChunk - stream.avail_out;
        output.append(reinterpret_cast<const char*>(buffer), produced);
        compressedSize += produced;
        // The size is checked as output grows, so data that expands past the entry limit stops
        // early.
        if (compressedSize > limits_.maxEntrySize) return error(kFileTooLarge);
        if (result == Z_STREAM_END) break;
    }

    entry.crc32 = crc;
    entry.compressedSize = static_cast<std::uint32_t>(compressedSize);
    entry.uncompressedSize = static_cast<std::uint32_t>(entry.data.size());
    std::string header;
    entry.write(header, false);
    // Overwrites the placeholder header with the final one of equal length, leaving the compressed
    // data after it untouched.
    output.replace(static_cast<std::size_t>(headerOffset), headerSize, header);
    // The content is in the archive now; the archive is built in memory, so
    // do not keep a second copy.
    std::string().swap(entry.data);
    return {};
}

}  // namespace quor::logging
