#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace utils {

// An error value: a message and a code, carried inside result types.
struct Error {
    Error(std::string message, std::int32_t code) : message(std::move(message)), code(code) {}

    std::string message;
    std::int32_t code;
};

}  // namespace utils
