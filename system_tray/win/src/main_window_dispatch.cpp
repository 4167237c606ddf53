// What the agent sends: the dispatch by verb and route and its handlers. The
// handlers run on the pipe's io thread; whatever changes the window, its
// views or the configuration is copied into a job for the UI thread.

#include <malloc.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "quor/common_protocol/payload.h"
#include "quor/common_protocol/route_names.h"
#include "quor/logging/controller.h"
#include "quor/protocol/logging.pb.h"
#include "quor/system_tray/configuration.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/shared/launchers.h"
#include "quor/system_tray/tray_icon.h"
#include "utils/log.h"
#include "utils/string.h"

namespace quor::system_tray {

namespace {

namespace routes = protocol::routes;
using protocol::Message;
using protocol::system_tray::Control;
using protocol::system_tray::Notification;
using protocol::system_tray::Status;
using protocol::system_tray::SystemTray;
using protocol::system_tray::SystemTray_Updates;

configuration* config() { return util::singleton<configuration>::instance(); }

// Unpacks the envelope's payload as a `T`. A payload of another type, or
// bytes that do not parse, is logged (the agent is not trusted to send what
// the route promises) and gives false.
template <class T>
bool unpack(const Message& message, T& out) {
    if (protocol::unpackPayload(message.payload(), out)) return true;
    QUOR_LOG_WARN("Dropped a message on %s: its payload is not a %s (it is '%s')", message.path().c_str(),
                  T::descriptor()->full_name().c_str(), message.payload().type_url().c_str());
    return false;
}

}  // namespace

// What applying one description has got to; a big one is applied over
// several jobs.
struct MainWindow::DescriptionWork {
    enum class Stage { Start, LetGo, Trim, Devices, Finish, LetGoRest, Done };

