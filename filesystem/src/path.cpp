/*
 * Parses and combines path text held as UTF-16, following a grammar class G that says which units
 * separate, how long the root name is and when a path is absolute; windows_grammar supplies those
 * rules for drive letters, \\?\-style prefixes and \\server names. Each operation first splits the
 * text into root name, root directory and relative part with layoutOf, then works on those spans.
 * On them it appends paths, compares them with separator runs collapsed, takes the parent or file
 * name, and builds a relative path from two element lists. Constructors convert UTF-8 or wide text
 * into the UTF-16 store, string() and wstring() convert back, and both grammars are instantiated
 * explicitly at the end.
 */
#include "quor/filesystem/path.h"

#include <algorithm>
#include <vector>

#include "utils/string.h"

namespace quor::filesystem {
namespace {

// Only the 52 ASCII letters can start a drive root name such as "C:".
constexpr bool isAsciiLetter(char16_t c) noexcept {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// wstring() uses these to rejoin pairs; a unit in neither range stands for itself.
constexpr bool isHighSurrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// Wide (UTF-32) text to UTF-16 without loss; false when a value has no UTF-16 form.
bool wideToUtf16(std::wstring_view text, std::u16string& out) {
    // A false return leaves a partial result here, so callers clear the path again on failure; the
    // reserve is a lower bound because large values take two units.
    out.clear();
    out.reserve(text.size());
    for (const wchar_t unit : text) {
        // A negative value or one above the last code point fails the whole conversion.
        if (unit < 0 || static_cast<char32_t>(unit) > 0x10FFFF) return false;
        const auto cp = static_cast<char32_t>(unit);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Example: U+1F600 gives v = 0xF600, a high unit 0xD800 + 0x3D = 0xD83D and a low unit
            // 0xDC00 + 0x200 = 0xDE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return true;
}

// The layout of one path text: [0, rootName) root name, [rootName, rootEnd)
// root directory, [rootEnd, size) relative part.
struct Layout {
    // Offsets into the text, with rootEnd never below rootName; their difference is the length of
    // the separator run right after the root name.
    std::size_t rootName = 0;
    std::size_t rootEnd = 0;

    bool hasRootDirectory() const noexcept { return rootEnd > rootName; }
};

template <class G>
Layout layoutOf(std::u16string_view text) noexcept {
    Layout layout;
    layout.rootName = G::root_name_size(text);
    layout.rootEnd = layout.rootName;
    while (layout.rootEnd < text.size() && G::is_separator(text[layout.rootEnd])) ++layout.rootEnd;
    return layout;
}

template <class G>
bool isAbsolute(std::u16string_view text, const Layout& layout) noexcept {
    // The grammar sees only the root name text and whether a root directory follows it.
    return G::is_absolute(text.substr(0, layout.rootName), layout.hasRootDirectory());
}

// The elements of a relative part: runs of separators split it, and a
// trailing separator leaves a last, empty element.
template <class G>
std::vector<std::u16string_view> relativeElements(std::u16string_view relative) {
    std::vector<std::u16string_view> elements;
    std::size_t i = 0;
    // Example: "a//b/" gives "a", then the run is skipped, "b", then the final separator adds an
    // empty element; an empty relative part gives no elements.
    while (i < relative.size()) {
        std::size_t end = i;
        while (end < relative.size() && !G::is_separator(relative[end])) ++end;
        elements.push_back(relative.substr(i, end - i));
        // Text ending in a name gets no trailing empty element.
        if (end == relative.size()) return elements;
        while (end < relative.size() && G::is_separator(relative[end])) ++end;
        if (end == relative.size()) elements.push_back(relative.substr(end, 0));
        i = end;
    }
    return elements;
}

// One element of a whole path in the relative walk.
struct Element {
    enum Kind { rootName, rootDirectory, name } kind;
    std::u16string_view text;

    bool operator==(const Element& other) const noexcept {
        // Root directories are equal whatever separators spell them.
        return kind == other.kind && (kind == rootDirectory || text == other.text);
    }
};

// One root directory element stands for the whole separator run, so std::mismatch can compare two
// paths element by element.
template <class G>
std::vector<Element> walkElements(std::u16string_view text, const Layout& layout) {
    std::vector<Element> elements;
    if (layout.rootName > 0) elements.push_back({Element::rootName, text.substr(0, layout.rootName)});
    if (layout.hasRootDirectory()) {
        elements.push_back({Element::rootDirectory, text.substr(layout.rootName, layout.rootEnd - layout.rootName)});
    }
    for (const auto element : relativeElements<G>(text.substr(layout.rootEnd))) {
        elements.push_back({Element::name, element});
    }
    return elements;
}

}  // namespace

// --- windows_grammar --------------------------------------------------------

std::size_t windows_grammar::root_name_size(std::u16string_view text) noexcept {
    const std::size_t n = text.size();
    // A drive letter and colon give 2, whatever follows them.
    if (n >= 2 && isAsciiLetter(text[0]) && text[1] == u':') return 2;
    // "\\?\", "\\.\" and "\??\": the fourth unit a separator not followed by another.
    if (n >= 4 && is_separator(text[0]) && is_separator(text[3]) && (n == 4 || !is_separator(text[4]))) {
        const bool deviceOrLong = is_separator(text[1]) && (text[2] == u'?' || text[2] == u'.');
        const bool objectManager = text[1] == u'?' && text[2] == u'?';
        // Only three units form the root name; the separator at index 3 becomes the root
        // directory, so "\\?\C:\x" splits into "\\?", "\" and "C:\x".
        if (deviceOrLong || objectManager) return 3;
    }
    // "\\server": two separators and a non-separator, up to the next separator.
    if (n >= 3 && is_separator(text[0]) && is_separator(text[1]) && !is_separator(text[2])) {
        // Example: "\\server\share" gives 8, the length of "\\server"; the share stays in the
        // relative part.
        std::size_t end = 3;
        while (end < n && !is_separator(text[end])) ++end;
        return end;
    }
    return 0;
}

bool windows_grammar::is_absolute(std::u16string_view root_name, bool has_root_directory) noexcept {
    // With no root name a path is never absolute, even if it starts with a separator.
    if (root_name.empty()) return false;
    const bool drive = root_name.size() == 2 && root_name[1] == u':';
    // A bare drive needs a root directory ("C:x" is relative, "C:\x" absolute); any other root
    // name, such as "\\server", is absolute by itself.
    return !drive || has_root_directory;
}

bool windows_grammar::begins_with_drive(std::u16string_view element) noexcept {
    return element.size() >= 2 && isAsciiLetter(element[0]) && element[1] == u':';
}

std::size_t windows_grammar::drive_prefix_size(std::u16string_view text) noexcept {
    if (text.size() >= 6 && is_separator(text[0]) && is_separator(text[1]) && text[2] == u'?' &&
        is_separator(text[3]) && begins_with_drive(text.substr(4))) {
        return 4;
    }
    return 0;
}

// --- basic_path -------------------------------------------------------------

template <class G>
basic_path<G>::basic_path(const std::string& utf8) : text_(utils::string::utf8ToUtf16(utf8)) {}

template <class G>
basic_path<G>::basic_path(const char* utf8) {
    // A null pointer leaves the path empty.
    if (utf8 != nullptr) text_ = utils::string::utf8ToUtf16(utf8);
}

template <class G>
basic_path<G>::basic_path(const wchar_t* text) {
    // Text that wideToUtf16 rejects yields an empty path, not a partly converted one.
    if (text != nullptr && !wideToUtf16(text, text_)) text_.clear();
}

template <class G>
basic_path<G>::basic_path(const std::wstring& text) {
    if (!wideToUtf16(text, text_)) text_.clear();
}

template <class G>
basic_path<G>::basic_path(std::u16string text) noexcept : text_(std::move(text)) {}

template <class G>
basic_path<G>::basic_path(const char16_t* text) {
    // A null pointer leaves the path empty.
    if (text != nullptr) text_ = text;
}

template <class G>
std::string basic_path<G>::string() const {
    return utils::string::utf16ToUtf8(text_);
}

template <class G>
std::wstring basic_path<G>::wstring() const {
    std::wstring result;
    result.reserve(text_.size());
    for (std::size_t i = 0; i < text_.size(); ++i) {
        char32_t cp = text_[i];
        // A lone surrogate is copied as its own value. Example: 0xD83D then 0xDE00 give 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate(cp) && i + 1 < text_.size() && isLowSurrogate(text_[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text_[i + 1] - 0xDC00);
            ++i;
        }
        result.push_back(static_cast<wchar_t>(cp));
    }
    return result;
}

template <class G>
basic_path<G>& basic_path<G>::make_preferred() noexcept {
    for (auto& c : text_) {
        // Separators inside the root name are rewritten too.
        if (G::is_separator(c)) c = G::preferred_separator;
    }
    return *this;
}

template <class G>
basic_path<G>& basic_path<G>::operator/=(const basic_path& right) {
    const std::u16string rightText = right.text_;  // `right` may be this path
    const Layout r = layoutOf<G>(rightText);
    // An absolute right side replaces the whole path.
    if (isAbsolute<G>(rightText, r)) {
        text_ = rightText;
        return *this;
    }
    const Layout l = layoutOf<G>(text_);
    // A differing root name on the right also replaces it: "C:\a" joined with "D:b" gives "D:b".
    if (r.rootName > 0 && std::u16string_view(rightText).substr(0, r.rootName) !=
                              std::u16string_view(text_).substr(0, l.rootName)) {
        text_ = rightText;
        return *this;
    }
    if (r.hasRootDirectory()) {
        // A root directory on the right keeps only the left's root name: "C:\a" joined with "\b"
        // gives "C:\b".
        text_.resize(l.rootName);
    } else {
        bool separate = false;
        // An empty left gets no separator, so "" joined with "a" gives "a".
        if (text_.size() > l.rootName) {
            separate = !G::is_separator(text_.back());
        } else {
            separate = l.rootName > 2;  // "\\server", not a bare drive
        }
        // "C:" joined with "x" gives "C:x", while "\\server" joined with "share" gives
        // "\\server\share".
        if (separate) text_.push_back(G::preferred_separator);
    }
    // The right's root name is equal to the left's or absent, so only the rest is appended; "a"
    // joined with an empty path gives "a" plus a trailing preferred separator.
    text_.append(rightText, r.rootName);
    return *this;
}

template <class G>
bool basic_path<G>::equals(const basic_path& other) const noexcept {
    const std::u16string_view a = text_;
    const std::u16string_view b = other.text_;
    const Layout la = layoutOf<G>(a);
    const Layout lb = layoutOf<G>(b);
    // Root names must match unit for unit, so letter case and separator spelling inside them
    // matter.
    if (a.substr(0, la.rootName) != b.substr(0, lb.rootName)) return false;
    // Only whether a root directory is present is compared, not its length.
    if (la.hasRootDirectory() != lb.hasRootDirectory()) return false;
    std::size_t i = la.rootEnd;
    std::size_t j = lb.rootEnd;
    while (i < a.size() && j < b.size()) {
        const bool sa = G::is_separator(a[i]);
        const bool sb = G::is_separator(b[j]);
        // A separator run on each side counts as one separator, so "a//b" equals "a/b".
        if (sa && sb) {
            while (i < a.size() && G::is_separator(a[i])) ++i;
            while (j < b.size() && G::is_separator(b[j])) ++j;
            continue;
        }
        if (sa || sb || a[i] != b[j]) return false;
        ++i;
        ++j;
    }
    // Both texts must be used up: "a/" differs from "a" because its trailing separator is left
    // over.
    return i == a.size() && j == b.size();
}

template <class G>
basic_path<G> parent_path(const basic_path<G>& p) {
    const std::u16string text = p.u16string();
    const Layout layout = layoutOf<G>(text);
    // The root is never entered: "C:\a\b" gives "C:\a", "C:\a" gives "C:\", "C:\" stays itself and
    // "a" gives an empty path. A trailing separator is removed alone, so "C:\a\" gives "C:\a".
    std::size_t end = text.size();
    while (end > layout.rootEnd && !G::is_separator(text[end - 1])) --end;
    while (end > layout.rootEnd && G::is_separator(text[end - 1])) --end;
    return basic_path<G>(text.substr(0, end));
}

template <class G>
basic_path<G> filename(const basic_path<G>& p) {
    const std::u16string text = p.u16string();
    const Layout layout = layoutOf<G>(text);
    // "C:\a\b" gives "b", "a\" gives an empty path, and "C:x" gives "x" because the scan stops at
    // rootEnd.
    std::size_t start = text.size();
    while (start > layout.rootEnd && !G::is_separator(text[start - 1])) --start;
    return basic_path<G>(text.substr(start));
}

template <class G>
basic_path<G> lexically_relative(const basic_path<G>& p, const basic_path<G>& base) {
    std::u16string pText = p.u16string();
    std::u16string baseText = base.u16string();
    // "\\?\C:\x" against "\\?\C:\y": the prefix does not count.
    const std::size_t pPrefix = G::drive_prefix_size(pText);
    const std::size_t basePrefix = G::drive_prefix_size(baseText);
    // When only one side has the prefix, the root names differ below and the result is empty.
    if (pPrefix > 0 && basePrefix > 0) {
        pText.erase(0, pPrefix);
        baseText.erase(0, basePrefix);
    }

    const Layout lp = layoutOf<G>(pText);
    const Layout lb = layoutOf<G>(baseText);
    const std::u16string_view pv = pText;
    const std::u16string_view bv = baseText;
    // An empty result means no relative path exists: different root names, one side absolute and
    // the other not, or a root directory on the base only.
    if (pv.substr(0, lp.rootName) != bv.substr(0, lb.rootName)) return {};
    if (isAbsolute<G>(pv, lp) != isAbsolute<G>(bv, lb)) return {};
    if (!lp.hasRootDirectory() && lb.hasRootDirectory()) return {};
    const auto pRelative = relativeElements<G>(pv.substr(lp.rootEnd));
    const auto baseRelative = relativeElements<G>(bv.substr(lb.rootEnd));
    const auto hasDrive = [](const std::vector<std::u16string_view>& elements) {
        return std::any_of(elements.begin(), elements.end(),
                           [](std::u16string_view e) { return G::begins_with_drive(e); });
    };
    // An element the grammar sees as starting with a drive, as in "a\C:b", also gives an empty
    // result.
    if (hasDrive(pRelative) || hasDrive(baseRelative)) return {};

    const auto pElements = walkElements<G>(pv, lp);
    const auto baseElements = walkElements<G>(bv, lb);
    const auto [pRest, baseRest] =
        std::mismatch(pElements.begin(), pElements.end(), baseElements.begin(), baseElements.end());
    if (pRest == pElements.end() && baseRest == baseElements.end()) return basic_path<G>(u".");

    // Example: p "C:\a\b\c" against base "C:\a\d" first differ at "b"; the base rest "d" makes
    // count 1 and the result is "..\b\c".
    long count = 0;
    for (auto it = baseRest; it != baseElements.end(); ++it) {
        if (it->kind != Element::name) continue;  // root name and root directory never count
        if (it->text == u"..") {
            --count;
        } else if (!it->text.empty() && it->text != u".") {
            ++count;
        }
    }
    // More ".." than names in the base rest cannot be undone lexically.
    if (count < 0) return {};
    // A p rest holding only a trailing empty element counts as nothing, so "a\" against "a" gives
    // ".".
    const bool nothingLeft =
        pRest == pElements.end() || (pRest + 1 == pElements.end() && pRest->text.empty());
    if (count == 0 && nothingLeft) return basic_path<G>(u".");

    basic_path<G> result;
    // Built with /=, so the parts get preferred separators and a trailing empty element leaves a
    // trailing separator.
    for (long i = 0; i < count; ++i) result /= basic_path<G>(u"..");
    for (auto it = pRest; it != pElements.end(); ++it) {
        // A root directory element reaching here becomes one preferred separator.
        if (it->kind == Element::rootDirectory) {
            result /= basic_path<G>(std::u16string(1, G::preferred_separator));
        } else {
            result /= basic_path<G>(std::u16string(it->text));
        }
    }
    return result;
}

// The template definitions are in this file, so each grammar's class and free functions are
// instantiated here.
template class basic_path<windows_grammar>;
template class basic_path<posix_grammar>;

template basic_path<windows_grammar> parent_path(const basic_path<windows_grammar>&);
template basic_path<posix_grammar> parent_path(const basic_path<posix_grammar>&);
template basic_path<windows_grammar> filename(const basic_path<windows_grammar>&);
template basic_path<posix_grammar> filename(const basic_path<posix_grammar>&);
template basic_path<windows_grammar> lexically_relative(const basic_path<windows_grammar>&,
                                                        const basic_path<windows_grammar>&);
template basic_path<posix_grammar> lexically_relative(const basic_path<posix_grammar>&,
                                                      const basic_path<posix_grammar>&);

}  // namespace quor::filesystem
