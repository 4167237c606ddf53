/*
 * Configures the process's spdlog loggers from the config's mode bits and two runtime switches,
 * user logging and in-memory logging, and saves or removes the resulting logs. Each switch takes
 * the object's writer lock, flips its flag and calls _SetupLogging. That call builds a new main
 * logger, reattaches sinks to the companion loggers, carries the ring buffer's history over and
 * publishes the result as spdlog's default. Queries and saves take the reader lock instead.
 * fileSink tracks the rotating file sink in use, so that removal can spare the file being written.
 * Destruction shuts spdlog down.
 */
#include "quor/logging/controller_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "quor/filesystem/directory_iterator.h"
#include "quor/filesystem/filesystem_error.h"
#include "quor/filesystem/operations.h"
#include "quor/logging/debugger_sink.h"
#include "quor/logging/filtered_log_sink.h"
#include "quor/logging/logging_helper.h"
#include "quor/logging/rotating_file_sink.h"
#include "utils/log.h"

namespace quor::logging {

namespace fs = quor::filesystem;

namespace {

using RingBufferSink = spdlog::sinks::ringbuffer_sink_mt;

// 1 warning, 2 error, anything else info.
spdlog::level::level_enum levelFromSetting(int value) {
    switch (value) {
        case 1: return spdlog::level::warn;
        case 2: return spdlog::level::err;
        default: return spdlog::level::info;
    }
}

std::unique_ptr<spdlog::formatter> makeFormatter(const std::string& pattern) {
    // Every formatter built here stamps local time and ends each line with CR LF.
    return std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, "\r\n");
}

// Returns the first ring buffer sink attached to the logger, or null when it has none.
std::shared_ptr<RingBufferSink> findRingBuffer(const spdlog::logger& logger) {
    for (const auto& sink : logger.sinks()) {
        if (auto ring = std::dynamic_pointer_cast<RingBufferSink>(sink)) return ring;
    }
    return nullptr;
}

// Turns an errno value into readable text for the error messages below.
std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// The temporary folder is shared with other users, so the log folder must be
// a real folder (not a link) owned by this process's user and closed to
// everybody else. Creates it with mode 0700 when missing and takes group and
// other permissions away from an existing one of ours.
bool prepareLogFolder(const fs::path& folder) {
    const std::string native = folder.string();
    if (native.empty()) return false;
    std::error_code ignored;
    // Errors are ignored here because a missing parent makes the mkdir below fail, and that
    // failure is what gets reported.
    fs::create_directories(fs::parent_path(folder), ignored);
    // EEXIST is accepted because an existing entry is checked below through its own descriptor,
    // whoever created it.
    if (::mkdir(native.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
    // Opened without following a link and checked on the opened folder itself,
    // so nothing can be swapped in between.
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The entry counts as usable only if it is a folder owned by the effective user id.
    bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    // An existing folder with mode 0755 has group and other bits 0055, so it is narrowed to 0700.
    // A failing fchmod makes the folder unusable.
    if (usable && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) usable = ::fchmod(fd, S_IRWXU) == 0;
    ::close(fd);
    return usable;
}

// lstat compares device and inode without following links, so a link that points at the current
// log file does not match it and is still removed.
bool isSameFile(const fs::path& item, const std::pair<dev_t, ino_t>& id) {
    struct stat info {};
    return ::lstat(item.string().c_str(), &info) == 0 && info.st_dev == id.first && info.st_ino == id.second;
}

}  // namespace

// Nothing is configured until Initialize is called.
ControllerImpl::ControllerImpl(const Config& config, int consoleLevel) : config(config), consoleLevel(consoleLevel) {}

ControllerImpl::~ControllerImpl() { _ShutdownLibrary(); }

void ControllerImpl::Initialize() {
    utils::threading::WriterLockGuard lock(*this);
    // User logging counts as on whenever a state file exists at the configured path. Failures
    // while reading its content are only logged.
    userLoggingEnabled = _GetSavedState();
    inMemoryLoggingEnabled = false;
    _SetupLogging();
    // When configuration already enables logging, the levels are left as _SetupLogging set them.
    // Otherwise a restored user session raises every registered logger to trace.
    if (!HasModeBit(Mode::LoggingEnabled) && userLoggingEnabled) _ActivateUserLogging();
}

void ControllerImpl::EnableUserLogging() {
    utils::threading::WriterLockGuard lock(*this);
    // The rebuild and the state save happen only on the off-to-on transition.
    if (!userLoggingEnabled) {
        userLoggingEnabled = true;
        _SetupLogging();
        _SaveState();
    }
    // Runs on every call, even when user logging was already on, so each call reapplies the
    // activation, including any override of _ActivateUserLogging.
    if (!HasModeBit(Mode::LoggingEnabled)) {
        _ActivateUserLogging();
        QUOR_LOG_INFO("Logging enabled by user");
    }
}

void ControllerImpl::DisableUserLogging() {
    utils::threading::WriterLockGuard lock(*this);
    if (!userLoggingEnabled) return;
    userLoggingEnabled = false;
    // Written through the old sinks, so the line ends the user's log file.
    if (!HasModeBit(Mode::LoggingEnabled)) QUOR_LOG_INFO("Logging disabled by user");
    // Rebuilt in every mode: the file sink that user logging added must go
    // now, not at some later rebuild.
    _SetupLogging();
}

void ControllerImpl::EnableInMemoryLogging() {
    utils::threading::WriterLockGuard lock(*this);
    if (inMemoryLoggingEnabled) return;
    QUOR_LOG_INFO("In-memory logging has been turned on");
    inMemoryLoggingEnabled = true;
    _SetupLogging();
}

void ControllerImpl::DisableInMemoryLogging() {
    utils::threading::WriterLockGuard lock(*this);
    if (!inMemoryLoggingEnabled) return;
    inMemoryLoggingEnabled = false;
    // The flag is cleared either way, but the ring stays because _SetupLogging also checks this
    // mode bit, so no rebuild is needed.
    if (HasModeBit(Mode::InMemoryAlwaysOn)) {
        QUOR_LOG_INFO("In-memory logging remains on due to configuration setting");
        return;
    }
    QUOR_LOG_INFO("In-memory logging has been turned off");
    _SetupLogging();
}

bool ControllerImpl::IsUserLoggingEnabled() const {
    utils::threading::ReaderLockGuard lock(*this);
    return userLoggingEnabled;
}

bool ControllerImpl::IsInMemoryLoggingEnabled() const {
    utils::threading::ReaderLockGuard lock(*this);
    return inMemoryLoggingEnabled || HasModeBit(Mode::InMemoryAlwaysOn);
}

bool ControllerImpl::IsLoggingEnabled() const {
    utils::threading::ReaderLockGuard lock(*this);
    return HasModeBit(Mode::LoggingEnabled);
}

std::vector<fs::path> ControllerImpl::GetLogDirectories() const {
    utils::threading::ReaderLockGuard lock(*this);
    return LogDirectories();
}

// This helper takes no lock; its callers hold one. For a log file path /tmp/x/a.log it returns
// {/tmp/x}. An empty name or a path without a parent gives no folders.
std::vector<fs::path> ControllerImpl::LogDirectories() const {
    if (config.GetName().empty()) return {};
    const fs::path folder = fs::parent_path(fs::path(config.GetLogFilePath()));
    if (folder.empty()) return {};
    return {folder};
}

bool ControllerImpl::SaveInMemoryLogs(const std::string& filePath) {
    utils::threading::ReaderLockGuard lock(*this);
    if (!inMemoryLoggingEnabled && !HasModeBit(Mode::InMemoryAlwaysOn)) {
        QUOR_LOG_ERROR("Controller::SaveInMemoryLogs(): failed to save logs - in-memory logging is not enabled");
        return false;
    }
    if (filePath.empty()) {
        QUOR_LOG_ERROR("Controller::SaveInMemoryLogs(): failed to save logs - empty file path provided");
        return false;
    }
    const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger();
    if (!logger) return false;
    // The ring is taken from the current default logger, the one _SetupLogging last published.
    const std::shared_ptr<RingBufferSink> ring = findRingBuffer(*logger);
    if (!ring) {
        QUOR_LOG_ERROR("Controller::SaveInMemoryLogs(): In-memory logging is enabled but no ringbuffer sink found");
        return false;
    }

    // Created exclusively: whatever stands at the path (a file, a folder, a
    // link) is left as it is.
    std::FILE* file = fs::open_file(fs::path(filePath), "wbx");
    if (file == nullptr) {
        const int error = errno;
        // errno is read before any logging call can change it.
        if (error == EEXIST) {
            QUOR_LOG_ERROR("Controller::SaveInMemoryLogs(): file already exists at '%s'", filePath.c_str());
        } else {
            QUOR_LOG_ERROR("Controller::SaveInMemoryLogs(): failed to save logs to '%s'. Error: '%s'",
                           filePath.c_str(), errorText(error).c_str());
        }
        return false;
    }
    // Each formatted line is written as it is, with no separator added.
    for (const std::string& line : ring->last_formatted()) {
        const std::size_t written = std::fwrite(line.data(), 1, line.size(), file);
        if (written != line.size()) {
            const int error = errno;
            QUOR_LOG_ERROR(
                "Controller::SaveInMemoryLogs(): failed to write log entry. Expected %zu bytes, wrote %zu. Error: '%s'",
                line.size(), written, errorText(error).c_str());
            std::fclose(file);
            return false;
        }
    }
    // Buffered lines reach the disk only here; losing them is a failure too.
    if (std::fclose(file) != 0) {
        const int error = errno;
        QUOR_LOG_ERROR("Controller::SaveInMemoryLogs(): failed to save logs to '%s'. Error: '%s'", filePath.c_str(),
                       errorText(error).c_str());
        return false;
    }
    return true;
}

bool ControllerImpl::SaveUserLogs(const std::string& archivePath, const std::vector<std::string>& extraPaths) {
    utils::threading::ReaderLockGuard lock(*this);
    // Saving is refused while user logging is still on, and also when no archive path is given.
    if (userLoggingEnabled || archivePath.empty()) return false;
    try {
        std::vector<std::string> paths;
        for (const fs::path& folder : LogDirectories()) paths.push_back(folder.string());
        paths.insert(paths.end(), extraPaths.begin(), extraPaths.end());
        const bool result = LoggingHelper::ArchiveLogs(paths, archivePath);
        // Logs are removed only after a successful archive, unless KeepLogsAfterSave is set. The
        // reader lock is already held, so the variant that does not lock is used.
        if (result && !HasModeBit(Mode::KeepLogsAfterSave)) _RemoveLogsLocked(extraPaths);
        return result;
    } catch (const std::exception& error) {
        QUOR_LOG_ERROR("Controller::SaveUserLogs(): failed to save logs. Error: '%s'", error.what());
        return false;
    }
}

bool ControllerImpl::_GetSavedState() {
    try {
        const fs::path state(config.GetStateFilePath());
        if (!state.empty() && fs::exists(state)) {
            _GetSavedStateInner();
            return true;
        }
        return false;
    } catch (const std::exception& error) {
        QUOR_LOG_ERROR("Error message: '%s'", error.what());
        return false;
    }
}

// Does nothing here. ControllerImplAgent overrides it to read the elapsed time.
void ControllerImpl::_GetSavedStateInner() {}

void ControllerImpl::_SaveState() {}

// spdlog::apply_all reaches every logger in spdlog's registry, the companions included.
void ControllerImpl::_ActivateUserLogging() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->set_level(spdlog::level::trace); });
}

