#pragma once

#include <string>
#include <vector>

#include "quor/filesystem/path.h"

// Names of the suite's executables, its install folder, the log folders of its
// components and the place of a user-requested log archive. No state: every
// call computes its answer afresh, and none throws on a missing folder.
namespace quor::system_tray::shared {

// "pylon".
std::string productShortName();
// "qpylon_system_tray".
std::string applicationName();
// "qpylon_agent.exe", a bare file name.
std::string agentExecutableName();

// The Program Files known folder joined with "QPYLON"; the relative path
// "QPYLON" when the known folder cannot be read.
quor::filesystem::path getInstallPath();
// getInstallPath as UTF-8.
std::string getInstallDirectory();
// "qpylon.exe" in the install folder.
std::string getUiExecutablePath();
// "qpylon_zr.exe" in the install folder.
std::string getZrExecutablePath();

// "com.quor.pylon.<component>.logs" in the logged-in user's temporary folder;
// empty when that folder is not known. Nothing is created.
std::string getLogFolderPath(const std::string& component);
// getLogFolderPath of "agent", "system_tray" and "frontend", in this order.
std::vector<std::string> getLogFolderPaths();

// "PYLON-<UTC yyyymmddhhmmss>-logs.zip.log".
std::string logArchiveFileName();
// logArchiveFileName on the logged-in user's desktop; empty when the desktop
// folder is not known.
std::string getLogArchivePath();

}  // namespace quor::system_tray::shared
