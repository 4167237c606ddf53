#pragma once

#include <string>
#include <string_view>

namespace quor::local_connection {

// The folder that holds the pipe sockets of the agent and the ZR companion can
// be moved (tests, a second installation) through this environment variable.
inline constexpr std::string_view kPipeDirectoryVariable = "QPYLON_PIPE_DIR";
inline constexpr std::string_view kDefaultPipeDirectory = "/run/qpylon";

// $QPYLON_PIPE_DIR without trailing slashes, or /run/qpylon when it is unset
// or empty.
std::string pipeDirectory();

// The socket path of a pipe: pipeDirectory() + "/" + name. The one place that
// builds it, for clients and servers alike.
std::string makePipePath(std::string_view pipeName);

// Whether a Unix socket can be bound or connected at `path` without cutting
// it (it must fit sun_path with its terminator).
bool fitsSocketAddress(std::string_view path) noexcept;

}  // namespace quor::local_connection
