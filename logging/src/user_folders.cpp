/*
 * Holds one process-wide, replaceable source for the logged-in user's temp and desktop folders, by
 * default one that asks the platform. SetUserFolders swaps it under a mutex. GetUserFolders
 * returns a shared pointer, so a holder keeps using the source it got even after a swap.
 */
#include "quor/logging/user_folders.h"

#include <mutex>

#include "quor/platform/sessions.h"

namespace quor::logging {
namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const UserFolders>& source() {
    static std::shared_ptr<const UserFolders> folders = std::make_shared<LoggedInUserFolders>();
    return folders;
}

}  // namespace

std::string LoggedInUserFolders::LoggedInUserTempPath() const {
    // A folder the platform cannot resolve becomes an empty string.
    return quor::platform::paths::LoggedInUserTempPath().value_or(std::string());
}

std::string LoggedInUserFolders::LoggedInUserDesktopPath() const {
    return quor::platform::paths::LoggedInUserDesktopPath().value_or(std::string());
}

void SetUserFolders(std::shared_ptr<const UserFolders> folders) {
    // Passing null restores the platform-backed default.
    if (!folders) folders = std::make_shared<LoggedInUserFolders>();
    std::lock_guard lock(sourceMutex());
    source() = std::move(folders);
}

std::shared_ptr<const UserFolders> GetUserFolders() {
    std::lock_guard lock(sourceMutex());
    return source();
}

}  // namespace quor::logging
