#include "quor/filesystem/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <locale>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "quor/filesystem/code_converter.h"
#include "quor/filesystem/filesystem_error.h"
#include "quor/filesystem/locale.h"
#include "utils/string.h"

namespace {

using quor::filesystem::path;
using quor::filesystem::windows_grammar;
using quor::filesystem::windows_path;
using namespace std::string_literals;

// --- Windows grammar ----------------------------------------------------

struct RootCase {
    const char* text;
    const char* rootName;
    bool absolute;
};

TEST(WindowsGrammar, RootNamesAndAbsoluteness) {
    const std::vector<RootCase> cases = {
        {R"(C:)", "C:", false},
        {R"(z:x)", "z:", false},
        {R"(C:\x)", "C:", true},
        {R"(C:/x)", "C:", true},
        {R"(1:\x)", "", false},
        {R"(\\server)", R"(\\server)", true},
        {R"(\\server\x)", R"(\\server)", true},
        {R"(//server/share)", R"(//server)", true},
        {R"(\\?\C:\x)", R"(\\?)", true},
        {R"(\\.\pipe\x)", R"(\\.)", true},
        {R"(\??\C:\x)", R"(\??)", true},
        {R"(/??/C:/x)", R"(/??)", true},
        {R"(\??\\x)", "", false},  // the fourth unit followed by another separator
        {R"(\\\x)", "", false},    // three leading separators make no root name
        {R"(\x)", "", false},
        {R"(x\y)", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const std::u16string text = utils::string::utf8ToUtf16(c.text);
        const std::size_t size = windows_grammar::root_name_size(text);
        EXPECT_EQ(utils::string::utf16ToUtf8(text.substr(0, size)), c.rootName) << c.text;
        const bool rootDirectory = size < text.size() && windows_grammar::is_separator(text[size]);
        EXPECT_EQ(windows_grammar::is_absolute(std::u16string_view(text).substr(0, size), rootDirectory), c.absolute)
            << c.text;
    }
}

struct BinaryCase {
    const char* left;
    const char* right;
    const char* expected;
};

template <class Path>
void expectAppends(const std::vector<BinaryCase>& cases) {
    for (const auto& c : cases) {
        // Exact text: the append rule decides every separator.
        EXPECT_EQ((Path(c.left) / Path(c.right)).string(), c.expected) << c.left << " / " << c.right;
        Path assigned(c.left);
        assigned /= Path(c.right);
        EXPECT_EQ(assigned.string(), c.expected) << c.left << " /= " << c.right;
    }
}

TEST(WindowsGrammar, Append) {
    expectAppends<windows_path>({
        {R"(C:\a)", "b", R"(C:\a\b)"},
        {R"(C:\a\)", "b", R"(C:\a\b)"},
        {"C:", "b", "C:b"},
        {R"(C:\a)", R"(\b)", R"(C:\b)"},
        {R"(C:\a)", R"(D:\b)", R"(D:\b)"},
        {R"(C:\a)", "D:b", "D:b"},
        {R"(\\server)", "share", R"(\\server\share)"},
        {"", "b", "b"},
        // the entries of 'C:\logs' and of 'C:\logs\' read the same
        {R"(C:\logs)", "a.log", R"(C:\logs\a.log)"},
        {R"(C:\logs\)", "a.log", R"(C:\logs\a.log)"},
        {R"(C:/a)", "b", R"(C:/a\b)"},
        {R"(C:\)", "b", R"(C:\b)"},
        {R"(C:\a)", "C:b", R"(C:\a\b)"},       // same root name: only its relative part is added
        {R"(C:\a)", "c:b", "c:b"},              // root names compare code unit by code unit
        {R"(C:\a)", R"(\\srv\x)", R"(\\srv\x)"},  // absolute right replaces
        {R"(\\srv\share)", R"(\x)", R"(\\srv\x)"},
        {R"(\\?\C:\x)", "y", R"(\\?\C:\x\y)"},
        {"a", "", R"(a\)"},
        {"", "", ""},
    });
}

TEST(WindowsGrammar, AppendToItself) {
    windows_path p(R"(a\b)");
    const windows_path& same = p;
    p /= same;
    EXPECT_EQ(p.string(), R"(a\b\a\b)");
}

struct UnaryCase {
    const char* text;
    const char* expected;
};

TEST(WindowsGrammar, ParentPath) {
    const std::vector<UnaryCase> cases = {
        {R"(C:\a\b)", R"(C:\a)"},
        {R"(C:\a\b\)", R"(C:\a\b)"},
        {R"(C:\a)", R"(C:\)"},
        {R"(C:\)", R"(C:\)"},
        {"a", ""},
        {"file.txt", ""},
        {R"(C:\a\\\b)", R"(C:\a)"},
        {"C:", "C:"},
        {"C:a", "C:"},
        {R"(\\server\share\x)", R"(\\server\share)"},
        {R"(\\server)", R"(\\server)"},
        {R"(\\?\C:\x)", R"(\\?\C:)"},
        {R"(a/b)", "a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parent_path(windows_path(c.text)).string(), c.expected) << c.text;
    }
}

TEST(WindowsGrammar, Filename) {
    const std::vector<UnaryCase> cases = {
        {R"(C:\a\b.txt)", "b.txt"},
        {R"(C:\logs\)", ""},
        {"C:", ""},
        {"C:x", "x"},
        {R"(\\server)", ""},
        {R"(\\server\share)", "share"},
        {R"(a/b.txt)", "b.txt"},
        {"b.txt", "b.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filename(windows_path(c.text)).string(), c.expected) << c.text;
    }
}

template <class Path>
void expectRelatives(const std::vector<BinaryCase>& cases) {
    for (const auto& c : cases) {
        // c.left is the path, c.right the base
        EXPECT_EQ(lexically_relative(Path(c.left), Path(c.right)).string(), c.expected)
            << c.left << " against " << c.right;
    }
}

TEST(WindowsGrammar, LexicallyRelative) {
    expectRelatives<windows_path>({
        {R"(C:\logs\x\y.log)", R"(C:\logs)", R"(x\y.log)"},
        {R"(C:\logs)", R"(C:\logs)", "."},
        {R"(C:\a)", R"(C:\b)", R"(..\a)"},
        {R"(C:\a)", R"(D:\a)", ""},
        {R"(\\?\C:\logs\y.log)", R"(\\?\C:\logs)", "y.log"},
        {R"(C:/logs//x)", R"(C:\logs)", "x"},
        {R"(C:\a)", R"(C:\a\b\c)", R"(..\..)"},
        {R"(C:\a\b\)", R"(C:\a\b)", "."},             // only an empty element left
        {R"(C:\a\b)", R"(C:\a\b\x\..)", "."},          // ".." cancels a name
        {R"(C:\a\b)", R"(C:\a\b\.\.)", "."},
        {R"(C:\a\b)", R"(C:\a\b\..\..)", ""},          // more ".." than names
        {R"(C:\a)", "C:a", ""},                        // absolute against relative
        {"C:a", R"(C:\a)", ""},
        {R"(\a)", R"(\b)", R"(..\a)"},
        {"a", R"(\a)", ""},                            // no root directory against one
        {R"(\a)", "b", R"(\a)"},
        {R"(C:\a\D:x)", R"(C:\a)", ""},                // an element that begins with a drive
        {R"(C:\x)", R"(C:\a\D:)", ""},
        {R"(a\b)", "a", "b"},
        {R"(\\srv\s\x)", R"(\\srv\s)", "x"},
        {R"(\\srv\s\x)", R"(\\other\s)", ""},
    });
}

TEST(WindowsGrammar, Comparison) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {R"(C:\a\b)", R"(C:/a//b)", true},
        {R"(C:\A)", R"(C:\a)", false},
        {R"(C:\a\)", R"(C:\a)", false},
        {R"(C:\a\)", R"(C:\a//)", true},
        {"C:a", R"(C:\a)", false},
        {R"(\\server\x)", R"(//server\x)", false},  // root names compare exactly
        {R"(\\server\x)", R"(\\server/x)", true},
        {"a", "a", true},
        {"", "", true},
        {"a", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_path(c.a) == windows_path(c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(windows_path(c.a) != windows_path(c.b), !c.equal) << c.a << " vs " << c.b;
    }
}

TEST(WindowsGrammar, MakePreferredTurnsEverySlashIntoABackslash) {
    windows_path p(R"(//server/a\b/)");
    EXPECT_EQ(p.make_preferred().string(), R"(\\server\a\b\)");
}

// --- POSIX grammar ------------------------------------------------------

TEST(PosixGrammar, Append) {
    expectAppends<path>({
        {"/a", "b", "/a/b"},
        {"/a/", "b", "/a/b"},
        {"/a", "/b", "/b"},
        {"", "b", "b"},
        {"/", "b", "/b"},
        {"a", R"(x\y)", R"(a/x\y)"},
        {"C:", "b", "C:/b"},       // no drives here
        {"/a", "C:b", "/a/C:b"},
        {"/a", "//srv/x", "//srv/x"},
        {"a", "", "a/"},
    });
}

TEST(PosixGrammar, ParentAndFilename) {
    const struct {
        const char* text;
        const char* parent;
        const char* name;
    } cases[] = {
        {"/a/b", "/a", "b"},
        {"/a/b/", "/a/b", ""},
        {"/a", "/", "a"},
        {"/", "/", ""},
        {"//a", "//", "a"},
        {"a", "", "a"},
        {R"(dir/a\b)", "dir", R"(a\b)"},  // '\' is an ordinary character
        {R"(a\b)", "", R"(a\b)"},
        {"/logs//x.log", "/logs", "x.log"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parent_path(path(c.text)).string(), c.parent) << c.text;
        EXPECT_EQ(filename(path(c.text)).string(), c.name) << c.text;
    }
}

TEST(PosixGrammar, LexicallyRelative) {
    expectRelatives<path>({
        {"/logs/x/y.log", "/logs", "x/y.log"},
        {"/logs", "/logs/", "."},
        {"/a", "/b", "../a"},
        {"/a", "b", ""},
        {"C:/a", "C:/b", "../a"},                   // 'C:' is a name like any other
        {R"(\\?\C:\x)", R"(\\?\C:)", R"(../\\?\C:\x)"},  // no prefix rule: one plain name each
        {"a/b/c", "a/d", "../b/c"},
    });
}

TEST(PosixGrammar, ComparisonAndPreferredForm) {
    EXPECT_EQ(path("/a//b"), path("/a/b"));
    EXPECT_NE(path(R"(/a\b)"), path("/a/b"));
    EXPECT_NE(path("a"), path("/a"));
    path p(R"(a\b/c)");
    EXPECT_EQ(p.make_preferred().string(), R"(a\b/c)");
}

// --- construction and conversion ---------------------------------------

TEST(PathText, NarrowConstruction) {
    const struct {
        const char* name;
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"empty", "", u""},
        {"ascii", "/tmp/a.log", u"/tmp/a.log"},
        {"non-ASCII user name", "/home/J\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC", u"/home/J\u00fcrgen/\u65e5\u672c"},
        {"outside the BMP", "/x/\xF0\x9F\x98\x80", u"/x/\xD83D\xDE00"},
        {"invalid byte sequence", "/tmp/\xFF", u""},
        {"encoded surrogate", "/tmp/\xED\xA0\x80", u""},
        {"last byte zero", "/tmp/a\0"s, u"/tmp/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path(c.utf8).u16string(), c.expected) << c.name;
        EXPECT_EQ(path(c.utf8.c_str()).u16string(), utils::string::utf8ToUtf16(c.utf8.c_str())) << c.name;
    }
    EXPECT_TRUE(path(static_cast<const char*>(nullptr)).empty());
    EXPECT_EQ(path(static_cast<const char*>(nullptr)).string(), "");
}

TEST(PathText, RoundTripsThroughUtf8AndWideText) {
    const std::string utf8 = "/home/J\xC3\xBCrgen/\xF0\x9F\x98\x80.log";
    EXPECT_EQ(path(utf8).string(), utf8);
    const std::wstring wide = L"/home/J\u00fcrgen/\U0001F600.log";
    EXPECT_EQ(path(utf8).wstring(), wide);
    EXPECT_EQ(path(wide).string(), utf8);
    EXPECT_EQ(path(wide.c_str()).u16string(), path(utf8).u16string());
}

TEST(PathText, UnpairedSurrogateHasNoUtf8Form) {
    const path lone(u"/tmp/a\xD800"s);
    EXPECT_FALSE(lone.empty());
    EXPECT_EQ(lone.string(), "");
    // The wide form keeps it, so the value survives a wide round trip.
    EXPECT_EQ(path(lone.wstring()).u16string(), lone.u16string());
}

TEST(PathText, WideTextBeyondUnicodeGivesAnEmptyPath) {
    std::wstring text = L"/tmp/a";
    text.push_back(static_cast<wchar_t>(0x110000));
    EXPECT_TRUE(path(text).empty());
    EXPECT_TRUE(path(static_cast<const wchar_t*>(nullptr)).empty());
}

// The package's converters and the path agree on every text, the ones that
// have no UTF-8 form included.
TEST(PathText, ConvertersOfThePackageAgreeWithThePath) {
    static_assert(std::is_base_of_v<quor::filesystem::CodeConverterBase, quor::filesystem::CodeConverterImpl>);
    static_assert(std::is_base_of_v<quor::filesystem::CodeConverterImpl, quor::filesystem::CodeConverterUtf>);
    const quor::filesystem::CodeConverterUtf converter(0);
    const struct {
        const char* name;
        path value;
        bool hasUtf8Form;
    } cases[] = {
        {"non-ASCII", path("/home/J\xC3\xBCrgen/\xE6\x97\xA5"), true},
        {"outside the BMP", path("/x/\xF0\x9F\x98\x80.log"), true},
        {"unpaired surrogate", path(u"/tmp/a\xD800"s), false},
    };
    for (const auto& c : cases) {
        const std::wstring wide = c.value.wstring();
        const std::string utf8 = c.value.string();
        EXPECT_EQ(converter.to_bytes(wide.data(), static_cast<std::ptrdiff_t>(wide.size())), utf8) << c.name;
        EXPECT_EQ(utf8.empty(), !c.hasUtf8Form) << c.name;
        if (c.hasUtf8Form) {
            EXPECT_EQ(converter.to_wide(utf8.data(), static_cast<std::ptrdiff_t>(utf8.size())), wide) << c.name;
        }
    }
    // The process's UTF-8 locale converts with one of them.
    using Facet = std::codecvt<wchar_t, char, std::mbstate_t>;
    const Facet& facet = std::use_facet<Facet>(quor::util::set_utf8_locale());
    EXPECT_NE(dynamic_cast<const quor::filesystem::CodeConverterUtf*>(&facet), nullptr);
}

// --- errors ---------------------------------------------------------------

TEST(FilesystemError, KeepsMessageCodeAndPaths) {
    const std::error_code code(EACCES, std::system_category());
    const quor::filesystem::filesystem_error both("both", path("/a"), path("/b"), code);
    const quor::filesystem::filesystem_error one("one", path("/a"), code);
    const quor::filesystem::filesystem_error none("none", code);
    EXPECT_STREQ(both.what(), "both");
    EXPECT_EQ(both.code(), code);
    EXPECT_EQ(both.path1().string(), "/a");
    EXPECT_EQ(both.path2().string(), "/b");
    EXPECT_EQ(one.path1().string(), "/a");
    EXPECT_TRUE(one.path2().empty());
    EXPECT_TRUE(none.path1().empty());
    EXPECT_TRUE(none.path2().empty());

    const quor::filesystem::filesystem_error copy(both);
    EXPECT_STREQ(copy.what(), "both");
    EXPECT_EQ(copy.path2().string(), "/b");
    const std::exception& asStandard = copy;
    EXPECT_STREQ(asStandard.what(), "both");
}

TEST(TranslateErrors, TurnsTheStandardFilesystemErrorIntoOurs) {
    namespace fs = std::filesystem;
    const std::string name = "/tmp/J\xC3\xBCrgen";
    const fs::filesystem_error original("exists", fs::path(name), fs::path("/other"),
                                        std::error_code(EACCES, std::generic_category()));
    try {
        quor::filesystem::translate_errors([&]() -> bool { throw original; });
        FAIL() << "nothing raised";
    } catch (const quor::filesystem::filesystem_error& error) {
        EXPECT_STREQ(error.what(), original.what());
        EXPECT_EQ(error.code(), std::error_code(EACCES, std::system_category()));
        EXPECT_EQ(error.path1().string(), name);
        EXPECT_EQ(error.path2().string(), "/other");
    }
}

TEST(TranslateErrors, PassesResultsAndOtherExceptions) {
    EXPECT_EQ(quor::filesystem::translate_errors([] { return path("/x"); }).string(), "/x");
    EXPECT_TRUE(quor::filesystem::translate_errors([] { return true; }));
    int calls = 0;
    quor::filesystem::translate_errors([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(quor::filesystem::translate_errors([]() -> int { throw std::runtime_error("other"); }),
                 std::runtime_error);
    try {
        quor::filesystem::translate_errors([]() -> int { throw std::runtime_error("other"); });
    } catch (const quor::filesystem::filesystem_error&) {
        FAIL() << "an unrelated exception was translated";
    } catch (const std::runtime_error&) {
    }
}

// --- locale -----------------------------------------------------------

TEST(Utf8Locale, BuiltOnceAndNeverInstalled) {
    const std::locale before;
    const std::locale& first = quor::util::set_utf8_locale();
    const std::locale& second = quor::util::set_utf8_locale();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(std::locale(), before);
    EXPECT_EQ(std::locale().name(), before.name());
    EXPECT_EQ(first.name(), "*");

    using Facet = std::codecvt<wchar_t, char, std::mbstate_t>;
    const Facet& facet = std::use_facet<Facet>(first);
    EXPECT_NE(dynamic_cast<const utils::string::CodeConverterUtf*>(&facet), nullptr);
    // It converts UTF-8 whatever the global locale says.
    const std::string utf8 = "\xC3\xBC";
    std::mbstate_t state{};
    wchar_t out[4] = {};
    const char* fromNext = nullptr;
    wchar_t* toNext = nullptr;
    EXPECT_EQ(facet.in(state, utf8.data(), utf8.data() + utf8.size(), fromNext, out, out + 4, toNext),
              std::codecvt_base::ok);
    EXPECT_EQ(out[0], L'\u00fc');
}

}  // namespace
