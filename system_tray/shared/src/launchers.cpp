/*
 * Builds the path of each sibling executable and starts it through the platform process class, one
 * added argument per element, turning any exception into a false result; only startUi rewrites its
 * arguments first.
 */
#include "quor/system_tray/shared/launchers.h"

#include <string_view>

#include "quor/filesystem/path.h"
#include "quor/logging/suite_names.h"
#include "quor/platform/process.h"

namespace quor::system_tray::shared {

namespace {

constexpr std::string_view kPageOption = "--page";

bool launch(const std::string& executable, const std::vector<std::string>& arguments) {
    quor::platform::Process process(executable);
    for (const std::string& argument : arguments) process.addArgument(argument);
    return process.start(true);
}

// "--page <name>" in one element becomes "--page" and "<name>".
std::vector<std::string> separatePageOption(const std::vector<std::string>& arguments) {
    std::vector<std::string> separated;
    separated.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        const std::string_view text(argument);
        // Matches only when a blank follows "--page" directly: "--page  Audio Out" gives "--page"
        // and "Audio Out" (leading blanks skipped, later ones kept), "--page   " gives "--page"
        // alone, while "--page" and "--pageX" pass unchanged.
        if (text.size() > kPageOption.size() && text.substr(0, kPageOption.size()) == kPageOption &&
            text[kPageOption.size()] == ' ') {
            separated.emplace_back(kPageOption);
            const std::size_t nameStart = text.find_first_not_of(' ', kPageOption.size());
            if (nameStart != std::string_view::npos) separated.emplace_back(text.substr(nameStart));
        } else {
            separated.push_back(argument);
        }
    }
    return separated;
}

}  // namespace

bool startAgent(const std::vector<std::string>& arguments) {
    try {
        const quor::filesystem::path executable =
            quor::filesystem::path(getInstallDirectory()) / quor::filesystem::path(agentExecutableName());
        return launch(executable.string(), arguments);
    } catch (...) {
        return false;
    }
}

bool startUi(const std::vector<std::string>& arguments) {
    try {
        return launch(getUiExecutablePath(), separatePageOption(arguments));
    } catch (...) {
        return false;
    }
}

bool startZr(const std::vector<std::string>& arguments) {
    try {
        return launch(getZrExecutablePath(), arguments);
    } catch (...) {
        return false;
    }
}

}  // namespace quor::system_tray::shared
