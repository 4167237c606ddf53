#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quor::filesystem {

// The lexical rules of a path family. A path is read from the front as
//   root name | root directory | relative part
// where the root directory is the run of separators directly after the root
// name and the relative part holds elements separated by runs of separators.

// Drive letters, "\\server", the "\\?\", "\\.\" and "\??\" prefixes; '\' and
// '/' are both separators, '\' is the preferred one.
struct windows_grammar {
    static constexpr char16_t preferred_separator = u'\\';

    static constexpr bool is_separator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

    // Length of the root name at the front of `text`; 0 when there is none.
    static std::size_t root_name_size(std::u16string_view text) noexcept;

    // A drive followed by a root directory, or any root name that is not a drive.
    static bool is_absolute(std::u16string_view root_name, bool has_root_directory) noexcept;

    // True for an element that begins with a letter and ':'; such an element
    // cannot take part in a relative walk.
    static bool begins_with_drive(std::u16string_view element) noexcept;

    // Length of a long-path prefix that is followed by a drive ("\\?\C:..."),
    // which a relative walk leaves out; 0 when there is none.
    static std::size_t drive_prefix_size(std::u16string_view text) noexcept;
};

// '/' is the only separator, '\' an ordinary character, there is no root
// name. The grammar of every path that reaches the disk on this platform.
struct posix_grammar {
    static constexpr char16_t preferred_separator = u'/';

    static constexpr bool is_separator(char16_t c) noexcept { return c == u'/'; }
    static constexpr std::size_t root_name_size(std::u16string_view) noexcept { return 0; }
    static constexpr bool is_absolute(std::u16string_view, bool has_root_directory) noexcept {
        return has_root_directory;
    }
    static constexpr bool begins_with_drive(std::u16string_view) noexcept { return false; }
    static constexpr std::size_t drive_prefix_size(std::u16string_view) noexcept { return 0; }
};

// One owned path value, kept as UTF-16 code units exactly as constructed:
// nothing is normalised, separators stay as they were given until
// make_preferred, trailing separators stay. Copies never share their text.
template <class Grammar>
class basic_path {
public:
    using grammar = Grammar;

    basic_path() noexcept = default;

    // From UTF-8. Malformed UTF-8 gives an empty path (never an exception);
    // a zero as the last byte is a terminator and not part of the path.
    basic_path(const std::string& utf8);
    // A null pointer or an empty text gives an empty path.
    basic_path(const char* utf8);

    // From wide text (UTF-32 on this platform), kept as UTF-16 without loss:
    // code points above U+FFFF become surrogate pairs, a lone surrogate code
    // point stays a lone code unit. A value that no UTF-16 text can hold (above
    // U+10FFFF) gives an empty path. A null pointer gives an empty path.
    basic_path(const wchar_t* text);
    basic_path(const std::wstring& text);

    // From UTF-16, copied unchanged. A null pointer gives an empty path.
    basic_path(std::u16string text) noexcept;
    basic_path(const char16_t* text);

    basic_path(const basic_path&) = default;
    basic_path(basic_path&&) noexcept = default;
    basic_path& operator=(const basic_path&) = default;
    basic_path& operator=(basic_path&&) noexcept = default;
    ~basic_path() = default;

    // The text as UTF-8; empty when the path is empty or holds a code unit
    // sequence that has no UTF-8 form (an unpaired surrogate).
    std::string string() const;
    // The text as wide text; lone surrogates come back as lone code points.
    std::wstring wstring() const;
    // A copy of the UTF-16 text.
    std::u16string u16string() const { return text_; }

    bool empty() const noexcept { return text_.empty(); }

    // Replaces every separator by the preferred one, in place.
    basic_path& make_preferred() noexcept;

    // Appends `right`:
    // - an absolute right, or one whose root name differs from this path's,
    //   replaces this path;
    // - a right with a root directory cuts this path back to its root name;
    // - otherwise one preferred separator goes between them when this path has
    //   text after its root name that does not end in a separator, or is only
    //   a root name longer than a drive;
    // then right's text after its root name is added.
    basic_path& operator/=(const basic_path& right);

    friend basic_path operator/(const basic_path& left, const basic_path& right) {
        basic_path result(left);
        result /= right;
        return result;
    }

    // Equal when the root names are equal code unit by code unit, both or
    // neither have a root directory, and the relative parts hold the same
    // elements; a run of separators counts as one. Letter case matters.
    friend bool operator==(const basic_path& left, const basic_path& right) noexcept {
        return left.equals(right);
    }
    friend bool operator!=(const basic_path& left, const basic_path& right) noexcept {
        return !left.equals(right);
    }

private:
    bool equals(const basic_path& other) const noexcept;

    std::u16string text_;
};

// The root name and root directory, followed by the relative part without its
// last element and the separators before it. A root is its own parent; a
// single relative element has an empty parent.
template <class Grammar>
basic_path<Grammar> parent_path(const basic_path<Grammar>& p);

// The last element of the relative part; empty when the path ends in a
// separator or has no relative part.
template <class Grammar>
basic_path<Grammar> filename(const basic_path<Grammar>& p);

// The path that leads from `base` to `p` without touching the disk; "." when
// they name the same place, an empty path when there is no such path (other
// root names, absolute against relative, more ".." than names in `base`).
template <class Grammar>
basic_path<Grammar> lexically_relative(const basic_path<Grammar>& p, const basic_path<Grammar>& base);

extern template class basic_path<windows_grammar>;
extern template class basic_path<posix_grammar>;

// The path of every disk operation on this platform.
using path = basic_path<posix_grammar>;
// The same value type with the Windows rules, for lexical work on paths
// written in that form.
using windows_path = basic_path<windows_grammar>;

}  // namespace quor::filesystem
