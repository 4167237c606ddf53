/*
 * Wraps the standard directory iterators so that entries whose names are not valid UTF-8 are
 * passed over, and so that the recursive walk reports a mount-root folder it reaches but never
 * enters it. Each iterator keeps its standard iterator on the heap in listing_, and a null
 * listing_ means the end. After opening and after each step, skipUnnamable or settle moves the
 * listing to a reportable entry. operator* copies the current standard entry into entry_ on each
 * call.
 */
#include "quor/filesystem/directory_iterator.h"

#include <fcntl.h>

#include <cerrno>

#include "native.h"
#include "quor/filesystem/filesystem_error.h"
#include "utils/log.h"

namespace quor::filesystem {
namespace fs = std::filesystem;

namespace {

fs::directory_options toStd(directory_options options) {
    const auto bits = static_cast<unsigned>(options);
    fs::directory_options result = fs::directory_options::none;
    if ((bits & static_cast<unsigned>(directory_options::follow_directory_symlink)) != 0) {
        result |= fs::directory_options::follow_directory_symlink;
    }
    if ((bits & static_cast<unsigned>(directory_options::skip_permission_denied)) != 0) {
        result |= fs::directory_options::skip_permission_denied;
    }
    return result;
}

// Both a null listing and one equal to a default-constructed standard iterator, which is the
// standard end value, count as the end.
template <class Listing>
bool atEnd(const std::unique_ptr<Listing>& listing) noexcept {
    return !listing || *listing == Listing();
}

// The copy gets its own allocation holding a copy of the standard iterator; a null listing stays
// null, so a copy of an end iterator is at its end too.
template <class Listing>
std::unique_ptr<Listing> share(const std::unique_ptr<Listing>& listing) {
    return listing ? std::make_unique<Listing>(*listing) : nullptr;
}

// A path can only be built from a name that is valid UTF-8.
bool isNamable(const fs::directory_entry& entry) {
    const fs::path& p = entry.path();
    if (detail::is_valid_utf8(p.filename().native())) return true;
    // Only the parent folder goes into the log, since the entry's own name is the text that is not
    // valid UTF-8.
    QUOR_LOG_WARN("Skipping an entry of \"%s\": its name is not valid UTF-8", p.parent_path().c_str());
    return false;
}

}  // namespace

// --- directory_entry --------------------------------------------------------

directory_entry::directory_entry() noexcept = default;

directory_entry::directory_entry(const directory_entry& other)
    : entry_(other.entry_ ? std::make_unique<fs::directory_entry>(*other.entry_) : nullptr) {}

directory_entry& directory_entry::operator=(const directory_entry& other) {
    if (this != &other) {
        entry_ = other.entry_ ? std::make_unique<fs::directory_entry>(*other.entry_) : nullptr;
    }
    return *this;
}

directory_entry::~directory_entry() = default;

path directory_entry::path() const {
    return entry_ ? detail::from_native(entry_->path()) : quor::filesystem::path();
}

// A null current releases the entry, which is how operator* marks the end; otherwise the existing
// allocation is reused when there is one.
void directory_entry::assign(const fs::directory_entry* current) {
    if (current == nullptr) {
        entry_.reset();
    } else if (entry_) {
        *entry_ = *current;
    } else {
        entry_ = std::make_unique<fs::directory_entry>(*current);
    }
}

// --- directory_iterator -----------------------------------------------------

directory_iterator::directory_iterator() noexcept = default;

directory_iterator::directory_iterator(const path& folder) {
    // Failures are thrown as the standard filesystem_error inside translate_errors; the folder in
    // the report is empty when it has no byte form.
    translate_errors([&] {
        std::error_code code;
        open(folder, directory_options::none, code);
        if (code) {
            throw fs::filesystem_error("directory_iterator::directory_iterator",
                                       detail::to_std_for_report(folder), code);
        }
    });
}

directory_iterator::directory_iterator(const path& folder, directory_options options, std::error_code& code) {
    open(folder, options, code);
}

// entry_ is left empty rather than copied, because operator* rebuilds it from the listing on each
// call.
directory_iterator::directory_iterator(const directory_iterator& other) : listing_(share(other.listing_)) {}

directory_iterator& directory_iterator::operator=(const directory_iterator& other) {
    if (this != &other) {
        listing_ = share(other.listing_);
        entry_ = directory_entry();
    }
    return *this;
}

directory_iterator::directory_iterator(directory_iterator&& other) noexcept = default;
directory_iterator& directory_iterator::operator=(directory_iterator&& other) noexcept = default;
directory_iterator::~directory_iterator() = default;

void directory_iterator::open(const path& folder, directory_options options, std::error_code& code) {
    code.clear();
    const auto native = detail::to_std(folder);
    // A path with no byte form, or an empty path, names no folder, so ENOENT is returned without
    // asking the system and listing_ stays unchanged.
    if (!native || native->empty()) {
        code = detail::errno_code(ENOENT);
        return;
    }
    // Built in a local so that listing_ changes only when the folder opened without error.
    auto listing = std::make_unique<fs::directory_iterator>(*native, toStd(options), code);
    if (code) {
        code = detail::system_code(code);
        return;
    }
    listing_ = std::move(listing);
    // The first entry may already be unnamable, so it is skipped before anything can be reported.
    skipUnnamable(code);
}

void directory_iterator::skipUnnamable(std::error_code& code) {
    // Stops at a valid UTF-8 name or at the end; a failed step drops the listing, leaving an end
    // iterator with the error in code.
    while (!atEnd(listing_) && !isNamable(**listing_)) {
        listing_->increment(code);
        if (code) {
            code = detail::system_code(code);
            listing_.reset();
            return;
        }
    }
}

directory_entry& directory_iterator::operator*() {
    entry_.assign(atEnd(listing_) ? nullptr : &**listing_);
    return entry_;
}

directory_iterator& directory_iterator::operator++() {
    std::error_code code;
    // Advancing an end iterator is EINVAL; that and a failed step are both thrown as the standard
    // filesystem_error with a system-category code.
    if (atEnd(listing_)) {
        code = detail::errno_code(EINVAL);
    } else {
        listing_->increment(code);
        if (!code) skipUnnamable(code);
    }
    if (code) throw fs::filesystem_error("directory_iterator::operator++", detail::system_code(code));
    return *this;
}

bool operator==(const directory_iterator& a, const directory_iterator& b) noexcept {
    const bool aEnd = atEnd(a.listing_);
    const bool bEnd = atEnd(b.listing_);
    if (aEnd || bEnd) return aEnd && bEnd;
    return *a.listing_ == *b.listing_;
}

// --- recursive_directory_iterator ------------------------------------------

recursive_directory_iterator::recursive_directory_iterator() noexcept = default;

recursive_directory_iterator::recursive_directory_iterator(const path& folder) {
    translate_errors([&] {
        std::error_code code;
        const auto native = detail::to_std(folder);
        if (!native || native->empty()) {
            code = detail::errno_code(ENOENT);
        } else {
            // Opened with the standard default options: links to folders are not followed, and a
            // folder that may not be listed is an error.
            auto listing = std::make_unique<fs::recursive_directory_iterator>(*native, code);
            if (!code) {
                listing_ = std::move(listing);
                settle(code);
            }
        }
        if (code) {
            throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator",
                                       detail::to_std_for_report(folder), detail::system_code(code));
        }
    });
}

