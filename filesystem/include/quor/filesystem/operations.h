#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "quor/filesystem/path.h"

namespace quor::filesystem {

// Options of copy_file; each bit stands for the standard copy option of the
// same name.
enum class copy_options : unsigned {
    none = 0,
    skip_existing = 0x1,
    overwrite_existing = 0x2,
    update_existing = 0x4,
    recursive = 0x8,
    copy_symlinks = 0x10,
    skip_symlinks = 0x20,
    directories_only = 0x40,
    create_symlinks = 0x80,
    create_hard_links = 0x100,
};

constexpr copy_options operator|(copy_options a, copy_options b) noexcept {
    return static_cast<copy_options>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr copy_options operator&(copy_options a, copy_options b) noexcept {
    return static_cast<copy_options>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr copy_options& operator|=(copy_options& a, copy_options b) noexcept { return a = a | b; }

// Queries. A missing item (or a name that cannot exist) answers false; any
// other failure raises filesystem_error naming the operation ("exists",
// "status", "symlink_status") with the system's message and the path.
bool exists(const path& p);           // links followed
bool is_directory(const path& p);     // links followed
bool is_regular_file(const path& p);  // links followed
bool is_symlink(const path& p);       // the item itself

// True for a symbolic link and for a folder on which another file system is
// mounted (where the system can tell); false on every failure. Callers test it
// before deleting so that such an item is removed as one item and never walked.
bool is_reparse_point(const path& p);

// Creates every missing folder from the root down. True when the last folder
// was created by this call; an existing folder is no error. The outcome is
// decided by the last folder: when it exists as a folder afterwards there is
// no error; otherwise the error is the most recent failure on the way that is
// not a not-found answer, else the last failure. An empty path fails with
// ENOENT. The first form raises filesystem_error ("create_directories"), the
// second reports through `code` only.
bool create_directories(const path& p);
bool create_directories(const path& p, std::error_code& code);

// The temporary folder (TMPDIR, then the standard library's fallbacks), in
// canonical form. When it does not exist it is created and returned as given.
// Raises filesystem_error, "Unable to resolve or create temp directory" when
// it can be neither found nor created.
path temp_directory_path();

// The path with every leading part that exists resolved (links followed,
// "." and ".." removed) and the rest normalised lexically. Raises
// filesystem_error ("weakly_canonical").
path weakly_canonical(const path& p);

// Deletes one file, one empty folder or one link itself (never its target).
// False without error when nothing is there; failures set `code`.
bool remove(const path& p, std::error_code& code);

// Copies one file. Only the options for an existing destination act:
// overwrite_existing replaces it, skip_existing keeps it (false, no error),
// update_existing replaces it only when the source was written later; without
// any of them an existing destination is an error, and so is copying a file
// onto itself. True when the file was copied.
bool copy_file(const path& from, const path& to, copy_options options, std::error_code& code);

// The whole content of a file; no value when it cannot be opened or read in
// full. Sizes are 64-bit; a file larger than memory raises std::bad_alloc.
std::optional<std::string> read_file(const path& p);

// Writes `data` as the whole content of the file, creating the folders above
// it first. False when the path has no folder part, a folder cannot be made,
// or the file cannot be written in full (including a failure to flush it).
bool write_file(const path& p, const std::string& data);

// Opens a file stream with a C `mode` ("rb", "wb", ...); the descriptor is not
// inherited by launched processes. A folder cannot be opened. Null on failure.
std::FILE* open_file(const path& p, const std::string& mode);

}  // namespace quor::filesystem
