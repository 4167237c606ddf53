#pragma once

namespace utils::object_oriented {

// Base of classes that are neither copyable nor movable.
class NonCopyable {
public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;

protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
};

}  // namespace utils::object_oriented
