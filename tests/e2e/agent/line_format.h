#pragma once

// The lines that the test agent writes on its standard output, shared by the
// agent (which writes them) and the test harness (which reads them). One
// event per line, words separated by one blank:
//
//   READY pid=<pid> path=<socket path>
//   CONNECTED <n> pid=<pid of the client>
//   RECV <n> <verb> <path> <payload type> <payload as one-line text format>
//   BAD <n> <what> [<bytes as hex>]
//   DISCONNECTED <n>
//   OK <command> [<count>]
//   ERROR <command>: <reason>
//
// <n> numbers the connections from 1 in the order they were accepted. In a
// RECV line the path is escaped (see escapeWord), and the payload type is "-"
// when the envelope has no payload; the text format of the payload may be
// empty.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpylon_test_agent {

// A word that never holds a blank or a control character: every byte outside
// '!'..'~', and the backslash itself, is written as \xNN. An empty word is "-".
inline std::string escapeWord(std::string_view text) {
    if (text.empty()) return "-";
    std::string out;
    for (unsigned char c : text) {
        if (c > ' ' && c < 0x7F && c != '\\' && !(text.size() == 1 && c == '-')) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

// The reverse of escapeWord; nothing for a malformed escape.
inline std::optional<std::string> unescapeWord(std::string_view word) {
    if (word == "-") return std::string();
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') {
            out.push_back(word[i]);
            continue;
        }
        if (i + 3 >= word.size()) return std::nullopt;
        if (word[i + 1] != 'x' || !std::isxdigit(static_cast<unsigned char>(word[i + 2])) ||
            !std::isxdigit(static_cast<unsigned char>(word[i + 3])))
            return std::nullopt;
        out.push_back(static_cast<char>(std::stoi(std::string(word.substr(i + 2, 2)), nullptr, 16)));
        i += 3;
    }
    return out;
}

inline std::string toHex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

inline std::string toHex(std::string_view bytes) {
    return toHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Hex digits in pairs; blanks between the pairs are allowed. Nothing for an
// odd count or a character that is not a hex digit.
inline std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) return std::nullopt;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

}  // namespace qpylon_test_agent
