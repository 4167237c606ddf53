/*
 * Packs log folders into a zip archive, copies log files between folders and removes files or
 * folder trees. Failures are reported through the log rather than thrown. ArchiveLogs walks each
 * folder recursively and feeds every non-empty regular file into a ZipWriter, named by its path
 * relative to that folder. It then writes the finished archive in one write.
 */
#include "quor/logging/logging_helper.h"

#include <system_error>
#include <unordered_set>

#include "quor/filesystem/directory_iterator.h"
#include "quor/filesystem/operations.h"
#include "quor/filesystem/remove_all.h"
#include "quor/logging/zip_writer.h"
#include "utils/log.h"
#include "utils/string.h"

namespace quor::logging {

namespace fs = quor::filesystem;

bool LoggingHelper::ArchiveLogs(const std::vector<std::string>& paths, const std::string& archivePath) {
    ZipWriter writer;
    // Case-insensitive set: when two folders hold the same relative name differing only in case,
    // only the first file found goes into the archive.
    std::unordered_set<std::string> names;  // lower-cased

    for (const std::string& text : paths) {
        const fs::path folder(text);
        if (folder.empty()) continue;
        // Folders that are missing, are not directories, or are links of either kind are skipped
        // without a message.
        if (!fs::exists(folder) || !fs::is_directory(folder) || fs::is_symlink(folder) ||
            fs::is_reparse_point(folder)) {
            continue;
        }
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
            const fs::path file = (*it).path();
            // A link is not a log file of ours; its target is not archived.
            if (fs::is_symlink(file) || !fs::is_regular_file(file)) continue;
            const std::optional<std::string> content = fs::read_file(file);
            // Unreadable or empty files are left out of the archive.
            if (!content || content->empty()) continue;

            const std::string name = fs::lexically_relative(file, folder).string();
            if (name.empty()) continue;
            if (!names.insert(utils::string::toLower(name)).second) continue;
            const Expected<void> added = writer.AddFile(name, *content);
            // A file the writer rejects is logged and skipped; the rest of the archive is still
            // built.
            if (!added) {
                QUOR_LOG_ERROR("Failed to add file '%s' to zip archive: %s", name.c_str(),
                               added.error().message.c_str());
            }
        }
    }

    const Expected<std::string> archive = writer.CreateOutput();
    if (!archive) {
        QUOR_LOG_ERROR("Failed to create zip archive: %s", archive.error().message.c_str());
        return false;
    }
    // Returns whether the write succeeded; with no usable files, an archive holding only the end
    // record is still written.
    return fs::write_file(fs::path(archivePath), archive.value());
}

void LoggingHelper::CopyFileTo(const fs::path& source, const fs::path& destination) {
    std::error_code code;
    // Overwrites an existing destination; an error is logged, not returned to the caller.
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, code);
    if (code) QUOR_LOG_ERROR("Failed to copy file! Error code: (%d) %s", code.value(), code.message().c_str());
}

void LoggingHelper::CopyFilesTo(const fs::path& source, const fs::path& destination) {
    if (!fs::exists(source) || !fs::is_directory(source)) {
        QUOR_LOG_ERROR("Source directory %s does not exist or is not a directory", source.string().c_str());
        return;
    }
    if (!fs::exists(destination) || !fs::is_directory(destination)) {
        QUOR_LOG_ERROR("Destination directory %s does not exist or is not a directory",
                       destination.string().c_str());
        return;
    }
    // Copies only the top level, non-recursively, keeping each regular file's name.
    for (fs::directory_iterator it(source), end; it != end; ++it) {
        const fs::path file = (*it).path();
        if (fs::is_regular_file(file)) CopyFileTo(file, destination / fs::filename(file));
    }
}

void LoggingHelper::RemoveFSItem(const std::string& text) {
    const fs::path item(text);
    if (item.empty()) return;
    std::error_code code;
    // A link goes as itself, even when its target is gone; it is never entered.
    if (fs::is_symlink(item) || fs::is_reparse_point(item)) {
        fs::remove(item, code);
    } else if (fs::exists(item)) {
        fs::remove_all(item, code);
    } else {
        return;
    }
    // Reached only after an attempt; a missing item returns early without a warning.
    if (code) QUOR_LOG_WARN("Unable to remove file. Error description: '%s'", code.message().c_str());
}

}  // namespace quor::logging
