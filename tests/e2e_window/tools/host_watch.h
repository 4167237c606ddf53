#pragma once

// Whether a panel on the desktop shows tray icons: the session bus has a
// StatusNotifierItem host when its watcher (org.kde.StatusNotifierWatcher
// at /StatusNotifierWatcher) is there and its IsStatusNotifierHostRegistered
// is true.
//
// It follows the bus the way the tray does: the watcher's name getting a new
// owner (a panel that started or restarted) and the watcher's
// StatusNotifierHostRegistered signal make it ask again. Those signals wait
// on the connection until hostAppeared() reads them; nothing runs behind the
// caller's back.
//
// The connection goes to the session bus this process's environment names
// when the watch is made, and stays with that bus whatever the environment
// says later.

#include <string>

struct sd_bus;

namespace e2e_window {

class HostWatch {
public:
    HostWatch();
    ~HostWatch();
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;

    // False when there is no session bus to ask.
    bool connected() const { return bus_ != nullptr; }
    // Asks the watcher now. No watcher, a watcher that does not answer
    // within a few seconds or answers something else than a boolean: no host.
    bool hostRegistered();
    // Reads what the bus said since the last call: true when the watcher got
    // a new owner or a host registered, and the watcher now has a host.
    bool hostAppeared();

private:
    sd_bus* bus_ = nullptr;
    bool changed_ = false;
};

}  // namespace e2e_window
