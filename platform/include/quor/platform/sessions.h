#pragma once

// Login sessions and the folders of the user who is logged in.
//
// A process of the suite may run as another account than the person at the
// screen (started with elevated rights, or as a system service outside any
// login session). These functions find that person's folders: for a process
// inside a login session, the user that session belongs to; for a process
// outside every login session, the user of the session that is active on the
// machine's main seat. Every result is computed afresh; nothing is cached.

#include <optional>
#include <string>

#include "quor/util/platform.h"

namespace quor::platform {

// Stands for a user whose folders are asked for.
using UserToken = quor::util::platform::user_token;

// True when the process belongs to no login session (the counterpart of a
// service's session 0). Logs the session found, or why it could not be
// asked for; false in that case.
bool isCurrentProcessNonInteractive();

// The user of the login session this process runs in, i.e. the user in front
// of its desktop whatever account the process itself runs as. No value when
// the process belongs to no session. Logs nothing.
std::optional<UserToken> getShellProcessToken();

namespace service_helpers {

// The active session of the main seat "seat0", as the system names it; the
// empty text when there is none or the sessions cannot be listed.
std::string getActiveSessionID();

// The user of that session; no value when there is no active session or its
// user cannot be found.
std::optional<UserToken> getUserTokenForActiveSession();

}  // namespace service_helpers

namespace paths {

// The logged-in user's known folder; when no logged-in user can be found, the
// process's own folder. No value when the folder cannot be resolved.
std::optional<std::string> LoggedInUserPath(const quor::util::platform::known_folder_id& folder);

// The logged-in user's temporary folder: the process's temporary folder when
// that user is the process's own user (or none can be found), else that
// user's local application-data folder with "Temp" appended.
std::optional<std::string> LoggedInUserTempPath();

// The logged-in user's desktop folder.
std::optional<std::string> LoggedInUserDesktopPath();

}  // namespace paths
}  // namespace quor::platform
