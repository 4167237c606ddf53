/*
 * Supplies fixed product names and paths for the system tray. It gives the install folder under
 * program files and the executables inside it. It also gives per-component log folders under the
 * logged-in user's temp folder and a time-stamped archive path on that user's desktop. Folder
 * lookups go through GetUserFolders, so the source can be swapped. An unresolved temp or desktop
 * folder yields an empty string rather than a relative path.
 */
#include "quor/logging/suite_names.h"

#include "quor/logging/config.h"
#include "quor/logging/user_folders.h"
#include "quor/util/platform.h"
#include "time_stamp.h"
#include "utils/string.h"

namespace quor::system_tray::shared {

namespace fs = quor::filesystem;

namespace {

// Components whose log folders are gathered into the archive, in this order.
constexpr const char* kArchivedComponents[] = {"agent", "system_tray", "frontend"};

}  // namespace

std::string productShortName() { return "pylon"; }

std::string applicationName() { return "qpylon_system_tray"; }

std::string agentExecutableName() { return "qpylon_agent.exe"; }

fs::path getInstallPath() {
    const std::string programFiles =
        quor::util::platform::get_known_folder_path(quor::util::platform::known_folder::program_files);
    return fs::path(programFiles) / fs::path("QPYLON");
}

std::string getInstallDirectory() { return getInstallPath().string(); }

std::string getUiExecutablePath() { return (fs::path(getInstallPath().string()) / fs::path("qpylon.exe")).string(); }

std::string getZrExecutablePath() {
    return (fs::path(getInstallPath().string()) / fs::path("qpylon_zr.exe")).string();
}

std::string getLogFolderPath(const std::string& component) {
    const std::string temp = quor::logging::GetUserFolders()->LoggedInUserTempPath();
    if (temp.empty()) return {};
    return (fs::path(temp) / fs::path(quor::logging::makeLogFolderName(productShortName(), component))).string();
}

std::vector<std::string> getLogFolderPaths() {
    std::vector<std::string> folders;
    // An entry is empty when the temp folder cannot be resolved; ArchiveLogs skips empty paths.
    for (const char* component : kArchivedComponents) folders.push_back(getLogFolderPath(component));
    return folders;
}

std::string logArchiveFileName() {
    // The stamp is UTC to the second, fourteen digits, so archive names sort by creation time.
    return utils::string::format("PYLON-%s-logs.zip.log", quor::logging::utcStamp("%Y%m%d%H%M%S").c_str());
}

std::string getLogArchivePath() {
    const std::string desktop = quor::logging::GetUserFolders()->LoggedInUserDesktopPath();
    if (desktop.empty()) return {};
    return (fs::path(desktop) / fs::path(logArchiveFileName())).string();
}

}  // namespace quor::system_tray::shared
