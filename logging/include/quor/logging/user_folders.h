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

// The process's own view, right whenever the logged-in user is the user this
// process runs as: the process's temporary folder and its Desktop known folder.
class ProcessUserFolders : public UserFolders {
public:
    std::string LoggedInUserTempPath() const override;
    std::string LoggedInUserDesktopPath() const override;
};

// Replaces the process-wide source of the logged-in user's folders (the
// session layer installs its own at start-up); null restores
// ProcessUserFolders. Safe from any thread.
void SetUserFolders(std::shared_ptr<const UserFolders> folders);

// The current source; never null.
std::shared_ptr<const UserFolders> GetUserFolders();

}  // namespace quor::logging
