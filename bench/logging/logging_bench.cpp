// Lines per second into the rotating log file:
//  - ProjectLogCall: QUOR_LOG_INFO (printf-style formatting, then the current
//    default logger), the default logger being the controller's, with the log
//    file switched on by configuration (no console, no flusher);
//  - SpdlogDirect: the logging library's own call on a logger with the same
//    pattern, line ending and sink type (RotatingFileSink, 10 MiB, 3 files);
//  - SpdlogDirectLibrarySink: the same with the library's rotating file sink,
//    for the cost of opening files without following links.
// The closing line gives the ratio ProjectLogCall / SpdlogDirect.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "quor/logging/config.h"
#include "quor/logging/controller.h"
#include "quor/logging/controller_impl.h"
#include "quor/logging/rotating_file_sink.h"
#include "rate_reporter.h"
#include "utils/log.h"

namespace {

namespace fs = std::filesystem;

fs::path scratchFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quor_logging_bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return fs::path(pattern);
    }();
    return folder;
}

void ProjectLogCall(benchmark::State& state) {
    const int mode = quor::logging::Mode::LoggingEnabled | quor::logging::Mode::LoggingToFile;
    const quor::logging::Config config("bench", "quor", mode, (scratchFolder() / "project" / "project.log").string(),
                                       "", {}, 2, quor::logging::kDefaultLogPattern);
    quor::logging::Controller controller(1, config);
    int i = 0;
    for (auto _ : state) {
        QUOR_LOG_INFO("benchmark line %d of %s", ++i, "the tray");
    }
    state.SetItemsProcessed(state.iterations());
}

std::shared_ptr<spdlog::logger> directLogger(std::shared_ptr<spdlog::sinks::sink> sink) {
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(quor::logging::kDefaultLogPattern,
                                                                    spdlog::pattern_time_type::local, "\r\n"));
    auto logger = std::make_shared<spdlog::logger>("direct", std::move(sink));
    logger->set_level(spdlog::level::trace);
    return logger;
}

void SpdlogDirect(benchmark::State& state) {
    fs::create_directories(scratchFolder() / "direct");
    const auto logger = directLogger(std::make_shared<quor::logging::RotatingFileSink>(
        (scratchFolder() / "direct" / "direct.log").string(), quor::logging::kLogFileMaxSize,
        quor::logging::kLogFileMaxRotatedFiles, false));
    int i = 0;
    for (auto _ : state) {
        SPDLOG_LOGGER_INFO(logger, "benchmark line {} of {}", ++i, "the tray");
    }
    state.SetItemsProcessed(state.iterations());
}

void SpdlogDirectLibrarySink(benchmark::State& state) {
    const auto logger = directLogger(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (scratchFolder() / "library" / "library.log").string(), quor::logging::kLogFileMaxSize,
        quor::logging::kLogFileMaxRotatedFiles, false));
    int i = 0;
    for (auto _ : state) {
        SPDLOG_LOGGER_INFO(logger, "benchmark line {} of {}", ++i, "the tray");
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ProjectLogCall);
BENCHMARK(SpdlogDirect);
BENCHMARK(SpdlogDirectLibrarySink);

// Lines per second over every repetition of each benchmark, and the ratio of
// the project's call to the library's.
void printSummary(const quor::bench::RateReporter& reporter) {
    const double projectRate = reporter.rateOf("ProjectLogCall");
    const double directRate = reporter.rateOf("SpdlogDirect");
    if (projectRate <= 0 || directRate <= 0) return;
    std::cout << "\nlines per second: project log call " << static_cast<long long>(projectRate)
              << ", logging library directly " << static_cast<long long>(directRate) << "; ratio project/direct "
              << projectRate / directRate << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quor::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratchFolder(), ignored);
    return 0;
}
