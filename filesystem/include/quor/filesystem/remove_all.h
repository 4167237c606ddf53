#pragma once

#include <cstdint>
#include <system_error>

#include "quor/filesystem/path.h"

namespace quor::filesystem {

// Deletes a file, a link or a whole folder tree and returns the number of
// items deleted, the top item included; 0 when nothing exists at `p`.
//
// Links are never followed: a symbolic link is deleted as itself and its
// target stays untouched; a folder on which another file system is mounted is
// not entered (deleting it then fails). Names are handled as the system's raw
// bytes, so entries whose names are not valid UTF-8 are deleted too. Items
// that vanish while the removal runs are skipped and not counted. A folder
// that may not be listed counts as empty. Read-only items are deleted: a
// folder of the caller's own that may not be written is made writable for the
// removal of its content (and put back when its removal fails).
//
// The removal stops at the first failure: the result is then all bits set
// (uint64_t(-1)) and `code` holds the system error; what was deleted stays
// deleted. Never throws; running out of memory is reported as ENOMEM.
std::uint64_t remove_all(const path& p, std::error_code& code) noexcept;

}  // namespace quor::filesystem
