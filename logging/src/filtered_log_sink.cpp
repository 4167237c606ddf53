/*
 * Wraps another spdlog sink and passes each message's text through a list of filters before
 * handing it on. A filter may rewrite the text in place, and one that empties it drops the
 * message. The wrapped sink is given its own pattern formatter at construction, so output takes
 * the given pattern.
 */
#include "quor/logging/filtered_log_sink.h"

#include <spdlog/pattern_formatter.h>

namespace quor::logging {

FilteredLogSink::FilteredLogSink(std::shared_ptr<spdlog::sinks::sink> wrappedSink,
                                 const std::vector<LogFilter>& filters, const std::string& pattern)
    : spdlog::sinks::base_sink<std::mutex>(
          std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\r\n")),
      wrappedSink(std::move(wrappedSink)),
      filters(filters) {
    if (this->wrappedSink) {
        this->wrappedSink->set_formatter(
            std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, "\r\n"));
    }
}

void FilteredLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (!wrappedSink) return;
    try {
        // With no filters the original message is passed through without copying its payload.
        if (filters.empty()) {
            wrappedSink->log(msg);
            return;
        }
        std::string text(msg.payload.data(), msg.payload.size());
        for (const LogFilter& filter : filters) {
            filter(text);
            if (text.empty()) return;
        }
        // The copy keeps the level, time and source of the original; only its payload points at
        // the filtered text, which lives until the log call returns.
        spdlog::details::log_msg filtered(msg);
        filtered.payload = spdlog::string_view_t(text.data(), text.size());
        wrappedSink->log(filtered);
    } catch (...) {
        // The message is lost; logging goes on.
    }
}

void FilteredLogSink::flush_() {
    if (!wrappedSink) return;
    try {
        wrappedSink->flush();
    } catch (...) {
    }
}

}  // namespace quor::logging
