#pragma once

#include <string>
#include <vector>

#include "quor/filesystem/path.h"

namespace quor::logging {

// The file work of the logging package: archiving log folders, copying log
// files and removing files, folders and links. Failures are written to the
// log and absorbed, except where a result says otherwise; exceptions of the
// filesystem layer (unexpected failures of its queries and listings) pass
// through to the caller.
class LoggingHelper {
public:
    // Packs the regular files found anywhere below each folder of `paths`
    // into one zip archive written to `archivePath`. Entry names are relative
    // to their folder, with '/' between folders. Paths that are not real
    // folders (missing, files, links) are skipped; so are links and empty or
    // unreadable files inside them. When several files have the same name,
    // ignoring ASCII letter case, the first one met wins. True when the
    // archive was written in full.
    static bool ArchiveLogs(const std::vector<std::string>& paths, const std::string& archivePath);

    // Copies one file, replacing an existing destination.
    static void CopyFileTo(const quor::filesystem::path& source, const quor::filesystem::path& destination);

    // Copies the regular files directly inside `source` (not below it) into
    // the folder `destination`, under their own names.
    static void CopyFilesTo(const quor::filesystem::path& source, const quor::filesystem::path& destination);

    // Removes a file, a folder with all its content, or a link itself (never
    // its target, and also when the target is gone). A missing path is no
    // error and is not reported.
    static void RemoveFSItem(const std::string& path);
};

}  // namespace quor::logging
