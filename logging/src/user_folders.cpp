#include "quor/logging/user_folders.h"

#include <mutex>

#include "quor/filesystem/filesystem_error.h"
#include "quor/filesystem/operations.h"
#include "quor/util/platform.h"

namespace quor::logging {
namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const UserFolders>& source() {
    static std::shared_ptr<const UserFolders> folders = std::make_shared<ProcessUserFolders>();
    return folders;
}

}  // namespace

std::string ProcessUserFolders::LoggedInUserTempPath() const {
    try {
        return quor::filesystem::temp_directory_path().string();
    } catch (const quor::filesystem::filesystem_error&) {
        return {};
    }
}

std::string ProcessUserFolders::LoggedInUserDesktopPath() const {
    return quor::util::platform::get_known_folder_path(quor::util::platform::known_folder::desktop);
}

void SetUserFolders(std::shared_ptr<const UserFolders> folders) {
    if (!folders) folders = std::make_shared<ProcessUserFolders>();
    std::lock_guard lock(sourceMutex());
    source() = std::move(folders);
}

std::shared_ptr<const UserFolders> GetUserFolders() {
    std::lock_guard lock(sourceMutex());
    return source();
}

}  // namespace quor::logging
