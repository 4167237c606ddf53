#include "quor/logging/controller_impl_agent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "quor/filesystem/filesystem_error.h"
#include "quor/filesystem/operations.h"
#include "quor/logging/logging_helper.h"
#include "utils/log.h"

namespace quor::logging {

namespace fs = quor::filesystem;

namespace impl {

// What the controller and its timers' callbacks share about ticks in
// progress, so that the destructor can wait for them.
struct TimerGate {
    std::mutex mutex;
    std::condition_variable idle;
    int inFlight = 0;  // ticks between TimerRun::Enter and TimerRun::Leave
};

// One run of one timer, shared by the controller and the timer's callback.
// The controller stops a run under its writer lock without waiting for the
// tick in progress: when the run is busy the timer object is handed to the
// tick, which ends it on its own thread when it leaves.
struct TimerRun {
    explicit TimerRun(std::shared_ptr<TimerGate> gate) : gate(std::move(gate)) {}

    // First thing of every tick: false when the run was stopped already.
    bool Enter() {
        std::lock_guard lock(gate->mutex);
        if (stopped) return false;
        busy = true;
        ++gate->inFlight;
        return true;
    }

    // Last thing of every tick that entered.
    void Leave() {
        std::shared_ptr<void> timer;
        {
            std::lock_guard lock(gate->mutex);
            busy = false;
            timer = std::move(handedOver);
            --gate->inFlight;
        }
        gate->idle.notify_all();
        // A timer stopped during this tick ends here, on its own thread, which
        // lets it go without waiting for itself.
        timer.reset();
    }

    bool Stopped() const {
        std::lock_guard lock(gate->mutex);
        return stopped;
    }

    // Marks the run stopped. Returns the timer when no tick is in progress:
    // its thread then ends at once (a tick that starts now returns at Enter),
    // so the caller may destroy it even while holding the writer lock.
    // Otherwise the running tick takes it over and null is returned.
    std::shared_ptr<void> Stop(std::shared_ptr<void> timer) {
        std::lock_guard lock(gate->mutex);
        stopped = true;
        if (!busy) return timer;
        handedOver = std::move(timer);
        return nullptr;
    }

