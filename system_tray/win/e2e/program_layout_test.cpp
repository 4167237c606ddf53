// The qpylon_system_tray program file as the linker laid it out: the
// functions it runs from its start to its window's first showing sit
// together in their own section ahead of the rest of its code, so that the
// pages of code the kernel maps in while it waits hidden are few. A rename or
// a new start-up path that leaves them out fails here: running
// scripts/order-startup-functions and building again lays them out anew.

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool contains(std::uint64_t address) const { return address >= begin && address < end; }
};

// The program's sections by name and its functions' addresses, read from
// its own file (ELF, 64-bit, with its symbol table).
class ProgramFile {
public:
    explicit ProgramFile(const char* path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool valid() const {
        return bytes_.size() > sizeof(Elf64_Ehdr) && std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0 &&
               bytes_[EI_CLASS] == ELFCLASS64;
    }

    std::optional<Range> section(std::string_view name) const {
        for (const Elf64_Shdr& s : sections()) {
            if (sectionName(s) == name) return Range{s.sh_addr, s.sh_addr + s.sh_size};
        }
        return std::nullopt;
    }

    // Addresses of the functions whose names are `name`.
    std::vector<std::uint64_t> functions(std::string_view name) const {
        std::vector<std::uint64_t> found;
        for (const Elf64_Shdr& table : sections()) {
            if (table.sh_type != SHT_SYMTAB) continue;
            const Elf64_Shdr& strings = sections()[table.sh_link];
            const auto* symbol = at<Elf64_Sym>(table.sh_offset);
            for (std::size_t i = 0; i < table.sh_size / sizeof(Elf64_Sym); ++i, ++symbol) {
                if (ELF64_ST_TYPE(symbol->st_info) != STT_FUNC) continue;
                if (text(strings.sh_offset + symbol->st_name) == name) found.push_back(symbol->st_value);
            }
        }
        return found;
    }

private:
    template <typename T>
    const T* at(std::size_t offset) const {
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }
    const Elf64_Ehdr& header() const { return *at<Elf64_Ehdr>(0); }
    std::span<const Elf64_Shdr> sections() const {
        return {at<Elf64_Shdr>(header().e_shoff), header().e_shnum};
    }
    std::string_view text(std::size_t offset) const { return at<char>(offset); }
    std::string_view sectionName(const Elf64_Shdr& s) const {
        return text(sections()[header().e_shstrndx].sh_offset + s.sh_name);
    }

    std::string bytes_;
};

TEST(ProgramLayout, WhatTheTrayRunsAtStartSitsTogetherAndWhatItDoesNotStaysOut) {
#if !defined(__GNUC__) || defined(__clang__)
    GTEST_SKIP() << "the layout is made by GNU ld, which this toolchain does not use";
#else
    const ProgramFile program(QPYLON_SYSTEM_TRAY);
    ASSERT_TRUE(program.valid()) << QPYLON_SYSTEM_TRAY;
    const auto startup = program.section(".text.startup_functions");
    const auto rest = program.section(".text");
    ASSERT_TRUE(startup && rest) << "the program has no section of start-up functions";

    struct Case {
        const char* function;
        bool runsAtStart;
    };
    const Case cases[] = {
        // The window's constructor, the layout pass, the description's parser.
        {"_ZN4quor11system_tray10MainWindowC2ENS0_17MainWindowOptionsE", true},
        {"_ZN3xui9UIElement7MeasureENS_4SizeE", true},
        {"_ZN4quor8protocol11system_tray10SystemTray14_InternalParseEPKcPN6google8protobuf8internal12ParseContextE", true},
        // The debug view, opened only on request.
        {"_ZN4quor11system_tray10MainWindow15createDebugViewEv", false},
    };
    for (const Case& c : cases) {
        const auto addresses = program.functions(c.function);
        ASSERT_FALSE(addresses.empty()) << c.function << " is not in the program";
        for (const std::uint64_t address : addresses) {
            EXPECT_EQ(startup->contains(address), c.runsAtStart) << c.function;
            EXPECT_EQ(rest->contains(address), !c.runsAtStart) << c.function;
        }
    }
    // Most of the program's code is not run at start.
    EXPECT_LT(startup->end - startup->begin, (rest->end - rest->begin) / 2);
#endif
}

}  // namespace
