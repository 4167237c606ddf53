#pragma once

#include <memory>
#include <string>

namespace quor::logging {

// The folders of the user logged in to the interactive session, which may
// differ from the user this process runs as. Texts are UTF-8; an empty text
// means the folder is not known.
class UserFolders {
public:
    virtual ~UserFolders() = default;

    virtual std::string LoggedInUserTempPath() const = 0;
    virtual std::string LoggedInUserDesktopPath() const = 0;
};

// The folders the platform layer finds for the logged-in user, asked afresh
// on every call. When no logged-in user can be found (no login session, as on
// a build machine) these are the process's own folders, and the temporary
// folder of the process's own user is always the process's temporary folder.
class LoggedInUserFolders : public UserFolders {
public:
    std::string LoggedInUserTempPath() const override;
    std::string LoggedInUserDesktopPath() const override;
};

// Replaces the process-wide source of the logged-in user's folders, for
// example to point them at scratch folders; null restores
// LoggedInUserFolders, the source used until anything else is installed.
// Safe from any thread.
void SetUserFolders(std::shared_ptr<const UserFolders> folders);

// The current source; never null.
std::shared_ptr<const UserFolders> GetUserFolders();

}  // namespace quor::logging