    const std::shared_ptr<TimerGate> gate;
    bool stopped = false;             // guarded by gate->mutex
    bool busy = false;                // guarded by gate->mutex
    std::shared_ptr<void> handedOver;  // guarded by gate->mutex
};

}  // namespace impl

namespace {

// The gate whose tick the calling thread is running, if any.
thread_local const impl::TimerGate* tlTickGate = nullptr;

// Runs `body` as one tick of `run`, unless the run was stopped.
template <class Body>
void runTick(impl::TimerRun& run, Body&& body) {
    if (!run.Enter()) return;
    struct Leaving {
        impl::TimerRun& run;
        const impl::TimerGate* previous;
        ~Leaving() {
            tlTickGate = previous;
            run.Leave();
        }
    } leaving{run, tlTickGate};
    tlTickGate = run.gate.get();
    body();
}

std::chrono::milliseconds secondsToInterval(std::uint64_t seconds) {
    constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::chrono::milliseconds::rep>::max() / 1000;
    if (seconds > kMaxSeconds) return std::chrono::milliseconds::max();
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(seconds) * 1000);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A JSON number as whole seconds. Negative values count as none; values
// beyond the range as the most there can be (a float outside the range must
// never be converted directly).
std::uint64_t wholeSeconds(const nlohmann::json& number) {
    if (number.is_number_unsigned()) return number.get<std::uint64_t>();
    if (number.is_number_integer()) {
        const std::int64_t value = number.get<std::int64_t>();
        return value < 0 ? 0 : static_cast<std::uint64_t>(value);
    }
    const double value = number.get<double>();
    if (!(value > 0)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// The log folder receives copies of other files: it must be a real folder of
// this process's user, never a link or a folder somebody else planted in the
// shared temporary folder. A missing folder is left to the copies to report.
bool usableLogFolder(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.string().c_str(), &info) != 0) return true;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

ControllerImplAgent::ControllerImplAgent(const Config& config, std::uint64_t periodSeconds,
                                         std::uint64_t savePeriodSeconds, std::function<void()> onUserLoggingPeriodEnd)
    : ControllerImpl(config, 2),
      remainingSeconds(periodSeconds),
      totalSeconds(periodSeconds),
      savePeriodSeconds(savePeriodSeconds),
      onUserLoggingPeriodEnd(std::move(onUserLoggingPeriodEnd)),
      gate(std::make_shared<impl::TimerGate>()) {}

ControllerImplAgent::~ControllerImplAgent() { StopTimers(); }

void ControllerImplAgent::StopTimers() {
    {
        utils::threading::WriterLockGuard lock(*this);
        closing = true;
        _StopSaveStateTimer();
        _StopUserLogTimer();
    }
    // Ticks that were in progress may still use this object: a save tick that
    // waited for the lock, or the owner's callable. Only the calling thread's
    // own tick (the callable releasing the controller) is not waited for.
    std::unique_lock lock(gate->mutex);
    const int own = tlTickGate == gate.get() ? 1 : 0;
    gate->idle.wait(lock, [&] { return gate->inFlight <= own; });
}

void ControllerImplAgent::DisableUserLogging() {
    utils::threading::WriterLockGuard lock(*this);
    _StopUserLogTimer();
    _StopSaveStateTimer();
    remainingSeconds = totalSeconds;
    usedSeconds = 0;

    const bool wasOn = userLoggingEnabled;
    if (wasOn) {
        userLoggingEnabled = false;
        try {
            LoggingHelper::RemoveFSItem(config.GetStateFilePath());
        } catch (const std::exception& error) {
            QUOR_LOG_ERROR("Failed to remove the saved state. Error: '%s'", error.what());
        }
    } else if (!HasModeBit(Mode::LoggingEnabled)) {
        return;
    }
    // Written through the old sinks, so the line ends the user's log file.
    if (!HasModeBit(Mode::LoggingEnabled)) QUOR_LOG_INFO("Logging disabled by user");
    // Rebuilt in every mode once user logging was on: the user's file sink
    // must go now, not at some later rebuild.
    if (wasOn) _SetupLogging();
    _CollectAdditionalLogs();
    if (const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()) logger->flush();
}

void ControllerImplAgent::_GetSavedStateInner() {
    Expected<std::uint64_t> saved = _ReadSavedState();
    if (!saved) {
        QUOR_LOG_ERROR("Error getting saved state: %s", saved.error().message.c_str());
        return;
    }
    usedSeconds = saved.value();
    remainingSeconds = usedSeconds < totalSeconds ? totalSeconds - usedSeconds : 0;
}

Expected<std::uint64_t> ControllerImplAgent::_ReadSavedState() const {
    std::FILE* file = fs::open_file(fs::path(config.GetStateFilePath()), "rb");
    if (file == nullptr) return utils::Error("Could not open user logs.", 0);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return utils::Error("Could not read user logs.", 0);

    // Not JSON at all: the parser's exception goes to the caller.
    const nlohmann::json document = nlohmann::json::parse(text);
    if (!document.is_object() || !document.contains("elapsedTime")) {
        return utils::Error("Could not find elapsed time in user logs.", 0);
    }
    const nlohmann::json& elapsed = document.at("elapsedTime");
    if (!elapsed.is_number()) return utils::Error("Elapsed time in user logs is not a number.", 0);
    return wholeSeconds(elapsed);
}

void ControllerImplAgent::_SaveState() {
    // Less than one save period is left: the countdown sees the period out.
    if (remainingSeconds < savePeriodSeconds) _StopSaveStateTimer();

    const std::uint64_t counted = userLogTimer ? userLogTimer->elapsedSeconds() : 0;
    usedSeconds = saturatingAdd(usedSeconds, counted);
    if (counted < remainingSeconds) {
        remainingSeconds -= counted;
        _StopUserLogTimer();
        _StartUserLogTimer(remainingSeconds);
    } else {
        remainingSeconds = 0;
    }
    QUOR_LOG_INFO("User logs enabled for %llu seconds; %llu seconds left; total duration is %llu seconds",
                  static_cast<unsigned long long>(usedSeconds), static_cast<unsigned long long>(remainingSeconds),
                  static_cast<unsigned long long>(totalSeconds));

    try {
        const std::string text = nlohmann::json{{"elapsedTime", usedSeconds}}.dump(2);
        const std::string& path = config.GetStateFilePath();
        if (path.empty()) {
            QUOR_LOG_ERROR("User logs path is empty.");
            return;
        }
        const fs::path file(path);
        const fs::path folder = fs::parent_path(file);
        if (fs::exists(folder) || fs::create_directories(folder)) {
            fs::write_file(file, text);
        } else {
            QUOR_LOG_ERROR("User logs path not available.");
        }
    } catch (const fs::filesystem_error& error) {
        QUOR_LOG_ERROR("Error creating log directory: %s", error.what());
    } catch (const std::exception& error) {
        QUOR_LOG_ERROR("Failed to save state. Error: '%s'", error.what());
    }
}

void ControllerImplAgent::_ActivateUserLogging() {
    ControllerImpl::_ActivateUserLogging();
    _StartUserLogTimer(remainingSeconds);
    // Started anew: the first save comes one full save period from now.
    _StopSaveStateTimer();
    _StartSaveStateTimer();
}

void ControllerImplAgent::_OnSaveStateTimer(const impl::TimerRun& run) {
    utils::threading::WriterLockGuard lock(*this);
    // Stopped or restarted while this tick waited for the lock.
    if (run.Stopped()) return;
    _SaveState();
}

void ControllerImplAgent::_CollectAdditionalLogs() {
    const std::string& logFile = config.GetLogFilePath();
    if (logFile.empty()) return;
    const fs::path folder = fs::parent_path(fs::path(logFile));
    if (folder.empty()) return;
    if (!usableLogFolder(folder)) {
        QUOR_LOG_ERROR("Log folder is not usable, logs not gathered: %s", folder.string().c_str());
        return;
    }
    for (const std::string& text : config.GetAdditionalLogPaths()) {
        const fs::path item(text);
        if (item.empty()) continue;
        // One log that cannot be reached does not keep the others back.
        try {
            if (fs::is_regular_file(item)) {
                LoggingHelper::CopyFileTo(item, folder / fs::filename(item));
            } else if (fs::is_directory(item)) {
                LoggingHelper::CopyFilesTo(item, folder);
            }
        } catch (const std::exception& error) {
            QUOR_LOG_ERROR("Failed to gather logs from '%s'. Error: '%s'", text.c_str(), error.what());
        }
    }
}

void ControllerImplAgent::_StartUserLogTimer(std::uint64_t seconds) {
    if (closing) return;
    if (!userLogTimer) {
        auto run = std::make_shared<impl::TimerRun>(gate);
        // The callable is held by the timer itself, not reached through this
        // object, which the callable may release.
        auto callback = [run, callable = onUserLoggingPeriodEnd] {
            runTick(*run, [&] {
                if (!callable) return;
                try {
                    callable();
                } catch (const std::exception& error) {
                    QUOR_LOG_ERROR("User logging period end failed. Error: '%s'", error.what());
                } catch (...) {
                    QUOR_LOG_ERROR("User logging period end failed.");
                }
            });
        };
        userLogTimer = std::make_shared<utils::timer::Countdown>(std::move(callback), "UserLogTimer");
        userLogRun = std::move(run);
    }
    // Ignored while the countdown runs.
    userLogTimer->start(seconds);
}

void ControllerImplAgent::_StopUserLogTimer() {
    if (!userLogRun) return;
    std::shared_ptr<void> timer = userLogRun->Stop(std::move(userLogTimer));
    userLogTimer.reset();
    userLogRun.reset();
    timer.reset();  // no tick in progress: its thread ends at once
}

void ControllerImplAgent::_StartSaveStateTimer() {
    if (closing) return;
    auto run = std::make_shared<impl::TimerRun>(gate);
    auto callback = [this, run] {
        runTick(*run, [&] {
            try {
                _OnSaveStateTimer(*run);
            } catch (const std::exception& error) {
                QUOR_LOG_ERROR("Failed to save state. Error: '%s'", error.what());
            }
        });
    };
    saveStateRun = run;
    saveStateTimer = std::make_shared<utils::timer::Periodic>(secondsToInterval(savePeriodSeconds),
                                                              std::move(callback), "SaveStateTimer", true);
}

void ControllerImplAgent::_StopSaveStateTimer() {
    if (!saveStateRun) return;
    std::shared_ptr<void> timer = saveStateRun->Stop(std::move(saveStateTimer));
    saveStateTimer.reset();
    saveStateRun.reset();
    timer.reset();  // no tick in progress: its thread ends at once
}

}  // namespace quor::logging