    // The description, until its devices have been taken; `owner` keeps it
    // while it is read.
    const SystemTray* tray = nullptr;
    std::shared_ptr<const SystemTray> owner;
    Stage stage = Stage::Start;
    // The ids the description can name; what else sits nowhere goes before
    // it is built.
    std::unordered_set<std::string> keep;
    std::size_t nextDevice = 0;
    // What the description no longer names, let go a few at a time.
    std::deque<std::shared_ptr<xui::Object>> released;
    std::size_t elements = 0;
    std::size_t views = 0;
    bool trimmed = false;
};

void MainWindow::dispatchMessage(const Message& message) {
    std::shared_lock lock(dispatchMutex_);
    if (!dispatchOpen_) return;
    try {
        const std::string& path = message.path();
        switch (message.verb()) {
            case Message::BROADCAST:
                if (path == routes::kSystemTrayList) {
                    onComponentsList(message);
                } else if (path == routes::kSystemTrayListPartial) {
                    onPartialUpdateList(message);
                } else if (path == routes::kSystemTrayNotification) {
                    onNotification(message);
                } else if (path == routes::kUpdatesFrontendRestartIncoming) {
                    onFrontendRestart();
                } else if (path == routes::kLoggingSystemTrayChanged) {
                    onLoggingTriggerChange(message);
                }
                break;
            case Message::GET:
                if (path == routes::kSystemTrayList) {
                    onComponentsList(message);
                } else if (path == routes::kLoggingSystemTrayStatus) {
                    onLoggingTriggerChange(message);
                }
                break;
            default:
                // The other verbs carry nothing for the tray.
                break;
        }
    } catch (const std::exception& e) {
        QUOR_LOG_ERROR("An exception has occurred while handling %s: %s", message.path().c_str(), e.what());
    }
}

void MainWindow::onComponentsList(const Message& message) {
    auto tray = std::make_shared<SystemTray>();
    if (!unpack(message, *tray)) return;
    QUOR_LOG_INFO("Received SystemTray protobuf");
    // Applied a slice at a time: a description of many devices never holds
    // the UI thread for long.
    auto work = std::make_shared<DescriptionWork>();
    work->tray = tray.get();
    work->owner = std::move(tray);
    enqueueAgentJob([work](MainWindow& window) {
        return window.applyComponentsListSlice(*work, std::chrono::steady_clock::now() + kDescriptionSlice);
    });
}

void MainWindow::onPartialUpdateList(const Message& message) {
    auto updates = std::make_shared<SystemTray_Updates>();
    if (!unpack(message, *updates)) return;
    QUOR_LOG_INFO("Received partial SystemTray protobuf");
    enqueueAgentJob([updates = std::shared_ptr<const SystemTray_Updates>(std::move(updates))](MainWindow& window) {
        window.applyPartialUpdate(*updates);
        return true;
    });
}

std::uint32_t MainWindow::notificationTimeout(const Notification& notification) {
    if (!notification.has_timeout()) return 0;
    const auto& t = notification.timeout();
    // Every part is a 32-bit count: the sum fits 64 bits with room to spare,
    // and anything longer than the 32-bit milliseconds a balloon takes is
    // shown for that longest time instead of wrapping round to a short one.
    const std::uint64_t total = std::uint64_t{t.milliseconds()} + std::uint64_t{t.seconds()} * 1000u +
                                std::uint64_t{t.minutes()} * 60000u + std::uint64_t{t.hours()} * 3600000u +
                                std::uint64_t{t.days()} * 86400000u;
    constexpr std::uint64_t kLongest = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(total > kLongest ? kLongest : total);
}

void MainWindow::onNotification(const Message& message) {
    Notification notification;
    if (!unpack(message, notification)) return;
    QUOR_LOG_INFO("Received Notification protobuf");
    std::string title = notification.title();
    if (title.empty()) {
        if (configuration* c = config()) title = c->get_title();
    }
    const std::uint32_t timeout = notificationTimeout(notification);
    if (auto* icon = util::singleton<TrayIcon>::instance()) {
        if (timeout == 0) icon->showNotification("", "", 0);
        icon->showNotification(title, notification.message(), timeout);
    }
}

void MainWindow::onFrontendRestart() {
    QUOR_LOG_INFO("Received incoming frontend restart!");
    requestShutdown(false);
}

void MainWindow::onLoggingTriggerChange(const Message& message) {
    QUOR_LOG_INFO("Received a logging trigger");
    // The reply to the status request may carry another message: nothing to
    // switch then.
    protocol::logging::Trigger trigger;
    if (!protocol::unpackPayload(message.payload(), trigger)) return;
    switch (trigger.action()) {
        case protocol::logging::Trigger::ENABLE:
            if (const auto controller = logging::Controller::instance()) controller->EnableUserLogging();
            break;
        case protocol::logging::Trigger::DISABLE:
            if (const auto controller = logging::Controller::instance()) controller->DisableUserLogging();
            break;
        case protocol::logging::Trigger::SAVE:
        case protocol::logging::Trigger::INVALID:
            break;
        default:
            QUOR_LOG_WARN("Ignored a logging trigger with the unknown action %d", static_cast<int>(trigger.action()));
            break;
    }
}

// ---------------------------------------------------------------------------
// The UI-thread jobs

void MainWindow::enqueueAgentJob(AgentJob job) {
    enqueueUiJob([job = std::move(job)](MainWindow& window) mutable {
        window.agentJobs_.push_back(std::move(job));
        if (!window.agentJobWaiting_) window.runAgentJobs();
    });
}

void MainWindow::runAgentJobs() {
    while (!agentJobs_.empty()) {
        bool done = true;
        try {
            done = agentJobs_.front()(*this);
        } catch (const std::exception& e) {
            QUOR_LOG_ERROR("An exception has occurred while applying what the agent sent: %s", e.what());
        } catch (...) {
            QUOR_LOG_ERROR("An exception has occurred while applying what the agent sent.");
        }
        if (!done) {
            // The loop gets its turn (input, the icon's requests, painting)
            // before the job goes on.
            agentJobWaiting_ = true;
            enqueueUiJob([](MainWindow& window) {
                window.agentJobWaiting_ = false;
                window.runAgentJobs();
            });
            return;
        }
        agentJobs_.pop_front();
    }
}

void MainWindow::applyComponentsList(const SystemTray& tray) {
    DescriptionWork work;
    work.tray = &tray;
    while (!applyComponentsListSlice(work, std::chrono::steady_clock::time_point::max())) {
    }
}

bool MainWindow::applyComponentsListSlice(DescriptionWork& work, std::chrono::steady_clock::time_point deadline) {
    using Stage = DescriptionWork::Stage;
    const auto late = [&] { return std::chrono::steady_clock::now() >= deadline; };
    // Lets go of what was set aside, then of what sits nowhere once it has
    // gone (what sat in it), as `take` finds it; false when out of time.
    const auto letGo = [&](const auto& take) {
        for (;;) {
            while (!work.released.empty()) {
                work.released.pop_front();
                if (late()) return false;
            }
            std::vector<win::ControlManager::Element> taken = take();
            if (taken.empty()) return true;
            work.elements += taken.size();
            for (auto& element : taken) work.released.push_back(std::move(element));
        }
    };
    if (work.stage == Stage::Start) {
        // What the last description showed and this one does not name goes
        // first, before anything of this one is made: the memory it frees
        // then lies in one piece, and goes back to the system cheaply.
        std::set<std::string> gone;
        startComponentsList(*work.tray, gone);
        for (const std::string& id : gone) dropView(work, id);
        const std::unordered_set<std::string> lists = views::listIdsOf(*work.tray);
        dropListViews(work, [&](const std::string& listId) { return lists.count(listId) != 0; });
        work.keep = views::idsOf(*work.tray);
        work.tray = nullptr;
        work.owner.reset();
        work.stage = Stage::LetGo;
    }
    if (work.stage == Stage::LetGo) {
        if (!letGo([&] { return controlManager_.takeDetachedExcept(work.keep); })) return false;
        work.keep = {};
        work.stage = Stage::Trim;
        // The pages freed go back in a slice of their own.
        if (work.elements > 0 || work.views > 0) return false;
    }
    if (work.stage == Stage::Trim) {
        if (work.elements > 0 || work.views > 0) {
            ::malloc_trim(0);
            work.trimmed = true;
        }
        work.stage = Stage::Devices;
        if (work.trimmed) return false;
    }
    while (work.stage == Stage::Devices) {
        if (work.nextDevice == deviceList_.size()) {
            work.stage = Stage::Finish;
            break;
        }
        addDeviceToMainView(deviceList_[work.nextDevice++]);
        if (late()) return false;
    }
    if (work.stage == Stage::Finish) {
        finishMainView();
        viewManager_.updateView(defaultViewId_, mainView_);
        // A list view goes with its list: the description looked its header
        // up (or made it) for every list it names.
        dropListViews(work, [&](const std::string& listId) { return controlManager_.isNamed(listId + "_header"); });
        controlManager_.finishDescription();
        work.stage = Stage::LetGoRest;
    }
    if (work.stage == Stage::LetGoRest) {
        if (!letGo([&] { return controlManager_.takeUnnamedDetached(); })) return false;
        work.stage = Stage::Done;
    }
    if (work.elements > 0 || work.views > 0) {
        QUOR_LOG_INFO("Dropped %zu elements and %zu list views that the description no longer names.", work.elements,
                      work.views);
        // Once per description: what went after it was built goes back to
        // the system in a job of its own.
        if (!work.trimmed) enqueueUiJob([](MainWindow&) { ::malloc_trim(0); });
    }
    return true;
}

void MainWindow::startComponentsList(const SystemTray& tray, std::set<std::string>& gone) {
    reportDroppedUpdates();
    configuration* c = config();
    if (!tray.title().empty()) {
        if (c != nullptr) c->set_title(tray.title());
        Title(utils::string::utf8ToUtf16(tray.title()));
    }
    if (!tray.language().empty() && c != nullptr) c->set_language(tray.language());
    if (c != nullptr) c->set_sentry_opt_in(tray.sentry_opt_in());

    if (zrFeatureEnabled()) {
        const bool running = c != nullptr && c->is_zr_enabled();
        if (running != tray.zr_enabled()) {
            if (tray.zr_enabled()) {
                startZrCompanion(true);
            } else {
                dropZrKeepAlive();
                shared::startZr({"--killall", "--remove_user_storage"});
            }
        }
        if (c != nullptr) {
            c->set_zr_enabled(tray.zr_enabled());
            c->set_zr_tab_visible(tray.zr_tab_visible());
        }
    }

    // The devices of the last list that this one no longer names lose their
    // views.
    for (const auto& device : deviceList_) gone.insert(device.device_id());
    deviceList_.clear();
    deviceList_.reserve(static_cast<std::size_t>(tray.devices_size()));
    for (const auto& device : tray.devices()) {
        deviceList_.push_back(device);
        gone.erase(device.device_id());
    }

    // The last description's names go (they lie all over the memory its
    // elements took), and the old device buttons come off the main view
    // (those of devices this description does not list go with them),
    // before anything is let go.
    controlManager_.beginDescription();
    beginMainView();
}

void MainWindow::dropView(DescriptionWork& work, const std::string& name) {
    // A device that was named like the main view never had a view of its
    // own; removing that name would take the main view away.
    if (name == defaultViewId_) return;
    if (auto view = viewManager_.getView(name)) work.released.push_back(std::move(view));
    viewManager_.removeView(name);
}

void MainWindow::dropListViews(DescriptionWork& work, const std::function<bool(const std::string&)>& named) {
    // A name that a device of the description has is that device's view (a
    // list named like it had no view of its own), and stays.
    std::set<std::string> devices;
    for (const auto& device : deviceList_) devices.insert(device.device_id());
    for (auto it = listEntryCounts_.begin(); it != listEntryCounts_.end();) {
        const std::string& listId = it->first;
        if (named(listId) || listId == defaultViewId_ || devices.count(listId) != 0) {
            ++it;
            continue;
        }
        if (viewManager_.hasView(listId)) {
            dropView(work, listId);
            ++work.views;
        }
        listItemIds_.erase(listId);
        it = listEntryCounts_.erase(it);
    }
}

void MainWindow::reportDroppedUpdates() {
    if (droppedUpdates_ == 0) return;
    QUOR_LOG_WARN(
        "Dropped %zu partial updates that would have made elements for ids the description does not name (at most "
        "%zu such elements are kept).",
        droppedUpdates_, kMaxUnnamedElements);
    droppedUpdates_ = 0;
}

Status MainWindow::miniStatus(const Status& status) {
    Status mini = status;
    mini.set_id(status.id() + "_mini");
    return mini;
}

std::optional<Status> MainWindow::toggleMiniStatus(const Control& control) {
    if (control.control_types_case() != Control::kToggle) return std::nullopt;
    Status mini;
    mini.set_id(control.id() + "_mini");
    mini.mutable_text()->set_text(control.toggle().value() ? control.toggle().on_text() : control.toggle().off_text());
    return mini;
}

void MainWindow::applyPartialUpdate(const SystemTray_Updates& updates) {
    for (const Status& status : updates.statuses()) {
        updateOrCreateStatus(status);
        updateOrCreateStatus(miniStatus(status));
    }
    for (const Control& control : updates.controls()) {
        updateOrCreateControl(control);
        if (const auto mini = toggleMiniStatus(control)) updateOrCreateStatus(*mini);
    }
}

}  // namespace quor::system_tray