recursive_directory_iterator::recursive_directory_iterator(const recursive_directory_iterator& other)
    : listing_(share(other.listing_)) {}

recursive_directory_iterator& recursive_directory_iterator::operator=(const recursive_directory_iterator& other) {
    if (this != &other) {
        listing_ = share(other.listing_);
        entry_ = directory_entry();
    }
    return *this;
}

recursive_directory_iterator::recursive_directory_iterator(recursive_directory_iterator&& other) noexcept = default;
recursive_directory_iterator& recursive_directory_iterator::operator=(
    recursive_directory_iterator&& other) noexcept = default;
recursive_directory_iterator::~recursive_directory_iterator() = default;

// Makes the current entry one that may be reported: unnamable entries are
// passed over without entering them, and a mount point is marked so that the
// next step does not enter it.
void recursive_directory_iterator::settle(std::error_code& code) {
    while (!atEnd(listing_)) {
        const fs::directory_entry& current = **listing_;
        if (!isNamable(current)) {
            // Disabling recursion before the step keeps an unnamable folder from being entered, so
            // nothing below a name that cannot be reported is listed.
            listing_->disable_recursion_pending();
            listing_->increment(code);
            if (code) {
                listing_.reset();
                return;
            }
            continue;
        }
        // The type is read without following links, so a link to a mounted folder is never taken
        // for the mount itself; a failed read gives no directory type, and the entry is then
        // reported as is. The mount check resolves the entry path against the current working
        // folder.
        std::error_code ignored;
        if (current.symlink_status(ignored).type() == fs::file_type::directory &&
            detail::is_mount_root(AT_FDCWD, current.path().c_str())) {
            listing_->disable_recursion_pending();
        }
        return;
    }
}

directory_entry& recursive_directory_iterator::operator*() {
    entry_.assign(atEnd(listing_) ? nullptr : &**listing_);
    return entry_;
}

recursive_directory_iterator& recursive_directory_iterator::operator++() {
    std::error_code code;
    if (atEnd(listing_)) {
        code = detail::errno_code(EINVAL);
    } else {
        listing_->increment(code);
        if (code) {
            listing_.reset();
        } else {
            settle(code);
        }
    }
    if (code) {
        throw fs::filesystem_error("recursive_directory_iterator::operator++", detail::system_code(code));
    }
    return *this;
}

bool operator==(const recursive_directory_iterator& a, const recursive_directory_iterator& b) noexcept {
    const bool aEnd = atEnd(a.listing_);
    const bool bEnd = atEnd(b.listing_);
    if (aEnd || bEnd) return aEnd && bEnd;
    return *a.listing_ == *b.listing_;
}

}  // namespace quor::filesystem