void ControllerImpl::_ShutdownLogging() { _ShutdownLibrary(); }

void ControllerImpl::_RemoveLogs(const std::vector<std::string>& extraPaths) {
    utils::threading::ReaderLockGuard lock(*this);
    _RemoveLogsLocked(extraPaths);
}

void ControllerImpl::_RemoveLogsLocked(const std::vector<std::string>& extraPaths) {
    // The file this process is writing is kept: removing it would send every
    // later line into a file nobody can reach any more.
    const std::optional<std::pair<dev_t, ino_t>> ownFile = fileSink ? fileSink->CurrentFileId() : std::nullopt;

    std::vector<std::string> paths;
    for (const fs::path& folder : LogDirectories()) paths.push_back(folder.string());
    paths.insert(paths.end(), extraPaths.begin(), extraPaths.end());

    for (const std::string& text : paths) {
        const fs::path item(text);
        if (item.empty()) continue;
        // A link given as a top-level path is removed itself and never followed into.
        if (fs::is_symlink(item) || fs::is_reparse_point(item)) {
            LoggingHelper::RemoveFSItem(text);
            continue;
        }
        // Only folders were archived; anything else is left alone.
        if (!fs::exists(item) || !fs::is_directory(item)) continue;
        // Only the entries directly inside each folder are visited and removed.
        for (fs::directory_iterator it(item), end; it != end; ++it) {
            const fs::path entry = (*it).path();
            if (ownFile && isSameFile(entry, *ownFile)) continue;
            LoggingHelper::RemoveFSItem(entry.string());
        }
    }
}

