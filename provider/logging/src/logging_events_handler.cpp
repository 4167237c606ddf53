#include "quor/logging/logging_events_handler.h"

#include <array>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "quor/logging/controller.h"
#include "quor/logging/suite_names.h"
#include "quor/platform/named_event.h"
#include "utils/log.h"
#include "utils/string.h"

// The handler writes a line only while the logging controller exists: the
// controller owns the logging library's set-up, and without it the line has
// nowhere to go.
#define QUOR_HANDLER_LOG(level, ...)                                        \
    do {                                                                    \
        if (::quor::logging::Controller::instance()) level(__VA_ARGS__);    \
    } while (false)

namespace quor::logging {

namespace {

using quor::platform::Event;
using quor::platform::ResetMode;
using quor::platform::WaitResult;
using quor::platform::WaitStatus;
using EventPtr = std::shared_ptr<Event>;

// How long the worker pauses after a wait that failed, or a request that threw
// unexpectedly, before it waits again, so that a lasting failure is not
// retried in a tight loop.
constexpr std::chrono::milliseconds kRetryPause{1000};

// The order of the wait: when several are signalled, the first one wins.
enum Slot : std::size_t { kStop, kEnable, kDisable, kSaveLogs, kSlots };

}  // namespace

class LoggingEventsHandler::impl : public utils::threading::RWLock {
public:
    explicit impl(const std::string& ownerName) : ownerName(utils::string::utf8ToWide(ownerName)) {
        std::error_code error;
        stopEvent = EventPtr(Event::CreateUnnamed(ResetMode::Manual, false, error));
    }

    ~impl() {
        utils::threading::WriterLockGuard lock(threadLock);
        if (worker.joinable()) {
            stopEvent->Set();
            worker.join();
        }
        utils::threading::WriterLockGuard handles(*this);
        stopEvent.reset();
        enableEvent.reset();
        disableEvent.reset();
        saveLogsEvent.reset();
    }

    // Without its stop event the worker could never be ended.
    bool CanStop() const {
        utils::threading::ReaderLockGuard lock(*this);
        return stopEvent != nullptr;
    }

    bool CreateEvents() {
        utils::threading::WriterLockGuard lock(*this);
        // Machine-wide and open to every account: the agent and other
        // processes of the suite may run as other users. An event another
        // process created first is opened and shared.
        const std::string prefix = "Global\\" + utils::string::wideToUtf8(ownerName);
        if (!(enableEvent = createEvent(prefix + "_enable_logging"))) {
            QUOR_HANDLER_LOG(QUOR_LOG_ERROR, "Failed to create enable logging event...");
            return false;
        }
        if (!(disableEvent = createEvent(prefix + "_disable_logging"))) {
            QUOR_HANDLER_LOG(QUOR_LOG_ERROR, "Failed to create disable logging event...");
            return false;
        }
        if (!(saveLogsEvent = createEvent(prefix + "_save_logs"))) {
            QUOR_HANDLER_LOG(QUOR_LOG_ERROR, "Failed to create save logs event...");
            return false;
        }
        return true;
    }

    // Starts the worker unless it runs. Throws std::system_error when the
    // thread cannot be created.
    void StartWorker() {
        utils::threading::WriterLockGuard lock(threadLock);
        if (worker.joinable()) return;
        worker = std::thread([this] { OnWorkerThread(); });
    }

    void OnWorkerThread() {
        QUOR_HANDLER_LOG(QUOR_LOG_INFO, "Entering OnWorkerThread function...");
        for (;;) {
            // Nothing may leave this thread: an exception here would end the
            // whole process. An unexpected one is reported and the worker
            // goes on after a pause.
            try {
                if (!WaitAndHandle()) return;
            } catch (const std::exception& error) {
                QUOR_HANDLER_LOG(QUOR_LOG_ERROR, "Control function: the request failed: %s", error.what());
                if (Pause()) return;
            } catch (...) {
                QUOR_HANDLER_LOG(QUOR_LOG_ERROR, "Control function: the request failed.");
                if (Pause()) return;
            }
        }
    }

private:
    static EventPtr createEvent(const std::string& name) {
        bool alreadyExisted = false;
        std::error_code error;
        return EventPtr(Event::CreateOrOpen(name, ResetMode::Automatic, false, alreadyExisted, error));
    }

