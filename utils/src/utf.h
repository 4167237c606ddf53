#pragma once

// Strict UTF-8, UTF-16 and UTF-32 primitives shared by the converters.

#include <cstddef>
#include <string>

namespace utils::string::detail {

inline constexpr int kInvalid = -1;
inline constexpr int kTruncated = 0;

inline bool isScalarValue(char32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Decodes the code point that starts at `p` (p < end). Returns the number of
// bytes it takes, kTruncated when the input ends inside an otherwise valid
// sequence, or kInvalid for anything else: a stray continuation byte, an
// overlong form, an encoded surrogate, a value above U+10FFFF.
inline int decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    int length;
    char32_t value;
    unsigned char low = 0x80;  // bounds of the first continuation byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return kInvalid;  // continuation byte, C0/C1 overlong lead, F5..FF
    }
    for (int i = 1; i < length; ++i) {
        if (p + i == end) return kTruncated;
        const unsigned char byte = p[i];
        if (byte < low || byte > high) return kInvalid;
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (byte & 0x3F);
    }
    cp = value;
    return length;
}

// Number of bytes the UTF-8 form of a scalar value takes.
inline std::size_t utf8Length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of a scalar value to `out`; returns the end.
inline char* encodeUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

inline void appendUtf8(char32_t cp, std::string& out) {
    char buffer[4];
    out.append(buffer, encodeUtf8(cp, buffer));
}

// Whole-text conversions; false on malformed input (`out` is then unspecified).
// The caller applies the terminator rule. They may throw std::bad_alloc.

inline bool utf8ToUtf32(const char* data, std::size_t size, std::wstring& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    out.clear();
    out.reserve(size);
    while (p != end) {
        char32_t cp;
        const int n = decodeUtf8(p, end, cp);
        if (n <= 0) return false;
        out.push_back(static_cast<wchar_t>(cp));
        p += n;
    }
    return true;
}

inline bool utf8ToUtf16(const char* data, std::size_t size, std::u16string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    out.clear();
    out.reserve(size);
    while (p != end) {
        char32_t cp;
        const int n = decodeUtf8(p, end, cp);
        if (n <= 0) return false;
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        p += n;
    }
    return true;
}

inline bool utf32ToUtf8(const wchar_t* data, std::size_t size, std::string& out) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0 || !isScalarValue(static_cast<char32_t>(data[i]))) return false;
        bytes += utf8Length(static_cast<char32_t>(data[i]));
    }
    out.resize(bytes);
    char* cursor = out.data();
    for (std::size_t i = 0; i < size; ++i) cursor = encodeUtf8(static_cast<char32_t>(data[i]), cursor);
    return true;
}

inline bool utf16ToUtf8(const char16_t* data, std::size_t size, std::string& out) {
    out.clear();
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        char32_t cp = data[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 == size || data[i + 1] < 0xDC00 || data[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (data[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        appendUtf8(cp, out);
    }
    return true;
}

}  // namespace utils::string::detail