void ControllerImpl::_SetupLogging() {
    // A new main logger is built on every rebuild. The previous one stays spdlog's default until
    // it is replaced below.
    auto logger = std::make_shared<spdlog::logger>(kMainLoggerName);

    std::vector<std::shared_ptr<spdlog::logger>> companions;
    for (const char* name : kCompanionLoggerNames) {
        std::shared_ptr<spdlog::logger> companion = spdlog::get(name);
        if (!companion) {
            try {
                companion = spdlog::stdout_color_mt(name, spdlog::color_mode::automatic);
            } catch (const spdlog::spdlog_ex&) {
                // Another thread registered the name since it was looked up:
                // that logger is the one to use.
                companion = spdlog::get(name);
                if (!companion) throw;
            }
        }
        // A companion is looked up by name and reused, so its sinks are cleared here to keep sinks
        // from earlier rebuilds from piling up.
        companion->sinks().clear();
        companions.push_back(std::move(companion));
    }

    const bool loggingEnabled = HasModeBit(Mode::LoggingEnabled);
    // Cleared first, so fileSink stays null whenever no file sink is created below.
    fileSink.reset();
    // A file is written when user logging is on, or when configuration enables logging to file.
    if (userLoggingEnabled || (loggingEnabled && HasModeBit(Mode::LoggingToFile))) {
        _CreateLogFileSinks(*logger, companions);
    }

    if ((userLoggingEnabled || loggingEnabled) && HasModeBit(Mode::LoggingToConsole)) {
        auto errorConsole = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
        // When logging is not enabled by configuration, consoleLevel decides the level: a
        // controller built with 2 gets err, and one built with 1 gets warn.
        errorConsole->set_level(loggingEnabled ? spdlog::level::debug : levelFromSetting(consoleLevel));
        auto debugger = std::make_shared<DebuggerSink>();
        debugger->set_level(spdlog::level::debug);
        logger->sinks().push_back(errorConsole);
        logger->sinks().push_back(debugger);

        // The companion loggers get standard output at warning level and share the debugger sink
        // with the main logger.
        auto outputConsole = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
        outputConsole->set_level(spdlog::level::warn);
        for (const auto& companion : companions) {
            companion->sinks().push_back(outputConsole);
            companion->sinks().push_back(debugger);
        }
    }

    std::shared_ptr<RingBufferSink> ring;
    if (inMemoryLoggingEnabled || HasModeBit(Mode::InMemoryAlwaysOn)) {
        ring = std::make_shared<RingBufferSink>(static_cast<std::size_t>(config.GetRingBufferCapacity()));
        ring->set_level(spdlog::level::debug);
        logger->sinks().push_back(ring);
    }

    if (HasModeBit(Mode::ForceFlush)) {
        spdlog::flush_every(std::chrono::seconds(1));
        logger->flush_on(spdlog::level::err);
    }
    // A configured flush level replaces the error level set just above. For example, a value of 1
    // makes the logger flush on warnings.
    if (const std::optional<int> flushLevel = config.GetFlushLevel()) logger->flush_on(levelFromSetting(*flushLevel));

    const std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
    // The in-memory history survives every rebuild. It goes into the new ring
    // before the new logger is published, so lines that other threads log
    // through the new logger come after the history and never push it out.
    if (previous && ring) {
        if (const std::shared_ptr<RingBufferSink> previousRing = findRingBuffer(*previous)) {
            // Raw messages are logged again through the new ring, so the new ring formats them
            // with its own formatter.
            for (const auto& message : previousRing->last_raw()) ring->log(message);
        }
    }
    spdlog::set_default_logger(logger);
    // The old logger is flushed so that lines buffered in its sinks are written before those sinks
    // are released.
    if (previous) previous->flush();

    // spdlog applies this formatter to the sinks of its registered loggers, including the console
    // and ring sinks created above without one.
    spdlog::set_formatter(makeFormatter(config.GetPattern()));
    // With no sinks and logging not enabled by configuration, every level is switched off. For
    // example, when all modes are off and user logging is off, the main logger has no sinks and
    // logging is off.
    spdlog::set_level(!logger->sinks().empty() || loggingEnabled ? spdlog::level::trace : spdlog::level::off);

    // Logged through the logger just published, so it is the first line to reach the new sinks.
    QUOR_LOG_INFO("Logging to: %s", config.GetLogFilePath().c_str());
}

