#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

#include "quor/filesystem/path.h"

namespace quor::filesystem {

// Options of the error-code constructor of directory_iterator.
enum class directory_options : unsigned {
    none = 0,
    follow_directory_symlink = 0x1,
    skip_permission_denied = 0x2,
};

constexpr directory_options operator|(directory_options a, directory_options b) noexcept {
    return static_cast<directory_options>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// One entry of a listing: its full path and what the listing learnt about it.
class directory_entry {
public:
    directory_entry() noexcept;
    directory_entry(const directory_entry& other);
    directory_entry& operator=(const directory_entry& other);
    ~directory_entry();

    // The listed folder's path with the entry's name appended.
    quor::filesystem::path path() const;

private:
    friend class directory_iterator;
    friend class recursive_directory_iterator;

    // Becomes a copy of `current`, or empty for null.
    void assign(const std::filesystem::directory_entry* current);

    std::unique_ptr<std::filesystem::directory_entry> entry_;
};

// The entries of one folder, "." and ".." left out, in the order the file
// system gives them. Entries whose names are not valid UTF-8 cannot be named
// by a path: they are skipped with a warning. Copies share one listing.
class directory_iterator {
public:
    // The end iterator.
    directory_iterator() noexcept;
    // Raises filesystem_error ("directory_iterator::directory_iterator") when
    // the folder cannot be listed. An empty folder gives the end iterator.
    explicit directory_iterator(const path& folder);
    // Never raises for a listing failure: sets `code` and gives the end
    // iterator; clears `code` on success. With skip_permission_denied a folder
    // that may not be listed gives the end iterator and a clear code.
    directory_iterator(const path& folder, directory_options options, std::error_code& code);

    // Copies share the listing and start with an empty current entry.
    directory_iterator(const directory_iterator& other);
    directory_iterator& operator=(const directory_iterator& other);
    directory_iterator(directory_iterator&& other) noexcept;
    directory_iterator& operator=(directory_iterator&& other) noexcept;
    ~directory_iterator();

    // The current entry, copied into this iterator; valid until the next
    // dereference. Not for the end iterator.
    directory_entry& operator*();

    // The next entry; after the last one the iterator is the end iterator. A
    // failure raises std::filesystem::filesystem_error
    // ("directory_iterator::operator++").
    directory_iterator& operator++();

    // True when both share one listing or both are at the end.
    friend bool operator==(const directory_iterator& a, const directory_iterator& b) noexcept;
    friend bool operator!=(const directory_iterator& a, const directory_iterator& b) noexcept {
        return !(a == b);
    }

private:
    void open(const path& folder, directory_options options, std::error_code& code);
    void skipUnnamable(std::error_code& code);

    std::unique_ptr<std::filesystem::directory_iterator> listing_;
    directory_entry entry_;
};

// A whole tree, depth first: every entry before its content, a folder's
// content before its next sibling. Symbolic links and mount points are
// reported but never entered; entries whose names are not valid UTF-8 are
// skipped (folders with their content) with a warning.
class recursive_directory_iterator {
public:
    recursive_directory_iterator() noexcept;
    // Raises filesystem_error
    // ("recursive_directory_iterator::recursive_directory_iterator").
    explicit recursive_directory_iterator(const path& folder);

    recursive_directory_iterator(const recursive_directory_iterator& other);
    recursive_directory_iterator& operator=(const recursive_directory_iterator& other);
    recursive_directory_iterator(recursive_directory_iterator&& other) noexcept;
    recursive_directory_iterator& operator=(recursive_directory_iterator&& other) noexcept;
    ~recursive_directory_iterator();

    directory_entry& operator*();

    // A failure, a subfolder that may not be listed included, ends the
    // listing and raises std::filesystem::filesystem_error
    // ("recursive_directory_iterator::operator++").
    recursive_directory_iterator& operator++();

    friend bool operator==(const recursive_directory_iterator& a,
                           const recursive_directory_iterator& b) noexcept;
    friend bool operator!=(const recursive_directory_iterator& a,
                           const recursive_directory_iterator& b) noexcept {
        return !(a == b);
    }

private:
    void settle(std::error_code& code);

    std::unique_ptr<std::filesystem::recursive_directory_iterator> listing_;
    directory_entry entry_;
};

// So that an iterator can drive a range loop.
inline directory_iterator begin(directory_iterator it) { return it; }
inline directory_iterator end(directory_iterator) noexcept { return {}; }
inline recursive_directory_iterator begin(recursive_directory_iterator it) { return it; }
inline recursive_directory_iterator end(recursive_directory_iterator) noexcept { return {}; }

}  // namespace quor::filesystem
