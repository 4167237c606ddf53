#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <locale>
#include <string>
#include <string_view>

namespace utils::string {

// printf-style formatting into a new string. The text is formatted under a
// process-wide locale whose character type is UTF-8 and whose other
// categories are "C": "%ls" arguments come out as UTF-8 and numbers always
// use '.' as decimal point, whatever locale the calling thread uses (the
// thread's own locale is restored before returning). A format error or a wide
// argument that cannot be encoded gives an empty string; nothing is thrown.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same with an argument list; `args` is left untouched (it is copied).
std::string vformat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Strict whole-text conversions between UTF-8 and UTF-16. Malformed input
// (overlong forms, encoded surrogates, values above U+10FFFF, truncated
// sequences, stray continuation bytes, unpaired surrogates) gives an empty
// result. When the last input unit is 0 it is treated as a terminator and is
// not part of the result. Never throws.
std::u16string utf8ToUtf16(std::string_view text) noexcept;
std::string utf16ToUtf8(std::u16string_view text) noexcept;

// The same between UTF-8 and the platform's wide text (UTF-32 here): surrogate
// code points and values above U+10FFFF are invalid. Never throws.
std::string wideToUtf8(std::wstring_view text) noexcept;
std::wstring utf8ToWide(std::string_view text) noexcept;

// The text with the ASCII letters A-Z lowered; every other byte, UTF-8
// sequences included, is left as it is.
std::string toLower(std::string text);

// Conversion facet between bytes in a code page and wide text. The two
// abstract operations convert whole texts; the standard facet operations let
// a converter serve inside a locale.
class CodeConverterBase : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit CodeConverterBase(std::size_t refs = 0);
    ~CodeConverterBase() override;

    // Bytes to wide text. `length` -1 means "up to the terminating zero".
    virtual std::wstring to_wide(const char* bytes, std::ptrdiff_t length) const = 0;
    // Wide text to bytes. `length` -1 means "up to the terminating zero".
    virtual std::string to_bytes(const wchar_t* text, std::ptrdiff_t length) const = 0;
};

// A converter between bytes in the decode/encode code pages and wide text.
// The only page this platform supports is 65001 (UTF-8); any other page makes
// every conversion fail (empty result, errno EINVAL), as an unknown page does.
//
// Conversions never throw. They report through errno: EINVAL for a null input
// or an impossible length, 0 for empty input, EILSEQ for malformed input,
// ENOMEM when the result cannot be allocated. A zero as the last input unit is
// a terminator and never becomes part of the result.
class CodeConverterImpl : public CodeConverterBase {
public:
    static constexpr std::uint32_t kUtf8 = 65001;

    CodeConverterImpl(std::size_t refs, std::uint32_t decodePage, std::uint32_t encodePage);
    ~CodeConverterImpl() override;

    std::wstring to_wide(const char* bytes, std::ptrdiff_t length) const override;
    std::string to_bytes(const wchar_t* text, std::ptrdiff_t length) const override;

protected:
    bool do_always_noconv() const noexcept override;
    int do_max_length() const noexcept override;
    int do_encoding() const noexcept override;
    result do_in(state_type& state, const extern_type* from, const extern_type* fromEnd,
                 const extern_type*& fromNext, intern_type* to, intern_type* toEnd,
                 intern_type*& toNext) const override;
    result do_out(state_type& state, const intern_type* from, const intern_type* fromEnd,
                  const intern_type*& fromNext, extern_type* to, extern_type* toEnd,
                  extern_type*& toNext) const override;
    result do_unshift(state_type& state, extern_type* to, extern_type* toEnd,
                      extern_type*& toNext) const override;
    int do_length(state_type& state, const extern_type* from, const extern_type* fromEnd,
                  std::size_t max) const override;

private:
    std::uint32_t decodePage_;
    std::uint32_t encodePage_;
};

// UTF-8 in both directions.
class CodeConverterUtf : public CodeConverterImpl {
public:
    explicit CodeConverterUtf(std::size_t refs = 0);
};

}  // namespace utils::string
