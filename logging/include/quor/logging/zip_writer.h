#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quor/logging/expected.h"

namespace quor::logging {

// A minimal zip writer: files are added as (name, content) pairs and the whole
// archive is built in memory, each entry compressed with raw deflate. No
// folder entries, extra fields, comments, data descriptors or ZIP64 records;
// an archive that would need ZIP64 (see Limits) is refused with an error
// instead of being written with truncated fields. Entry names are stored as
// given; folders inside a name are separated with '/'.
//
// Creating the output spends the writer: every later call fails.
class ZipWriter {
public:
    // The largest values the archive's fixed-width fields can hold. Values
    // with all bits set are reserved by the format as ZIP64 markers.
    struct Limits {
        std::uint64_t maxEntrySize = 0xFFFFFFFEu;   // compressed and uncompressed bytes
        std::uint64_t maxOffset = 0xFFFFFFFEu;      // local header and central directory offsets and sizes
        std::uint64_t maxEntries = 0xFFFEu;
        std::uint64_t maxNameLength = 0xFFFFu;
    };

    struct Entry {
        std::uint16_t versionNeeded = 20;
        std::uint16_t flags = 0;
        std::uint16_t method = 8;  // deflate
        std::uint16_t modTime = 0;
        std::uint16_t modDate = 0;
        std::uint32_t crc32 = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::string name;
        std::uint32_t localHeaderOffset = 0;
        std::string data;

        // Appends the local file header (`central` false) or the central
        // directory header (`central` true) of this entry to `output`.
        void write(std::string& output, bool central) const;
    };

    ZipWriter();
    explicit ZipWriter(const Limits& limits);
    ~ZipWriter();

    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds a file; nothing is compressed yet. Errors: "Zip writer already
    // created output stream!" once the output was created; "ZipWriter: cannot
    // add the same file twice!" for a name already added (byte for byte); an
    // error naming the limit for a name, a content or an entry count the
    // format cannot hold.
    Expected<void> AddFile(const std::string& name, const std::string& content);

    // The archive's bytes. "Zip writer already created output stream!" on a
    // second call; a compression error or a limit error is passed on. The
    // entries are released in every case.
    Expected<std::string> CreateOutput();

private:
    // Appends the entry's local header and compressed data to `output`, then
    // completes the header with the CRC and sizes.
    Expected<void> CompressData(Entry& entry, std::string& output);

    Limits limits_;
    std::unique_ptr<std::vector<Entry>> entries_;
};

}  // namespace quor::logging
