/*
 * Implements the test helpers: scoped changes of TMPDIR, other environment variables and TZ, a
 * string-stream capture of spdlog's default logger, file and folder readers, and a popen-based
 * command runner. getEnv and setEnv represent an unset variable as nullopt. Each scoped helper
 * records the old value in its constructor and restores it, or unsets the variable, in its
 * destructor, so unset and empty stay distinct states.
 */
#include "support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace quor::logging::testing {
namespace fs = std::filesystem;

namespace {

// Gives nullopt for an unset variable, so unset and set-to-empty stay apart.
std::optional<std::string> getEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// setenv with overwrite 1 replaces any current value; nullopt unsets the variable instead.
void setEnv(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScratchTemp::ScratchTemp() {
    std::string pattern = (fs::temp_directory_path() / "quor_logging_test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so afterwards pattern holds the path of
    // the created folder.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Reachable for the unprivileged children of the permission tests.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // The tmp subfolder gets the same permissions as the root, so it can be traversed just as the
    // root can.
    fs::create_directories(temp());
    fs::permissions(temp(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // Remembered before TMPDIR changes, so the destructor can restore it or unset it.
    oldTmpdir_ = getEnv("TMPDIR");
    setEnv("TMPDIR", temp().string());
}

ScratchTemp::~ScratchTemp() {
    // TMPDIR is restored before the folder is removed, so no later lookup resolves into a deleted
    // folder. Errors from remove_all are ignored so the destructor never throws.
    setEnv("TMPDIR", oldTmpdir_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void ScratchTemp::file(const std::string& relative, const std::string& content) const {
    const fs::path p = root_ / relative;
    // Missing parent folders are created first; an existing file is overwritten.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name), old_(getEnv(name)) {
    setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

ScopedTimeZone::ScopedTimeZone(const std::string& zone) : old_(getEnv("TZ")) {
    // tzset makes the C library read TZ again; without it, local time conversions would keep using
    // the old zone.
    setEnv("TZ", zone);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    setEnv("TZ", old_);
    ::tzset();
}

// The stream is held by shared_ptr, and the sink writes into it by reference.
LogCapture::LogCapture() : stream_(std::make_shared<std::ostringstream>()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_);
    // Each record becomes "<level>|<text>\n", for example "info|Retrieved session id ..." as
    // searched for in the suite name tests.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%l|%v", spdlog::pattern_time_type::local, "\n"));
    logger_ = std::make_shared<spdlog::logger>("capture", sink);
    logger_->set_level(spdlog::level::trace);
    // Flushing at every level makes each line visible in the stream as soon as it is logged.
    logger_->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger_);
}

LogCapture::~LogCapture() {
    // Clears the default only if no other logger replaced it in the meantime; drop then removes
    // the "capture" name from spdlog's registry.
    if (spdlog::default_logger() == logger_) spdlog::set_default_logger(nullptr);
    spdlog::drop("capture");
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> result;
    std::istringstream input(stream_->str());
    for (std::string line; std::getline(input, line);) result.push_back(line);
    return result;
}

bool LogCapture::has(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

std::string readFile(const fs::path& file) {
    std::ifstream input(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    const std::string text = readFile(file);
    std::size_t at = 0;
    // Splits at each "\n"; for example "a\r\nb\r\n" gives {"a\r", "b\r"}. No final empty piece is
    // added, because the loop ends when `at` reaches the size.
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> fileTexts(const fs::path& file) {
    // The default logger is flushed first, so lines it still buffers are in the file before it is
    // read.
    if (const auto logger = spdlog::default_logger()) logger->flush();
    std::vector<std::string> texts;
    // Matches five bracketed fields, a sixth of the form "[<n> ms]", then the text up to the
    // line's trailing "\r". Lines that do not match are kept with a "<malformed> " prefix, so a
    // failing comparison shows them.
    static const std::regex line(R"(\[[^\]]*\] \[[^\]]*\] \[[^\]]*\] \[[^\]]*\] \[[^\]]*\] \[\d+ ms\] (.*)\r)");
    for (const std::string& text : readLines(file)) {
        std::smatch match;
        texts.push_back(std::regex_match(text, match, line) ? match[1].str() : "<malformed> " + text);
    }
    return texts;
}

std::vector<std::string> listNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    // With an error code, a missing or unreadable folder gives an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, code)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // status stays -1 when popen fails or when the command did not exit normally; only standard
    // output is read.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The shell's `command -v` exits with 0 only when unzip is found on the PATH.
bool haveUnzip() { return runCommand("command -v unzip >/dev/null 2>&1").status == 0; }

}  // namespace quor::logging::testing
