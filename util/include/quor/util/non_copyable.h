#pragma once

namespace quor::util {

// Base of classes that are neither copyable nor movable.
class non_copyable {
public:
    non_copyable(const non_copyable&) = delete;
    non_copyable& operator=(const non_copyable&) = delete;

protected:
    non_copyable() = default;
    ~non_copyable() = default;
};

}  // namespace quor::util
