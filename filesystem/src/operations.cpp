/*
 * Implements the package's file operations on top of the standard filesystem library and POSIX
 * calls. Each path is first turned into its byte form; a path that has none is treated as naming
 * nothing, or as an invalid argument where a name is required. Throwing variants do their work
 * inside translate_errors, error_code variants report system-category codes, and file contents
 * pass through open_file, which refuses folders.
 */
#include "quor/filesystem/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "native.h"
#include "quor/filesystem/filesystem_error.h"

namespace quor::filesystem {
namespace fs = std::filesystem;

namespace {

// One file-type query through the standard library. A missing item (or a
// name that cannot exist on this system) gives not_found; other failures
// raise the standard error named after `operation`.
template <class Query>
fs::file_type queryType(const path& p, const char* operation, Query query) {
    return translate_errors([&] {
        const auto native = detail::to_std(p);
        if (!native) return fs::file_type::not_found;
        std::error_code code;
        const fs::file_status status = query(*native, code);
        // A missing item still sets code but comes back as not_found, and that is answered; only
        // other failures are thrown.
        if (code && status.type() != fs::file_type::not_found) {
            throw fs::filesystem_error(operation, *native, detail::system_code(code));
        }
        return status.type();
    });
}

bool isFolder(const std::string& bytes) {
    struct stat info {};
    return ::stat(bytes.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isNotFound(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The folder the standard library looks at for the temporary folder, also
// when that folder is missing (the library then reports no path).
fs::path temporaryFolderCandidate() {
    // secure_getenv gives nothing in a secure-execution process, so /tmp is used there; a variable
    // set to empty text yields an empty candidate.
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (const char* value = ::secure_getenv(name)) return value;
    }
    return "/tmp";
}

// A path from a standard path that must be representable; raises the
// standard error of `operation` otherwise.
path representable(const fs::path& native, const char* operation) {
    // from_native gives an empty path for a name that is not valid UTF-8, and that is raised as
    // EILSEQ, while an empty native path passes as an empty path.
    path result = detail::from_native(native);
    if (result.empty() && !native.empty()) {
        throw fs::filesystem_error(operation, native, detail::errno_code(EILSEQ));
    }
    return result;
}

class FileCloser {
public:
    explicit FileCloser(std::FILE* file) : file_(file) {}
    ~FileCloser() { std::fclose(file_); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    std::FILE* file_;
};

}  // namespace

bool exists(const path& p) {
    return translate_errors([&] {
        const auto native = detail::to_std(p);
        // No byte form means nothing can exist there; fs::exists answers a missing item with false
        // and no code, so any code is a real failure.
        if (!native) return false;
        std::error_code code;
        const bool result = fs::exists(*native, code);
        if (code) throw fs::filesystem_error("exists", *native, detail::system_code(code));
        return result;
    });
}

bool is_directory(const path& p) {
    return queryType(p, "status", [](const fs::path& n, std::error_code& c) { return fs::status(n, c); }) ==
           fs::file_type::directory;
}

bool is_regular_file(const path& p) {
    return queryType(p, "status", [](const fs::path& n, std::error_code& c) { return fs::status(n, c); }) ==
           fs::file_type::regular;
}

bool is_symlink(const path& p) {
    return queryType(p, "symlink_status",
                     [](const fs::path& n, std::error_code& c) { return fs::symlink_status(n, c); }) ==
           fs::file_type::symlink;
}

// Never throws, and any failure to read the item answers false; a link counts whatever its target,
// a folder only when it is a mount root.
bool is_reparse_point(const path& p) {
    const auto bytes = detail::native_bytes(p);
    if (!bytes) return false;
    struct stat info {};
    if (::lstat(bytes->c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) return true;
    return S_ISDIR(info.st_mode) && detail::is_mount_root(AT_FDCWD, bytes->c_str());
}

bool create_directories(const path& p, std::error_code& code) {
    code.clear();
    // An empty path names nothing (ENOENT); one with no byte form cannot be passed to the system
    // (EINVAL).
    if (p.empty()) {
        code = detail::errno_code(ENOENT);
        return false;
    }
    const auto bytes = detail::native_bytes(p);
    if (!bytes) {
        code = detail::errno_code(EINVAL);
        return false;
    }
    const std::string& text = *bytes;
    std::error_code lastFailure;
    std::error_code lastRealFailure;  // the last one that is not a not-found answer
    bool createdLast = false;
    // Leading separators are skipped but kept in each prefix, so "/a//b/" tries "/a" and then
    // "/a//b"; repeated and trailing separators add no step.
    std::size_t i = text.find_first_not_of('/');
    while (i != std::string::npos && i < text.size()) {
        const std::size_t end = std::min(text.find('/', i), text.size());
        const std::string folder = text.substr(0, end);
        // Each level is tried even after a failure above it, and the final stat decides the
        // result; the process umask trims mode 0777.
        createdLast = ::mkdir(folder.c_str(), 0777) == 0;
        if (!createdLast) {
            const int error = errno;
            // EEXIST passes only when a folder, or a link to one, stands there.
            if (error != EEXIST || !isFolder(folder)) {
                lastFailure = detail::errno_code(error);
                // ENOENT and ENOTDIR are kept apart from the failure that causes them: for
                // "/t/f/x" with f a regular file, EEXIST at "/t/f" outranks ENOTDIR at "/t/f/x".
                if (!isNotFound(error)) lastRealFailure = lastFailure;
            }
        }
        i = text.find_first_not_of('/', end);
    }
    // The last folder decides, whatever happened above it.
    struct stat info {};
    // True only when this call made the last level; an existing folder gives false without error,
    // even when a level above failed.
    if (::stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return createdLast;
    const int finalError = errno;
    if (lastRealFailure) {
        code = lastRealFailure;
    } else if (lastFailure) {
        code = lastFailure;
    } else {
        // Reached only when no level failed yet the path is not a folder now; stat's errno is
        // used, or ENOTDIR when it is 0.
        code = detail::errno_code(finalError != 0 ? finalError : ENOTDIR);
    }
    return false;
}

bool create_directories(const path& p) {
    return translate_errors([&] {
        std::error_code code;
        const bool created = create_directories(p, code);
        if (code) throw fs::filesystem_error("create_directories", detail::to_std_for_report(p), code);
        return created;
    });
}

path weakly_canonical(const path& p) {
    return translate_errors([&] {
        const auto native = detail::to_std(p);
        if (!native) {
            throw fs::filesystem_error("weakly_canonical", detail::to_std_for_report(p), detail::errno_code(EINVAL));
        }
        std::error_code code;
        const fs::path result = fs::weakly_canonical(*native, code);
        if (code) throw fs::filesystem_error("weakly_canonical", *native, detail::system_code(code));
        return representable(result, "weakly_canonical");
    });
}

path temp_directory_path() {
    return translate_errors([] {
        std::error_code code;
        const fs::path found = fs::temp_directory_path(code);
        // The found folder is resolved through weakly_canonical, so links in it are followed; a
        // candidate made below is returned as written.
        if (!code) return weakly_canonical(representable(found, "temp_directory_path"));

        // The folder is missing (or unusable): make it when nothing stands there.
        const fs::path candidate = temporaryFolderCandidate();
        code.clear();
        // Only a candidate where nothing exists is made; a candidate whose bytes are not UTF-8
        // becomes an empty path, which create_directories answers with ENOENT.
        if (!candidate.empty() && !fs::exists(candidate, code) && !code) {
            create_directories(detail::from_native(candidate), code);
            if (!code && fs::exists(candidate, code)) return representable(candidate, "temp_directory_path");
        }
        throw filesystem_error("Unable to resolve or create temp directory", detail::from_native(candidate),
                               detail::system_code(code));
    });
}

bool remove(const path& p, std::error_code& code) {
    code.clear();
    const auto native = detail::to_std(p);
    if (!native) return false;  // no such name can exist here
    const bool removed = fs::remove(*native, code);
    if (code) {
        // A missing item, or one below a non-folder, is no error: false with a cleared code, just
        // as when fs::remove finds nothing.
        if (isNotFound(code.value())) {
            code.clear();
        } else {
            code = detail::system_code(code);
        }
        return false;
    }
    return removed;
}

bool copy_file(const path& from, const path& to, copy_options options, std::error_code& code) {
    code.clear();
    const auto source = detail::to_std(from);
    const auto target = detail::to_std(to);
    if (!source || !target) {
        code = detail::errno_code(EINVAL);
        return false;
    }
    static constexpr std::pair<copy_options, fs::copy_options> kOptions[] = {
        {copy_options::skip_existing, fs::copy_options::skip_existing},
        {copy_options::overwrite_existing, fs::copy_options::overwrite_existing},
        {copy_options::update_existing, fs::copy_options::update_existing},
        {copy_options::recursive, fs::copy_options::recursive},
        {copy_options::copy_symlinks, fs::copy_options::copy_symlinks},
        {copy_options::skip_symlinks, fs::copy_options::skip_symlinks},
        {copy_options::directories_only, fs::copy_options::directories_only},
        {copy_options::create_symlinks, fs::copy_options::create_symlinks},
        {copy_options::create_hard_links, fs::copy_options::create_hard_links},
    };
    fs::copy_options standard = fs::copy_options::none;
    for (const auto& [own, theirs] : kOptions) {
        if ((options & own) == own) standard |= theirs;
    }
    const bool copied = fs::copy_file(*source, *target, standard, code);
    if (code) {
        code = detail::system_code(code);
        return false;
    }
    return copied;
}

std::FILE* open_file(const path& p, const std::string& mode) {
    const auto bytes = detail::native_bytes(p);
    if (!bytes || bytes->empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // 'e': close-on-exec, so that launched processes never inherit the file.
    const std::string modeText = mode + "e";
    std::FILE* file = std::fopen(bytes->c_str(), modeText.c_str());
    if (file == nullptr) return nullptr;
    // A folder opens for reading here; it is not a file.
    struct stat info {};
    // errno is set after fclose, which may change it; a failed fstat is reported as EISDIR too.
    if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

std::optional<std::string> read_file(const path& p) {
    std::FILE* file = open_file(p, "rb");
    if (file == nullptr) return std::nullopt;
    FileCloser closer(file);
    // A file that cannot be measured cannot be read in full.
    if (::fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
    const off_t size = ::ftello(file);
    if (size < 0 || ::fseeko(file, 0, SEEK_SET) != 0) return std::nullopt;
    // A size beyond what a string can hold is thrown as bad_alloc rather than given as no value.
    if (static_cast<std::uintmax_t>(size) > std::string().max_size()) throw std::bad_alloc();
    std::string data(static_cast<std::size_t>(size), '\0');
    // An empty file yields an empty string without a read; a file that shrank after being measured
    // gives a short read and no value.
    if (!data.empty() && std::fread(data.data(), 1, data.size(), file) != data.size()) return std::nullopt;
    return data;
}

bool write_file(const path& p, const std::string& data) {
    std::error_code code;
    // Parent folders are made first; a failure there returns false before the file is opened.
    create_directories(parent_path(p), code);
    if (code) return false;
    std::FILE* file = open_file(p, "wb");
    if (file == nullptr) return false;
    // Nothing is written for empty data, and "wb" has already left an empty file.
    const std::size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), file);
    // Buffered bytes reach the file only here; a failure to flush loses them.
    const bool closed = std::fclose(file) == 0;
    return written == data.size() && closed;
}

}  // namespace quor::filesystem
