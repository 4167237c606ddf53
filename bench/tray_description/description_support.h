#pragma once

// What both description benchmarks share: the ten-device description of the
// process benchmark as the agent's envelope, a one-slider partial update, a
// stand-in for the pipe's io thread that parses an envelope from its bytes
// and hands it to the window's dispatch, and the private world a main window
// needs (scratch pipes and install folder, configuration and feature flags,
// the program's markup and images).

#include <google/protobuf/text_format.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "quor/common_protocol/message.pb.h"
#include "quor/common_protocol/route_names.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/configuration.h"
#include "quor/system_tray/main_window.h"
#include "quor/util/feature_flags.h"
#include "support/scratch.h"
#include "xui/media.h"

namespace quor::bench::description {

using Clock = std::chrono::steady_clock;

inline double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The description of ten devices with eight controls each.
inline protocol::system_tray::SystemTray tenDevices() {
    std::ifstream in(QUOR_BENCH_DESCRIPTION);
    std::stringstream text;
    text << in.rdbuf();
    protocol::system_tray::SystemTray tray;
    if (!google::protobuf::TextFormat::ParseFromString(text.str(), &tray) || tray.devices_size() != 10) {
        throw std::runtime_error("cannot read the ten-device description " + std::string(QUOR_BENCH_DESCRIPTION));
    }
    return tray;
}

// An envelope's bytes as they arrive on the pipe.
template <class Payload>
std::string envelopeBytes(protocol::Message::Verb verb, const std::string& path, const Payload& payload) {
    protocol::Message message;
    message.set_verb(verb);
    message.set_path(path);
    message.mutable_payload()->PackFrom(payload);
    return message.SerializeAsString();
}

// The agent's answer to the tray's request for its list.
inline std::string descriptionBytes(const protocol::system_tray::SystemTray& tray) {
    return envelopeBytes(protocol::Message::GET, protocol::routes::kSystemTrayList, tray);
}

// A partial update that moves one slider to `value`.
inline std::string sliderUpdateBytes(const std::string& id, std::uint32_t value) {
    protocol::system_tray::SystemTray_Updates updates;
    auto* control = updates.add_controls();
    control->set_id(id);
    control->set_enabled(true);
    auto* slider = control->mutable_slider();
    slider->set_min(0);
    slider->set_max(100);
    slider->set_min_limit(0);
    slider->set_max_limit(100);
    slider->set_step(1);
    slider->set_steps(101);
    slider->set_unit("%");
    slider->set_value(value);
    return envelopeBytes(protocol::Message::BROADCAST, protocol::routes::kSystemTrayListPartial, updates);
}

// The pipe's io thread: each delivery parses the envelope from its bytes and
// hands it to the window's dispatch, as the agent connection does with a
// frame it has read. The moment of arrival is taken on this thread before
// the parse.
class IoThread {
public:
    IoThread() : thread_([this] { run(); }) {}
    ~IoThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // Starts a delivery and returns at once.
    void deliver(system_tray::MainWindow& window, const std::string& bytes) {
        {
            std::lock_guard lock(mutex_);
            window_ = &window;
            bytes_ = &bytes;
            pending_ = true;
            dispatched_ = false;
        }
        wake_.notify_all();
    }
    // Waits until the delivery has been dispatched (its job is queued for
    // the UI thread); the moment it arrived.
    Clock::time_point waitDispatched() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return dispatched_; });
        return arrived_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_) return;
            pending_ = false;
            system_tray::MainWindow* window = window_;
            const std::string* bytes = bytes_;
            lock.unlock();
            const Clock::time_point arrived = Clock::now();
            protocol::Message message;
            if (message.ParseFromString(*bytes)) window->dispatchMessage(message);
            lock.lock();
            arrived_ = arrived;
            dispatched_ = true;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    system_tray::MainWindow* window_ = nullptr;
    const std::string* bytes_ = nullptr;
    bool pending_ = false;
    bool dispatched_ = false;
    bool stop_ = false;
    Clock::time_point arrived_;
    std::thread thread_;
};

// What a main window needs around it, as the application object provides it:
// configuration and feature flags, the program's folder, and scratch pipes
// and install folder so that its agent link finds no agent and launches
// nothing real. Make it after the window backend is installed.
class World {
public:
    World() {
        system_tray::configuration::create_instance();
        util::feature_flags::features::create_instance();
        previousFolder_ = xui::AppFolder();
        xui::SetAppFolder(QUOR_TRAY_APP_DIR);
    }
    ~World() {
        xui::SetAppFolder(previousFolder_);
        util::feature_flags::features::destroy_instance();
        system_tray::configuration::destroy_instance();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A hidden main window; its keep-alives are far off so that nothing
    // periodic runs while a figure is taken.
    static std::shared_ptr<system_tray::MainWindow> makeWindow() {
        system_tray::MainWindowOptions options;
        options.connection.keepAliveInterval = std::chrono::hours(1);
        options.zrKeepAliveInterval = std::chrono::hours(1);
        options.fastUserSwitching = [] { return std::unique_ptr<platform::FastUserSwitching>(); };
        auto window = std::make_shared<system_tray::MainWindow>(options);
        window->InitializeComponent();
        return window;
    }

private:
    e2e::Scratch scratch_;
    std::string previousFolder_;
};

}  // namespace quor::bench::description
