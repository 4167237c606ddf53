/*
 * Tests utils::string::format, which fills a printf-style format into a std::string, and
 * utils::string::toLower. ThreadLocale swaps the calling thread's locale with uselocale for the
 * span of a test, then restores and frees it. This lets the format tests run under the plain C
 * locale or a decimal-comma locale and then check that format left the thread's locale as it found
 * it. The expectations fix that wide %ls arguments come out as UTF-8 under any locale, that
 * numbers keep a decimal point, and that an unencodable wide argument yields an empty string.
 */
#include "utils/string.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdio>

#include <optional>
#include <string>
#include <vector>

namespace {

using utils::string::format;

// The thread locale that a test installs; the previous one comes back after.
class ThreadLocale {
public:
    // previous_ takes uselocale's return value, the locale in force before; members initialise in
    // declaration order, so locale_ is set first.
    explicit ThreadLocale(locale_t locale) : locale_(locale), previous_(uselocale(locale)) {}
    // Restores the earlier locale before freeing this one, since a locale still installed on the
    // thread must not be freed.
    ~ThreadLocale() {
        uselocale(previous_);
        freelocale(locale_);
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;
    locale_t get() const { return locale_; }

private:
    locale_t locale_;
    locale_t previous_;
};

// Probes a fixed list of names and returns the first that is installed with a comma as radix
// character, freeing each probed locale; nullopt makes the comma test skip.
std::optional<std::string> commaDecimalLocaleName() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
        locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
        if (locale == nullptr) continue;
        const bool comma = std::string(nl_langinfo_l(RADIXCHAR, locale)) == ",";
        freelocale(locale);
        if (comma) return name;
    }
    return std::nullopt;
}

TEST(Format, FormatsLikePrintf) {
    EXPECT_EQ(format("Client failed to connect: polling again in %ld ms", 500L),
              "Client failed to connect: polling again in 500 ms");
    EXPECT_EQ(format("%s=%d (%x) %c %5.1f%%", "answer", 42, 255u, 'z', 2.3), "answer=42 (ff) z   2.3%");
    EXPECT_EQ(format("no placeholders"), "no placeholders");

    // Longer than any fixed buffer a careless implementation might use.
    const std::string wide = format("%10000d|", 7);
    // %10000d pads 7 to 10000 characters and the bar makes 10001; the last three are a space, the
    // digit and the bar.
    ASSERT_EQ(wide.size(), 10001u);
    EXPECT_EQ(wide.substr(9998), " 7|");
}

TEST(Format, EmptyTextGivesEmptyString) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_EQ(format(""), "");
#pragma GCC diagnostic pop
    EXPECT_EQ(format("%s", ""), "");
}

TEST(Format, WideArgumentsBecomeUtf8WhateverTheThreadLocale) {
    // Under the plain "C" locale printf itself cannot encode these characters.
    ThreadLocale plainC(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)));
    ASSERT_NE(plainC.get(), nullptr);

    EXPECT_EQ(format("name=%ls!", L"Gr\u00fc\u00dfe \u20ac\U0001F600"), "name=Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xF0\x9F\x98\x80!");
    EXPECT_EQ(format("%.1f", 0.5), "0.5");
    // The thread's own locale is back in place.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), plainC.get());
}

TEST(Format, UnencodableWideArgumentGivesEmptyString) {
    // 0xD800 is a lone UTF-16 surrogate, which has no UTF-8 form, so the whole result is expected
    // empty rather than partly written.
    const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
    EXPECT_EQ(format("x%lsy", surrogate), "");
}

TEST(Format, NumbersUseAPointUnderACommaLocale) {
    const auto name = commaDecimalLocaleName();
    if (!name) {
        GTEST_SKIP() << "no locale with a decimal comma is installed (locale -a lists none); "
                        "generate e.g. de_DE.UTF-8 to run this case";
    }
    ThreadLocale comma(newlocale(LC_ALL_MASK, name->c_str(), static_cast<locale_t>(nullptr)));
    char plain[32];
    // Confirms with plain snprintf that this locale prints 3.5 as 3,50, so the next check really
    // shows format ignoring it.
    std::snprintf(plain, sizeof plain, "%.2f", 3.5);
    ASSERT_STREQ(plain, "3,50") << "the test locale does not use a decimal comma";

    EXPECT_EQ(format("%.2f %ls", 3.5, L"\u00e4"), "3.50 \xC3\xA4");
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), comma.get());
}

TEST(ToLower, LowersOnlyAsciiLetters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"MiXeD Case 123 @[`{", "mixed case 123 @[`{"},
        {"PYLON-20240101-LOGS.ZIP.LOG", "pylon-20240101-logs.zip.log"},
        // Multi-byte sequences pass unchanged: "ÄÖÜ" stays upper case.
        {"\xC3\x84\xC3\x96\xC3\x9C X", "\xC3\x84\xC3\x96\xC3\x9C x"},
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    // Only A to Z change: the neighbouring ASCII punctuation, bytes of multi-byte sequences and an
    // embedded NUL pass through, and the NUL case shows the length is kept.
    for (const auto& c : cases) EXPECT_EQ(utils::string::toLower(c.in), c.out) << c.in;
}

}  // namespace
