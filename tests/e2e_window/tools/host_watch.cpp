#include "tools/host_watch.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace e2e_window {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// A panel that hangs must not hold the user at the terminal.
constexpr std::uint64_t kAnswerLimitUs = 3'000'000;
// Messages read at most in one hostAppeared(): the matches select a handful
// of signals, but a bus that floods the connection must not keep it there.
constexpr int kMostMessages = 10'000;

int noteChange(sd_bus_message*, void* changed, sd_bus_error*) {
    *static_cast<bool*>(changed) = true;
    return 0;
}

}  // namespace

HostWatch::HostWatch() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return;
    bus_ = bus;
    // Both matches before the first question: a host that comes between
    // the answer and the matches would otherwise go unnoticed.
    sd_bus_add_match(bus_, nullptr,
                     "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                     "arg0='org.kde.StatusNotifierWatcher'",
                     noteChange, &changed_);
    sd_bus_add_match(bus_, nullptr,
                     "type='signal',path='/StatusNotifierWatcher',interface='org.kde.StatusNotifierWatcher',"
                     "member='StatusNotifierHostRegistered'",
                     noteChange, &changed_);
}

HostWatch::~HostWatch() {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

bool HostWatch::hostRegistered() {
    if (bus_ == nullptr) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int registered = 0;
    int r = sd_bus_message_new_method_call(bus_, &call, kWatcherService, kWatcherPath,
                                           "org.freedesktop.DBus.Properties", "Get");
    // Asking must not start a watcher the desktop did not start itself.
    if (r >= 0) r = sd_bus_message_set_auto_start(call, 0);
    if (r >= 0) r = sd_bus_message_append(call, "ss", kWatcherService, "IsStatusNotifierHostRegistered");
    if (r >= 0) r = sd_bus_call(bus_, call, kAnswerLimitUs, &error, &reply);
    if (r >= 0) r = sd_bus_message_read(reply, "v", "b", &registered);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return r >= 0 && registered != 0;
}

bool HostWatch::hostAppeared() {
    if (bus_ == nullptr) return false;
    for (int i = 0; i < kMostMessages && sd_bus_process(bus_, nullptr) > 0; ++i) {
    }
    if (!changed_) return false;
    changed_ = false;
    return hostRegistered();
}

}  // namespace e2e_window
