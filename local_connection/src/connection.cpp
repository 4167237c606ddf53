#include "quor/local_connection/connection.h"

#include <cerrno>

#include <asio/error.hpp>

namespace quor::local_connection {

Connection::~Connection() = default;

ErrorCode toErrorCode(const std::error_code& error) noexcept {
    if (!error) return ErrorCode::Success;
    if (error == asio::error::eof) return ErrorCode::Disconnected;
    // Socket operations report errno values in asio's own system category;
    // the standard library's system and generic categories carry errno too.
    const std::error_category& category = error.category();
    if (category == asio::system_category() || category == std::system_category() ||
        category == std::generic_category()) {
        // Within an errno category the value is the errno (asio's category
        // does not map its values onto the generic conditions).
        if (error.value() == EPIPE || error.value() == ECONNRESET) return ErrorCode::Disconnected;
        return static_cast<ErrorCode>(error.value());
    }
    return static_cast<ErrorCode>(EIO);
}

}  // namespace quor::local_connection
