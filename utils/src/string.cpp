#include "utils/string.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "utf.h"

namespace utils::string {
namespace {

// The locale every format call runs under: character type UTF-8, everything
// else "C". Built once and never freed; the threads only read it.
locale_t formattingLocale() {
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (made == nullptr) made = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        // Without a UTF-8 locale numbers still come out with '.', and wide
        // arguments outside ASCII make the format fail (empty result).
        if (made == nullptr) made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return made;
    }();
    return locale;
}

// Built during static initialisation, so that no log call pays for it.
[[maybe_unused]] const locale_t kFormattingLocale = formattingLocale();

// Makes the formatting locale the calling thread's locale for one scope and
// puts the thread's previous locale back afterwards.
class ScopedFormattingLocale {
public:
    ScopedFormattingLocale() {
        const locale_t locale = formattingLocale();
        if (locale != nullptr) previous_ = uselocale(locale);
    }
    ~ScopedFormattingLocale() {
        if (previous_ != nullptr) uselocale(previous_);
    }
    ScopedFormattingLocale(const ScopedFormattingLocale&) = delete;
    ScopedFormattingLocale& operator=(const ScopedFormattingLocale&) = delete;

private:
    locale_t previous_ = nullptr;
};

}  // namespace

std::string vformat(const char* format, va_list args) {
    std::string result;
    if (format == nullptr) return result;
    ScopedFormattingLocale scoped;

    va_list measureArgs;
    va_copy(measureArgs, args);
    const int count = std::vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);
    if (count <= 0) return result;

    try {
        result.resize(static_cast<std::size_t>(count) + 1);
    } catch (const std::exception&) {
        return {};
    }
    va_list writeArgs;
    va_copy(writeArgs, args);
    const int written = std::vsnprintf(result.data(), result.size(), format, writeArgs);
    va_end(writeArgs);
    if (written < 0) return {};
    result.resize(static_cast<std::size_t>(std::min(written, count)));
    return result;
}

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = vformat(format, args);
    va_end(args);
    return result;
}

std::u16string utf8ToUtf16(std::string_view text) noexcept {
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    try {
        std::u16string result;
        if (detail::utf8ToUtf16(text.data(), text.size(), result)) return result;
    } catch (const std::exception&) {
    }
    return {};
}

std::string utf16ToUtf8(std::u16string_view text) noexcept {
    if (!text.empty() && text.back() == u'\0') text.remove_suffix(1);
    try {
        std::string result;
        if (detail::utf16ToUtf8(text.data(), text.size(), result)) return result;
    } catch (const std::exception&) {
    }
    return {};
}

std::string wideToUtf8(std::wstring_view text) noexcept {
    if (text.empty()) return {};
    try {
        const CodeConverterUtf converter(0);
        return converter.to_bytes(text.data(), static_cast<std::ptrdiff_t>(text.size()));
    } catch (...) {
        return {};
    }
}

std::wstring utf8ToWide(std::string_view text) noexcept {
    if (text.empty()) return {};
    try {
        const CodeConverterUtf converter(0);
        return converter.to_wide(text.data(), static_cast<std::ptrdiff_t>(text.size()));
    } catch (...) {
        return {};
    }
}

std::string toLower(std::string text) {
    // Only A-Z: bytes of multi-byte sequences must never change, whatever the
    // process's locale says about single bytes.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace utils::string
