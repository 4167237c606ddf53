#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quor::util::feature_flags::detail {

// One line of the flag file (without its '\n'): the flag's name as written
// and its value, or nothing when the line is not a flag line. Runs in time
// and stack space linear in the line, whatever its length.
std::optional<std::pair<std::string, bool>> parseFeatureLine(std::string_view line);

}  // namespace quor::util::feature_flags::detail
