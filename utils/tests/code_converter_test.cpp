/*
 * Checks the string conversions and the UTF-8 code converter against tables of inputs and expected
 * results. One table of UTF-8 rows drives both the UTF-16 and the wide decoders, and its valid
 * rows are also encoded back; further tables cover UTF-16 and wide input with bad surrogates and
 * out-of-range values. The converter is then tested through its whole-text calls and errno, as a
 * codecvt facet fed in pieces, and as the locale facet of a wide file stream.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <locale>
#include <string>
#include <vector>

#include "utils/string.h"

namespace {

using namespace std::string_literals;
using utils::string::CodeConverterImpl;
using utils::string::CodeConverterUtf;

// Copies each UTF-32 code unit into a wchar_t, so that expected wide strings can be written as U
// literals.
std::wstring wide(const std::u32string& text) {
    return std::wstring(text.begin(), text.end());
}

// UTF-8 input, and what both decoders must make of it; an invalid case
// expects empty results.
struct DecodeCase {
    const char* name;
    std::string utf8;
    bool valid;
    std::u16string utf16;
    std::u32string utf32;
};

// Invalid rows expect empty results from both decoders, not the part decoded before the error. A
// single trailing zero is dropped before decoding, so it never makes a row invalid; any other zero
// stays in the text as a character.
const std::vector<DecodeCase>& decodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"empty", "", true, u"", U""},
        {"ascii", "abc", true, u"abc", U"abc"},
        {"two-byte", "Gr\xC3\xBC\xC3\x9F" "e", true, u"Gr\u00fc\u00dfe", U"Gr\u00fc\u00dfe"},
        {"three-byte", "\xE2\x82\xAC", true, u"\u20ac", U"\u20ac"},
        {"four-byte", "\xF0\x9F\x98\x80", true, u"\xD83D\xDE00", U"\U0001F600"},
        {"last before surrogates", "\xED\x9F\xBF", true, u"\uD7FF", U"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", true, u"\uE000", U"\uE000"},
        {"U+FFFF", "\xEF\xBF\xBF", true, u"\uFFFF", U"\uFFFF"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, u"\xDBFF\xDFFF", U"\U0010FFFF"},
        {"embedded zero", "a\0b"s, true, u"a\0b"s, U"a\0b"s},
        {"terminator dropped", "abc\0"s, true, u"abc", U"abc"},
        {"only a terminator", "\0"s, true, u"", U""},
        {"only the last zero dropped", "ab\0\0"s, true, u"ab\0"s, U"ab\0"s},
        {"overlong two-byte C0", "\xC0\xAF", false, u"", U""},
        {"overlong two-byte C1", "\xC1\xBF", false, u"", U""},
        {"overlong three-byte", "\xE0\x9F\xBF", false, u"", U""},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, u"", U""},
        {"encoded high surrogate", "\xED\xA0\x80", false, u"", U""},
        {"encoded low surrogate", "\xED\xBF\xBF", false, u"", U""},
        {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false, u"", U""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, u"", U""},
        {"lead F5", "\xF5\x80\x80\x80", false, u"", U""},
        {"byte FF", "a\xFF", false, u"", U""},
        {"truncated two-byte", "abc\xC3", false, u"", U""},
        {"truncated three-byte", "\xE2\x82", false, u"", U""},
        {"truncated four-byte", "\xF0\x9F\x98", false, u"", U""},
        {"truncated before terminator", "\xE2\x82\0"s, false, u"", U""},
        {"lead without continuation", "\xC3" "A", false, u"", U""},
        {"stray continuation", "\x80", false, u"", U""},
        {"stray continuation inside", "a\xBF" "b", false, u"", U""},
    };
    return cases;
}

TEST(Utf8Decoding, BothCodecsFollowTheTable) {
    for (const auto& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utils::string::utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(utils::string::utf8ToWide(c.utf8), wide(c.utf32));
        // Rows ending in a zero are left out of the way back: the decoder dropped that zero, so
        // encoding the result cannot give the input again.
        if (c.valid && (c.utf8.empty() || c.utf8.back() != '\0')) {
            // Valid text survives the way back unchanged.
            EXPECT_EQ(utils::string::utf16ToUtf8(c.utf16), c.utf8);
            EXPECT_EQ(utils::string::wideToUtf8(wide(c.utf32)), c.utf8);
        }
    }
}

TEST(Utf16Encoding, RejectsUnpairedSurrogatesAndDropsTheTerminator) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    // The terminator is dropped before pairs are checked, so a high surrogate right before it
    // counts as unpaired and the whole text is rejected.
    const std::vector<Case> cases = {
        {"pair", u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},
        {"terminator dropped", u"ab\0"s, "ab"},
        {"embedded zero kept", u"a\0b"s, "a\0b"s},
        {"lone high surrogate at the end", u"a\xD800", ""},
        {"high surrogate before a non-surrogate", u"\xD800" u"a", ""},
        {"high surrogate before the terminator", u"\xD800\0"s, ""},
        {"two high surrogates", u"\xD800\xD800\xDC00", ""},
        {"lone low surrogate", u"\xDC00", ""},
        {"reversed pair", u"\xDC00\xD800", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utils::string::utf16ToUtf8(c.utf16), c.utf8) << c.name;
}

TEST(WideEncoding, RejectsSurrogatesAndValuesAboveTheLastCodePoint) {
    struct Case {
        const char* name;
        std::wstring text;
        std::string utf8;
    };
    // A value is rejected when negative, above U+10FFFF or inside the surrogate range, and one bad
    // value empties the whole result.
    const std::vector<Case> cases = {
        {"astral character", L"\U0001F600", "\xF0\x9F\x98\x80"},
        {"terminator dropped", L"ab\0"s, "ab"},
        {"surrogate code point", {L'a', static_cast<wchar_t>(0xD800)}, ""},
        {"low surrogate code point", {static_cast<wchar_t>(0xDFFF)}, ""},
        {"above U+10FFFF", {static_cast<wchar_t>(0x110000)}, ""},
        {"negative", {static_cast<wchar_t>(-1)}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utils::string::wideToUtf8(c.text), c.utf8) << c.name;
}

TEST(CodeConverter, WholeTextConversionsReportThroughErrno) {
    const CodeConverterUtf utf(0);
    struct Case {
        const char* name;
        const char* bytes;
        std::ptrdiff_t length;
        std::wstring text;
        int error;  // -1: errno not checked
    };
    // A length of -1 reads up to the terminator while -2 is refused; zero length gives empty text
    // with errno set to 0, which tells it apart from the failures.
    const std::vector<Case> cases = {
        {"null input", nullptr, 3, L"", EINVAL},
        {"impossible length", "abc", -2, L"", EINVAL},
        {"zero length", "abc", 0, L"", 0},
        {"up to the terminator", "ab\xC3\xA4", -1, L"ab\u00e4", -1},
        {"explicit length", "abcdef", 2, L"ab", -1},
        {"malformed", "a\x80", 2, L"", EILSEQ},
    };
    for (const auto& c : cases) {
        // errno gets an unlikely value before each call, so a row expecting a code fails if the
        // converter leaves errno untouched.
        errno = 12345;
        EXPECT_EQ(utf.to_wide(c.bytes, c.length), c.text) << c.name;
        if (c.error >= 0) {
            EXPECT_EQ(errno, c.error) << c.name;
        }
    }
    errno = 12345;
    EXPECT_EQ(utf.to_bytes(nullptr, 1), "");
    EXPECT_EQ(errno, EINVAL);
    // A -1 length reads the wide text up to its terminator, as on the decoding side.
    EXPECT_EQ(utf.to_bytes(L"x\u00e4", -1), "x\xC3\xA4");
    const wchar_t lone[] = {static_cast<wchar_t>(0xDC00)};
    EXPECT_EQ(utf.to_bytes(lone, 1), "");
    EXPECT_EQ(errno, EILSEQ);
}

TEST(CodeConverter, PagesOtherThanUtf8AreNotSupported) {
    for (std::uint32_t page : {0u, 1u, 1252u, 54936u, 65000u}) {
        // Each page is passed as both pages; decoding must fail with EINVAL, while encoding is
        // only checked to give empty text.
        const CodeConverterImpl converter(0, page, page);
        errno = 0;
        EXPECT_EQ(converter.to_wide("abc", 3), L"") << page;
        EXPECT_EQ(errno, EINVAL) << page;
        EXPECT_EQ(converter.to_bytes(L"abc", 3), "") << page;
    }
}

using Facet = std::codecvt<wchar_t, char, std::mbstate_t>;

TEST(CodeConverter, FacetDecodesIncrementally) {
    const CodeConverterUtf utf(0);
    const Facet& facet = utf;
    std::mbstate_t state{};
    const std::string input = "a\xE2\x82\xAC" "b\xF0\x9F";  // ends inside a character
    const char* fromNext = nullptr;
    wchar_t out[8];
    wchar_t* toNext = nullptr;

    // Room for two characters: they are converted, the rest waits.
    auto result = facet.in(state, input.data(), input.data() + input.size(), fromNext, out, out + 2, toNext);
    // The input is 'a', a three-byte character, 'b' and two bytes of a four-byte character, seven
    // bytes in all; two characters take 1 + 3 bytes, so fromNext stops at byte 4.
    EXPECT_EQ(result, std::codecvt_base::partial);
    EXPECT_EQ(std::wstring(out, toNext), L"a\u20ac");
    EXPECT_EQ(fromNext, input.data() + 4);

    // The incomplete character at the end is left for the next input.
    result = facet.in(state, fromNext, input.data() + input.size(), fromNext, out, out + 8, toNext);
    // Only 'b' is converted: the two bytes left cannot finish a character, which gives partial
    // rather than error and leaves fromNext at byte 5.
    EXPECT_EQ(result, std::codecvt_base::partial);
    EXPECT_EQ(std::wstring(out, toNext), L"b");
    EXPECT_EQ(fromNext, input.data() + 5);

    const std::string bad = "ok\xC0\xAF";
    // The state is reused; the two bytes after "ok" are an overlong form, so conversion ends with
    // error exactly where they begin.
    result = facet.in(state, bad.data(), bad.data() + bad.size(), fromNext, out, out + 8, toNext);
    EXPECT_EQ(result, std::codecvt_base::error);
    EXPECT_EQ(fromNext, bad.data() + 2);

    // length() counts input bytes, not characters.
    EXPECT_EQ(facet.length(state, input.data(), input.data() + input.size(), 2), 4);
    EXPECT_EQ(facet.length(state, input.data(), input.data() + input.size(), 100), 5);
    // The byte count per character varies and conversion is always needed, which a codecvt facet
    // reports as 0 and false.
    EXPECT_FALSE(facet.always_noconv());
    EXPECT_EQ(facet.encoding(), 0);
}

TEST(CodeConverter, FacetEncodesIncrementally) {
    const CodeConverterUtf utf(0);
    const Facet& facet = utf;
    std::mbstate_t state{};
    const std::wstring input = L"a\U0001F600";
    const wchar_t* fromNext = nullptr;
    char out[8];
    char* toNext = nullptr;

    // Three bytes of room hold 'a' but not the four-byte character after it, which is never split,
    // so one wide character is consumed.
    auto result = facet.out(state, input.data(), input.data() + input.size(), fromNext, out, out + 3, toNext);
    EXPECT_EQ(result, std::codecvt_base::partial);  // the 4-byte character does not fit
    EXPECT_EQ(std::string(out, toNext), "a");
    EXPECT_EQ(fromNext, input.data() + 1);

    // This call starts again from the beginning of the input, with room for all five bytes.
    result = facet.out(state, input.data(), input.data() + input.size(), fromNext, out, out + 8, toNext);
    EXPECT_EQ(result, std::codecvt_base::ok);
    EXPECT_EQ(std::string(out, toNext), "a\xF0\x9F\x98\x80");

    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800)};
    // A lone high surrogate cannot be encoded: the call fails with fromNext pointing at it, after
    // 'a' was handled.
    result = facet.out(state, bad, bad + 2, fromNext, out, out + 8, toNext);
    EXPECT_EQ(result, std::codecvt_base::error);
    EXPECT_EQ(fromNext, bad + 1);
}

TEST(CodeConverter, ServesAWideFileStream) {
    // Many three-byte characters, so that the stream's buffer boundaries fall
    // inside characters.
    std::wstring text;
    // Every seventh character is a newline; the others alternate between a four-byte and a
    // three-byte character.
    for (int i = 0; i < 20000; ++i) text += (i % 7 == 0) ? L'\n' : (i % 2 ? L'\u20ac' : L'\U0001F600');
    char path[] = "/tmp/quor_utils_codecvt_XXXXXX";
    // mkstemp only creates the file; it is closed at once and reopened through the streams.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::locale utf8(std::locale::classic(), new CodeConverterUtf(0));
    {
        std::wofstream out;
        // Each stream is imbued before it is opened, so the facet is in place before any byte is
        // written or read.
        out.imbue(utf8);
        out.open(path, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good());
    }
    std::wstring readBack;
    {
        std::wifstream in;
        in.imbue(utf8);
        in.open(path, std::ios::binary);
        readBack.assign(std::istreambuf_iterator<wchar_t>(in), std::istreambuf_iterator<wchar_t>());
    }
    std::ifstream raw(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    std::remove(path);

    // The bytes on disk must match the whole-text encoder; the read-back is compared with == so a
    // failure prints the two sizes, not two 20000-character strings.
    EXPECT_EQ(bytes, utils::string::wideToUtf8(text));
    EXPECT_TRUE(readBack == text) << "read " << readBack.size() << " of " << text.size() << " characters";
}

}  // namespace
