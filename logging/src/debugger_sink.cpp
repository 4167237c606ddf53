/*
 * Writes log lines to stderr, but only while a tracer is attached to the process. Attachment is
 * judged from the TracerPid line of /proc/self/status. Attached caches that answer and re-reads
 * the status at most once per 500 ms, so sink_it_ does not open the proc file for every line.
 * IsDebuggerAttached reads and parses on every call. TracerAttached only parses, working on
 * whatever status text it is given.
 */
#include "quor/logging/debugger_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace quor::logging {
namespace {

constexpr auto kRecheckInterval = std::chrono::milliseconds(500);

// Returns whatever was read, or an empty string when the open fails; reads repeat until end of
// file, retry after EINTR and stop on any other error.
std::string readStatus() {
    std::string text;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

bool DebuggerSink::TracerAttached(std::string_view statusText) {
    constexpr std::string_view key = "TracerPid:";
    std::size_t at = 0;
    while (at < statusText.size()) {
        const std::size_t end = std::min(statusText.find('\n', at), statusText.size());
        const std::string_view line = statusText.substr(at, end - at);
        // Only the first line beginning with the key decides; after trimming, the value must be
        // all digits and not all zeros, so "TracerPid:\t0" gives false and "TracerPid:\t1234"
        // gives true.
        if (line.substr(0, key.size()) == key) {
            std::string_view value = line.substr(key.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
                value.remove_suffix(1);
            }
            if (value.empty()) return false;
            for (const char c : value) {
                if (c < '0' || c > '9') return false;
            }
            return value.find_first_not_of('0') != std::string_view::npos;
        }
        // On the last line end equals size, so at passes size and the loop ends; text without the
        // key gives false.
        at = end + 1;
    }
    return false;
}

bool DebuggerSink::IsDebuggerAttached() { return TracerAttached(readStatus()); }

bool DebuggerSink::Attached() {
    const auto now = std::chrono::steady_clock::now();
    // The first call always checks; later calls reuse attached_ until 500 ms have passed.
    if (!checked_ || now - lastCheck_ >= kRecheckInterval) {
        attached_ = IsDebuggerAttached();
        lastCheck_ = now;
        checked_ = true;
    }
    return attached_;
}

void DebuggerSink::sink_it_(const spdlog::details::log_msg& msg) {
    // Exceptions from the check or the formatting are swallowed, so a log call never throws from
    // here.
    try {
        if (!Attached()) return;
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::fwrite(formatted.data(), 1, formatted.size(), stderr);
    } catch (...) {
    }
}

void DebuggerSink::flush_() { std::fflush(stderr); }

}  // namespace quor::logging