void ControllerImpl::_CreateLogFileSinks(spdlog::logger& mainLogger,
                                         const std::vector<std::shared_ptr<spdlog::logger>>& companions) {
    const std::string& text = config.GetLogFilePath();
    // No temporary folder was found for the default path: no log file.
    if (text.empty()) return;
    const fs::path file(text);
    const fs::path folder = fs::parent_path(file);

    try {
        // A link planted where the log folder or file belongs is removed
        // before anything is opened through it.
        if (fs::is_reparse_point(folder)) LoggingHelper::RemoveFSItem(folder.string());
        // A folder that cannot be created or fails the owner and permission checks leaves the
        // controller without a file sink and without failing.
        if (!prepareLogFolder(folder)) {
            QUOR_LOG_ERROR("Error creating log directory: %s", folder.string().c_str());
            return;
        }
        if (fs::is_reparse_point(file)) LoggingHelper::RemoveFSItem(text);
    } catch (const fs::filesystem_error& error) {
        QUOR_LOG_ERROR("Error creating log directory: %s", error.what());
        return;
    }

    std::shared_ptr<spdlog::sinks::sink> sink;
    try {
        // The final false argument is passed through unchanged to RotatingFileSink.
        auto rotating = std::make_shared<RotatingFileSink>(text, kLogFileMaxSize, kLogFileMaxRotatedFiles, false);
        rotating->set_formatter(makeFormatter(config.GetPattern()));
        sink = rotating;
        // Filters wrap the rotating sink, but fileSink still points at the rotating sink itself,
        // so its current file can still be identified.
        if (!config.GetLogFilters().empty()) {
            sink = std::make_shared<FilteredLogSink>(rotating, config.GetLogFilters(), config.GetPattern());
        }
        fileSink = std::move(rotating);
    } catch (const spdlog::spdlog_ex& error) {
        QUOR_LOG_ERROR("Error creating file sink: %s", error.what());
        return;
    }
    // The same sink object is shared by the main logger and every companion logger, so they all
    // write to one file.
    mainLogger.sinks().push_back(sink);
    for (const auto& companion : companions) companion->sinks().push_back(sink);
}

void ControllerImpl::_ShutdownLibrary() {
    try {
        // Levels are switched off before the flush and shutdown, so lines logged at the same time
        // are dropped rather than written mid-shutdown.
        spdlog::set_level(spdlog::level::off);
        if (const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()) logger->flush();
        spdlog::shutdown();
    } catch (...) {
    }
    // Released last, once spdlog no longer holds the sink through a logger.
    fileSink.reset();
}

}  // namespace quor::logging