    // Waits for one event and handles it; false when the worker is to end.
    bool WaitAndHandle() {
        // The references keep the events alive during the wait even if
        // Initialize replaces the handles meanwhile.
        std::array<EventPtr, kSlots> events;
        {
            utils::threading::ReaderLockGuard lock(*this);
            events = {stopEvent, enableEvent, disableEvent, saveLogsEvent};
        }
        std::array<Event*, kSlots> handles{};
        for (std::size_t i = 0; i < kSlots; ++i) handles[i] = events[i].get();

        const WaitResult result = quor::platform::WaitAny(handles, quor::platform::kWaitForever);
        if (result.status != WaitStatus::Signalled) {
            QUOR_HANDLER_LOG(QUOR_LOG_ERROR, "Control function: WaitForMultipleObjects(): Unhandled return value: 0x%08x",
                             static_cast<unsigned>(result.error.value()));
            return !Pause();
        }
        switch (result.index) {
            case kStop:
                QUOR_HANDLER_LOG(QUOR_LOG_INFO, "Control function sees stop event...");
                return false;
            case kEnable:
                // The copy keeps the controller alive until the call returns.
                if (const std::shared_ptr<Controller> controller = Controller::instance()) {
                    QUOR_LOG_INFO("Control function sees enable logging event...");
                    Guarded([&] { controller->EnableUserLogging(); });
                }
                return true;
            case kDisable:
                if (const std::shared_ptr<Controller> controller = Controller::instance()) {
                    QUOR_LOG_INFO("Control function sees disable logging event...");
                    Guarded([&] { controller->DisableUserLogging(); });
                }
                return true;
            case kSaveLogs:
                if (const std::shared_ptr<Controller> controller = Controller::instance()) {
                    QUOR_LOG_INFO("Control function sees save logs event...");
                    utils::threading::ReaderLockGuard lock(*this);
                    // Success and failure are reported by the controller.
                    Guarded([&] {
                        controller->SaveUserLogs(quor::system_tray::shared::getLogArchivePath(),
                                                 quor::system_tray::shared::getLogFolderPaths());
                    });
                }
                return true;
            default:
                return true;
        }
    }

    // Runs one controller call; what it throws is reported (the controller
    // is still there, the caller holds it) and the worker goes on waiting.
    template <class Call>
    static void Guarded(Call&& call) {
        try {
            call();
        } catch (const std::exception& error) {
            QUOR_LOG_ERROR("Control function: the request failed: %s", error.what());
        } catch (...) {
            QUOR_LOG_ERROR("Control function: the request failed.");
        }
    }

    // Waits for the pause; true when the stop event came meanwhile.
    bool Pause() {
        EventPtr stop;
        {
            utils::threading::ReaderLockGuard lock(*this);
            stop = stopEvent;
        }
        if (!stop) return true;
        if (stop->Wait(kRetryPause).status != WaitStatus::Signalled) return false;
        QUOR_HANDLER_LOG(QUOR_LOG_INFO, "Control function sees stop event...");
        return true;
    }

    const std::wstring ownerName;
    std::thread worker;
    utils::threading::RWLock threadLock;  // guards starting and stopping the worker
    // Guarded by the object's own lock.
    EventPtr stopEvent;
    EventPtr enableEvent;
    EventPtr disableEvent;
    EventPtr saveLogsEvent;
};

LoggingEventsHandler::LoggingEventsHandler(const std::string& ownerName) : _impl(std::make_unique<impl>(ownerName)) {}

LoggingEventsHandler::~LoggingEventsHandler() = default;

void LoggingEventsHandler::Initialize() {
    utils::threading::WriterLockGuard lock(*this);
    if (!_impl->CanStop() || !_impl->CreateEvents()) {
        QUOR_HANDLER_LOG(QUOR_LOG_ERROR, "Failed to initialize logging_events_handler.");
        return;
    }
    _impl->StartWorker();
}

}  // namespace quor::logging
