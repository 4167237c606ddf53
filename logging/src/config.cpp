/*
 * Builds the logging configuration and, when no log file path is given, derives a default under
 * the system temporary folder. The constructor stores every setting and only then calls
 * makeLogFilePath, which combines makeLogFolderName and makeLogFileName. For product "p", name "n"
 * and process id 42, the result is <temp>/com.quor.p.n.logs/<UTC stamp>-n-42.log.
 */
#include "quor/logging/config.h"

#include <unistd.h>

#include <ctime>

#include "quor/filesystem/filesystem_error.h"
#include "quor/filesystem/operations.h"
#include "quor/filesystem/path.h"
#include "time_stamp.h"
#include "utils/string.h"

namespace quor::logging {

Config::Config(const std::string& name, const std::string& product, const int& mode, const std::string& logFilePath,
               const std::string& stateFilePath, const std::vector<std::string>& additionalLogPaths, int extraSetting,
               const std::string& pattern)
    : mode(mode),
      name(name),
      product(product),
      logFilePath(logFilePath),
      additionalLogPaths(additionalLogPaths),
      stateFilePath(stateFilePath),
      extraSetting(extraSetting),
      pattern(pattern) {
    // The check reads the stored member, so an empty argument gets the derived default and a
    // non-empty path is kept exactly as given.
    if (this->logFilePath.empty()) makeLogFilePath();
}

void Config::makeLogFilePath() {
    try {
        // The folder is only named here and not created; creating and checking it is left to
        // whoever opens the file.
        const filesystem::path folder = filesystem::temp_directory_path() / filesystem::path(makeLogFolderName(product, name));
        logFilePath = (folder / filesystem::path(makeLogFileName(name))).string();
    } catch (const filesystem::filesystem_error&) {
        // Without a temporary folder the process still starts; it only writes
        // no log file.
        logFilePath.clear();
    }
}

std::string makeLogFileName(const std::string& name) {
    return utils::string::format("%s-%s-%ld.log", utcStamp("%Y%m%dT%H%M%S").c_str(), name.c_str(),
                                 static_cast<long>(::getpid()));
}

std::string makeLogFolderName(const std::string& product, const std::string& component) {
    return utils::string::format("com.quor.%s.%s.logs", product.c_str(), component.c_str());
}

}  // namespace quor::logging
