/*
 * Builds the path of a named pipe socket inside a directory that an environment variable can
 * override, and checks whether a path fits a Unix socket address.
 */
#include "quor/local_connection/pipe_path.h"

#include <sys/un.h>

#include <cstdlib>

namespace quor::local_connection {

std::string pipeDirectory() {
    const char* value = std::getenv(std::string(kPipeDirectoryVariable).c_str());
    std::string directory = (value != nullptr && *value != '\0') ? value : std::string(kDefaultPipeDirectory);
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

std::string makePipePath(std::string_view pipeName) {
    std::string path = pipeDirectory();
    if (path != "/") path += '/';
    path += pipeName;
    return path;
}

bool fitsSocketAddress(std::string_view path) noexcept {
    // The size must stay below sun_path's size to leave room for the terminating NUL, and an
    // embedded NUL would cut the path short.
    return !path.empty() && path.size() < sizeof(sockaddr_un{}.sun_path) &&
           path.find('\0') == std::string_view::npos;
}

}  // namespace quor::local_connection
