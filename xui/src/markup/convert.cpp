// Markup text to property values.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "markup_internal.h"
#include "xui/geometry.h"
#include "xui/metadata.h"
#include "xui/render.h"

namespace xui {

namespace {

// Never returns, so converters can call it from a switch default or after their last check without
// a return. The message quotes the untrimmed text, as in "\"abc\" is not a valid Boolean", and
// appends the reason in parentheses only when one is given.
[[noreturn]] void Refuse(std::u16string_view typeName, std::u16string_view text, std::u16string_view why = {}) {
    hstring message = u"\"" + hstring(text) + u"\" is not a valid " + hstring(typeName);
    if (!why.empty()) message += u" (" + hstring(why) + u")";
    throw hresult_invalid_argument(message);
}

// Only space, tab, CR and LF are stripped from either end. Any other blank character stays in the
// text and makes the later parse fail.
std::u16string_view Trim(std::u16string_view text) {
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Plain ASCII text of the value, or nothing when it holds anything else.
std::optional<std::string> Ascii(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // A NUL or any code unit above 0x7f refuses the whole value. Every unit that gets through
        // fits in a char, so the narrowing cast below loses no bits.
        if (c == 0 || c > 0x7f) return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// from_chars must consume the whole trimmed text, so "1.5px" stops at 'p' and gives nothing.
// from_chars takes no leading '+' for doubles but does accept "inf" and "nan", so callers that
// need a finite number test isfinite themselves. Blank or non-ASCII text gives nothing.
std::optional<double> ParseDouble(std::u16string_view text) {
    auto ascii = Ascii(Trim(text));
    if (!ascii || ascii->empty()) return std::nullopt;
    const std::string& s = *ascii;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// One leading '+' is dropped because integer from_chars does not accept it. Out-of-range text
// makes from_chars report an error and gives nothing: "4294967296" for a 32-bit unsigned type, or
// "-1" for any unsigned type.
template <class I>
std::optional<I> ParseInteger(std::u16string_view text) {
    auto ascii = Ascii(Trim(text));
    if (!ascii || ascii->empty()) return std::nullopt;
    std::string_view s = *ascii;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    I value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Only A–Z are folded to lower case, so the match ignores case just for ASCII letters. Texts of
// different lengths never match.
bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// Lengths separated by commas or spaces ("4", "4,8", "1 2 3 4").
std::vector<double> ParseLengths(std::u16string_view typeName, std::u16string_view text) {
    // Blank text is refused as "empty". A comma or a space ends each part, and each part must be a
    // finite double. After a separator the rest is trimmed, and a rest that then starts with a
    // comma is refused, so "4,,8" fails. "1 2 3 4" gives four values, and a trailing "4," gives
    // just [4].
    std::vector<double> values;
    std::u16string_view rest = Trim(text);
    if (rest.empty()) Refuse(typeName, text, u"empty");
    while (!rest.empty()) {
        // Whichever comes first, comma or space, ends the current part. npos means this is the
        // last part.
        std::size_t end = rest.find_first_of(u", ");
        std::u16string_view part = rest.substr(0, end);
        auto value = ParseDouble(part);
        if (!value || !std::isfinite(*value)) Refuse(typeName, text);
        values.push_back(*value);
        if (end == std::u16string_view::npos) break;
        rest = Trim(rest.substr(end + 1));
        if (!rest.empty() && rest.front() == u',') Refuse(typeName, text);
    }
    return values;
}

// One length fills all four fields. Two lengths put the first into the first and third fields and
// the second into the second and fourth, so "4,8" gives {4,8,4,8}. Four lengths are taken in
// order, and three lengths are refused.
Thickness ToThickness(std::u16string_view text) {
    auto v = ParseLengths(u"Thickness", text);
    switch (v.size()) {
        case 1: return {v[0], v[0], v[0], v[0]};
        case 2: return {v[0], v[1], v[0], v[1]};
        case 4: return {v[0], v[1], v[2], v[3]};
        default: Refuse(u"Thickness", text, u"one, two or four lengths");
    }
}

// Only one length (all four corners) or four lengths (in order) are accepted. "2,4" is refused
// here even though Thickness would take it.
CornerRadius ToCornerRadius(std::u16string_view text) {
    auto v = ParseLengths(u"CornerRadius", text);
    switch (v.size()) {
        case 1: return {v[0], v[0], v[0], v[0]};
        case 4: return {v[0], v[1], v[2], v[3]};
        default: Refuse(u"CornerRadius", text, u"one or four lengths");
    }
}

// argb packs alpha in the top byte, then red, green and blue; ToColor unpacks it in that order.
struct NamedColor {
    std::u16string_view name;
    std::uint32_t argb;
};

// The colour names markup of this program may use.
constexpr NamedColor kNamedColors[] = {
    {u"Transparent", 0x00FFFFFF}, {u"Black", 0xFF000000},     {u"White", 0xFFFFFFFF},     {u"Gray", 0xFF808080},
    {u"DarkGray", 0xFFA9A9A9},    {u"LightGray", 0xFFD3D3D3}, {u"DimGray", 0xFF696969},   {u"Silver", 0xFFC0C0C0},
    {u"Red", 0xFFFF0000},         {u"DarkRed", 0xFF8B0000},   {u"Green", 0xFF008000},     {u"LimeGreen", 0xFF32CD32},
    {u"Lime", 0xFF00FF00},        {u"Blue", 0xFF0000FF},      {u"DodgerBlue", 0xFF1E90FF}, {u"Yellow", 0xFFFFFF00},
    {u"Orange", 0xFFFFA500},      {u"Gold", 0xFFFFD700},      {u"Purple", 0xFF800080},    {u"Magenta", 0xFFFF00FF},
    {u"Cyan", 0xFF00FFFF},        {u"Brown", 0xFFA52A2A},     {u"Pink", 0xFFFFC0CB},      {u"WhiteSmoke", 0xFFF5F5F5},
};

// Returns -1 for anything that is not a hexadecimal digit, which ToColor turns into a refusal.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// After '#', every character is checked as a hex digit and folded into value four bits at a time
// before the length decides the layout. Without '#', the text must be one of kNamedColors.
Color ToColor(std::u16string_view text) {
    std::u16string_view t = Trim(text);
    if (!t.empty() && t.front() == u'#') {
        std::u16string_view digits = t.substr(1);
        std::uint32_t value = 0;
        for (char16_t c : digits) {
            int d = HexDigit(c);
            if (d < 0) Refuse(u"Color", text, u"not a hexadecimal colour");
            value = (value << 4) | static_cast<std::uint32_t>(d);
        }
        // Multiplying a nibble by 0x11 repeats the digit, so 0x8 becomes 0x88. "#F80" gives alpha
        // 255, red 0xFF, green 0x88 and blue 0x00.
        auto nibble = [&](int shift) { return static_cast<std::uint8_t>(((value >> shift) & 0xF) * 0x11); };
        // Three and six digits get an opaque alpha of 255, while four and eight digits carry their
        // own alpha. A bare "#" or 5, 7 or 9+ digits fall to the default and are refused.
        switch (digits.size()) {
            case 3: return {255, nibble(8), nibble(4), nibble(0)};
            case 4: return {nibble(12), nibble(8), nibble(4), nibble(0)};
            case 6:
                return {255, static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                        static_cast<std::uint8_t>(value)};
            case 8:
                return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
            default: Refuse(u"Color", text, u"#RGB, #ARGB, #RRGGBB or #AARRGGBB");
        }
    }
    // Names are matched against the trimmed text, ignoring ASCII case, so "white" and "WHITE" both
    // give the White entry.
    for (const auto& named : kNamedColors) {
        if (EqualsAsciiNoCase(named.name, t)) {
            return {static_cast<std::uint8_t>(named.argb >> 24), static_cast<std::uint8_t>(named.argb >> 16),
                    static_cast<std::uint8_t>(named.argb >> 8), static_cast<std::uint8_t>(named.argb)};
        }
    }
    Refuse(u"Color", text, u"unknown colour name");
}

// "Auto" in any case gives an auto length. A trailing '*' makes a star length: "*" alone is factor
// 1 and "2.5*" is 2.5. Anything else is a pixel count. Negative, non-finite or unparsable numbers
// are refused in both forms, while "0" and "0*" are accepted.
GridLength ToGridLength(std::u16string_view text) {
    std::u16string_view t = Trim(text);
    if (EqualsAsciiNoCase(t, u"Auto")) return GridLengthHelper::Auto();
    if (!t.empty() && t.back() == u'*') {
        std::u16string_view factor = t.substr(0, t.size() - 1);
        if (factor.empty()) return GridLength{1, GridUnitType::Star};
        auto value = ParseDouble(factor);
        if (!value || !std::isfinite(*value) || *value < 0) Refuse(u"GridLength", text);
        return GridLength{*value, GridUnitType::Star};
    }
    auto value = ParseDouble(t);
    if (!value || !std::isfinite(*value) || *value < 0) Refuse(u"GridLength", text);
    return GridLengthHelper::FromPixels(*value);
}

// The trimmed text is first tried as one of the enum's names through ValueOf. Failing that, it is
// read as a whole number, possibly with a leading '+', and boxed.
std::shared_ptr<Object> ToEnum(const EnumInfo& info, std::u16string_view typeName, std::u16string_view text) {
    std::u16string_view t = Trim(text);
    if (auto value = info.ValueOf(t)) return info.Box(*value);
    if (auto number = ParseInteger<std::int64_t>(t)) return info.Box(*number);
    Refuse(typeName, text, u"not one of its names");
}

using markup::ValueConverter;

// Only "True" and "False" in any ASCII case are accepted; "1", "0" and "yes" are refused.
std::shared_ptr<Object> ToBoolean(std::u16string_view text) {
    std::u16string_view t = Trim(text);
    if (EqualsAsciiNoCase(t, u"True")) return box_value(true);
    if (EqualsAsciiNoCase(t, u"False")) return box_value(false);
    Refuse(u"Boolean", text);
}

// "Auto" and "NaN" map to quiet NaN. Otherwise ParseDouble's rules apply, so "inf" also gets
// through as infinity.
std::shared_ptr<Object> ToDouble(std::u16string_view text) {
    std::u16string_view t = Trim(text);
    if (EqualsAsciiNoCase(t, u"Auto") || EqualsAsciiNoCase(t, u"NaN")) {
        return box_value(std::numeric_limits<double>::quiet_NaN());
    }
    auto value = ParseDouble(t);
    if (!value) Refuse(u"Double", text);
    return box_value(*value);
}

std::shared_ptr<Object> ToSingle(std::u16string_view text) {
    auto value = unbox_value<double>(ToDouble(text));
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) Refuse(u"Single", text, u"out of range");
    return box_value(static_cast<float>(value));
}

// The message names the integer type through value_type_name. Overflow and a sign that does not
// fit the type are both refused by ParseInteger.
template <class I>
std::shared_ptr<Object> ToInteger(std::u16string_view text) {
    auto value = ParseInteger<I>(text);
    if (!value) Refuse(value_type_name<I>::value, text);
    return box_value(*value);
}

// The text is boxed as it stands, untrimmed. The converter table also uses this for the Object
// type.
std::shared_ptr<Object> ToString(std::u16string_view text) { return box_value(text); }

// Looked up by exact, case-sensitive full type name. The third field is the flag IsSharedValueType
// reports; it is set on each entry here, so the planner keeps one converted box and reuses it for
// every instance.
const ValueConverter kConverters[] = {
    {u"Boolean", &ToBoolean, true},
    {u"Int32", &ToInteger<std::int32_t>, true},
    {u"UInt32", &ToInteger<std::uint32_t>, true},
    {u"Int64", &ToInteger<std::int64_t>, true},
    {u"Double", &ToDouble, true},
    {u"Single", &ToSingle, true},
    {u"String", &ToString, true},
    {u"Object", &ToString, true},
    {u"Microsoft.UI.Xaml.Thickness", [](std::u16string_view t) { return box_value(ToThickness(t)); }, true},
    {u"Microsoft.UI.Xaml.CornerRadius", [](std::u16string_view t) { return box_value(ToCornerRadius(t)); }, true},
    {u"Windows.UI.Color", [](std::u16string_view t) { return box_value(ToColor(t)); }, true},
    {u"Microsoft.UI.Xaml.GridLength", [](std::u16string_view t) { return box_value(ToGridLength(t)); }, true},
};

// This table is searched before markup::MediaConverters, so a name present in both resolves to the
// entry here. nullptr means neither knows the type.
const ValueConverter* FindConverter(std::u16string_view typeName) {
    for (const auto& c : kConverters) {
        if (c.typeName == typeName) return &c;
    }
    for (const auto& c : markup::MediaConverters()) {
        if (c.typeName == typeName) return &c;
    }
    return nullptr;
}

}  // namespace

// A registered converter wins over an enum of the same name. A type known to neither throws
// hresult_invalid_argument naming the type.
std::shared_ptr<Object> ConvertFromString(std::u16string_view typeName, std::u16string_view text) {
    if (const ValueConverter* converter = FindConverter(typeName)) return converter->convert(text);
    if (const EnumInfo* info = FindEnum(typeName)) return ToEnum(*info, typeName, text);
    throw hresult_invalid_argument(u"Markup text cannot be converted to " + hstring(typeName) + u".");
}

// Uses the same two lookups as ConvertFromString without converting anything, so a true result
// means ConvertFromString will not fail for lack of a converter.
bool CanConvertFromString(std::u16string_view typeName) {
    return FindConverter(typeName) != nullptr || FindEnum(typeName) != nullptr;
}

// Converters report their own flag, every enum counts as shared, and an unknown type is not
// shared.
bool IsSharedValueType(std::u16string_view typeName) {
    if (const ValueConverter* converter = FindConverter(typeName)) return converter->shared;
    return FindEnum(typeName) != nullptr;
}

}  // namespace xui
