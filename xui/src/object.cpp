/*
 * Formats error codes with their messages into the text that what() returns, and gives Object its
 * default class name and a null-aware value comparison.
 */
#include "xui/object.h"

#include <cstdio>

#include "utils/string.h"

namespace xui {

namespace {
std::string DescribeError(hresult code, const hstring& message) {
    char prefix[16];
    // Example: code 0x80070057 with message "bad" gives "0x80070057: bad", and with no message
    // just the hex code.
    std::snprintf(prefix, sizeof prefix, "0x%08X", static_cast<unsigned>(code));
    std::string text(prefix);
    if (!message.empty()) {
        text += ": ";
        text += utils::string::utf16ToUtf8(message);
    }
    return text;
}
}  // namespace

hresult_error::hresult_error(hresult code, hstring message)
    : code_(code), message_(std::move(message)), what_(DescribeError(code_, message_)) {}

Object::~Object() = default;

hstring Object::GetRuntimeClassName() const { return u"Object"; }

bool ValuesEqual(const Object* a, const Object* b) noexcept {
    // Identical pointers, including two nulls, are equal; otherwise both must be non-null and
    // ValueEquals decides.
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return a->ValueEquals(*b);
}

}  // namespace xui
