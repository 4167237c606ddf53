// The driver of scripts/run: the tray program as a newcomer meets it, from a
// scratch install folder with the test agent answering a description of
// three devices and stubs of the suite's other programs.
//
//   qpylon_tray_demo            on the desktop named by DISPLAY (and its
//                               session bus) until the tray ends; without
//                               DISPLAY as --headless; on a desktop whose
//                               panel shows no tray icons it says so and
//                               walks through as --headless, then runs on
//                               the desktop only if a panel came meanwhile
//   qpylon_tray_demo --headless on a private X server and session bus with
//                               the test panel: opens the window, walks
//                               into a device, scrolls its view to the end,
//                               saves pictures of the main view and of the
//                               device view at its top and its end, prints
//                               what happened and ends everything
//
// Exit status 0 when everything went as it should; 130 when a Ctrl-C (or
// SIGTERM) cut the private walk-through short, after ending everything it
// had started.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/tray_session.h"
#include "tools/host_watch.h"

extern char** environ;

namespace {

using namespace e2e_window;

volatile sig_atomic_t gInterrupted = 0;
void onInterrupt(int) { gInterrupted = 1; }

// The exit status of a command the user interrupted.
constexpr int kInterrupted = 130;

void printLaunches(const TraySession& session) {
    std::cout << "Launches recorded by the suite's stand-ins:\n";
    for (const char* executable : {"qpylon_agent.exe", "qpylon.exe", "qpylon_zr.exe"}) {
        for (const Launch& launch : session.launches(executable)) {
            std::cout << "  " << executable << " " << (launch.arguments.empty() ? "(no arguments)" : launch.arguments)
                      << "\n";
        }
    }
}

void printSubscriptions(const TraySession& session) {
    const std::vector<AgentRun> runs = session.agentRuns();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::cout << "What the agent (run " << i + 1 << ", pid " << runs[i].pid << ") received:\n";
        for (const Received& received : runs[i].received()) std::cout << "  " << received.route() << "\n";
    }
}

bool printLeftovers(TraySession& session) {
    const std::vector<std::string> left = session.finish();
    for (const std::string& item : left) std::cout << "LEFT BEHIND: " << item << "\n";
    return left.empty();
}

int onDesktop() {
    TraySession::Options options;
    options.privateDesktop = false;
    options.name = "run_desktop";
    TraySession session(options);
    if (!session.ready()) {
        std::cerr << "Cannot set up the install folder: " << session.error() << "\n";
        return 1;
    }
    std::cout << "The tray runs on " << session.display() << " from " << session.installDirectory().string()
              << ".\n"
              << "Its icon is in the panel (desktops with a StatusNotifierItem host; GNOME needs its AppIndicator\n"
              << "extension). Click it to open the window; quit from the window (or press Ctrl-C here).\n";
    session.startTray();
    ::signal(SIGINT, onInterrupt);
    ::signal(SIGTERM, onInterrupt);
    bool asked = false;
    while (session.tray().running()) {
        if (gInterrupted && !asked) {
            asked = true;
            std::cout << "Asking the tray to end.\n";
            session.signalShutdownEvent();
        }
        std::this_thread::sleep_for(100ms);
    }
    const std::optional<int> code = session.tray().wait(1000ms);
    std::cout << "The tray ended with " << (code ? std::to_string(*code) : std::string("no exit code")) << ".\n";
    printLaunches(session);
    printSubscriptions(session);
    const bool clean = printLeftovers(session);
    return code == 0 && clean ? 0 : 1;
}

// Opens the window's main view, then the headset's view, with a picture of
// each, then scrolls the headset's view (taller than the window) to its end
// by the wheel for a third picture; false (after saying why, unless it was
// interrupted) when a step fails.
bool walkIn(TraySession& session, std::string& mainPicture, std::string& devicePicture, std::string& endPicture) {
    const std::optional<Snapshot> main =
        session.waitOnScreen([](const Snapshot& snapshot) { return snapshot.text("Wireless Headset") != nullptr; });
    if (gInterrupted) return false;
    if (!main) {
        std::cout << "FAILED: the window did not open on its main view with the devices\n";
        return false;
    }
    std::cout << "The window opened at " << main->windowRect().str() << "\n";
    mainPicture = session.screenshotWindow("main_view");
    const Json* device = main->text("Wireless Headset");
    session.click(Rect::of((*device)["rect"]).center());
    const std::optional<Snapshot> view =
        session.waitOnScreen([](const Snapshot& snapshot) { return snapshot.text("Sidetone") != nullptr; });
    if (gInterrupted) return false;
    if (!view) {
        std::cout << "FAILED: the device view did not open\n";
        return false;
    }
    std::cout << "The view of \"Wireless Headset\" opened at " << view->windowRect().str() << "\n";
    devicePicture = session.screenshotWindow("device_view");
    if (gInterrupted) return false;
    // Wheel notches until the view's last line (the equalizer's entry) shows.
    const Point middle = view->windowRect().center();
    const auto atEnd = [](const Snapshot& snapshot) {
        const Json* last = snapshot.text("Flat");
        return last != nullptr && snapshot.shows(*last);
    };
    std::optional<Snapshot> end = view;
    for (int notch = 0; notch < 20 && end && !atEnd(*end) && !gInterrupted; ++notch) {
        session.wheel(middle, 1);
        end = session.waitSnapshot(atEnd, 1000ms);
        if (!end) end = session.snapshot();
    }
    if (gInterrupted) return false;
    if (!end || !atEnd(*end)) {
        std::cout << "FAILED: the wheel did not scroll the device view to its end\n";
        return false;
    }
    std::cout << "Its view scrolled by " << end->scrollOffset() << " px to its end\n";
    endPicture = session.screenshotWindow("device_view_end");
    if (gInterrupted) return false;
    if (mainPicture.empty() || devicePicture.empty() || endPicture.empty()) {
        std::cout << "FAILED: no picture of the window\n";
        return false;
    }
    return true;
}

// After a Ctrl-C during the walk-through: the tray ends the orderly way (its
// shutdown event), then the rest of the private desktop; says what it does.
int endInterrupted(TraySession& session) {
    // Ending everything waits for each process in turn.
    cancelWaitsWhen(nullptr);
    std::cout << "Interrupted: ending what the walk-through started.\n";
    const bool trayStarted = session.trayRuns() > 0;
    if (trayStarted) {
        if (session.tray().running()) std::cout << "Asking the tray to end.\n";
        // A tray that is still starting does not listen yet: it is asked
        // again each second.
        std::optional<int> code;
        for (int second = 0; second < 20 && !code; ++second) {
            if (session.tray().running()) session.signalShutdownEvent();
            code = session.tray().wait(1000ms);
        }
        std::cout << "The tray ended with "
                  << (code ? std::to_string(*code) : std::string("no exit code (it is killed now)")) << ".\n";
    }
    std::cout << (trayStarted ? "Ending the agent, the test panel, the session bus and the X server.\n"
                              : "Ending the test panel, the session bus and the X server.\n");
    if (printLeftovers(session)) std::cout << "Everything the walk-through started has ended.\n";
    return kInterrupted;
}

int headless() {
    // A Ctrl-C cuts the walk-through's waits short and ends it in order.
    ::signal(SIGINT, onInterrupt);
    ::signal(SIGTERM, onInterrupt);
    cancelWaitsWhen(&gInterrupted);
    TraySession::Options options;
    options.name = "run";
    // The most common desktop screen: the window may take half its height,
    // less than the headset's view, which scrolls.
    options.screenWidth = 1920;
    options.screenHeight = 1080;
    TraySession session(options);
    if (gInterrupted) return endInterrupted(session);
    if (!session.ready()) {
        cancelWaitsWhen(nullptr);
        std::cerr << "Cannot set up the private desktop: " << session.error() << "\n";
        return 1;
    }
    bool ok = true;
    // What failed once a Ctrl-C cut a wait short is no failure.
    auto fail = [&](const std::string& what) {
        if (gInterrupted) return;
        std::cout << "FAILED: " << what << "\n";
        ok = false;
    };
    std::cout << "Private desktop " << session.display() << ", install folder "
              << session.installDirectory().string() << "\n";
    session.startTray();
    if (!session.waitAgentRuns(1)) fail("the tray's launch started no agent");
    if (session.waitReceived(7).size() < 7) fail("the tray did not subscribe at the agent");
    const std::string item = session.waitPanel("item ");
    if (gInterrupted) return endInterrupted(session);
    if (item.empty()) {
        fail("the icon did not appear in the panel");
    } else {
        std::cout << "The icon registered with the panel: " << item.substr(5) << "\n";
    }

    session.panelSend("activate");
    if (session.waitPanel("clicked Activate") != "clicked Activate ok") fail("the panel could not click the icon");
    std::string mainPicture, devicePicture, endPicture;
    if (gInterrupted) return endInterrupted(session);
    if (QUOR_TRAY_VIEWS_PENDING) {
        std::cout << "The device views are not built yet: the window is not walked through.\n";
    } else if (!walkIn(session, mainPicture, devicePicture, endPicture)) {
        ok = false;
    }

    if (gInterrupted) return endInterrupted(session);
    session.signalShutdownEvent();
    const std::optional<int> code = session.tray().wait(20000ms);
    if (code != 0) fail("the tray did not end with 0 on its shutdown event");
    if (session.waitPanel("item-gone", 5000ms).empty()) fail("the icon stayed in the panel");
    if (gInterrupted) return endInterrupted(session);
    cancelWaitsWhen(nullptr);

    printLaunches(session);
    printSubscriptions(session);
    if (!mainPicture.empty()) std::cout << "Main view:   " << mainPicture << "\n";
    if (!devicePicture.empty()) std::cout << "Device view: " << devicePicture << "\n";
    if (!endPicture.empty()) std::cout << "Its end:     " << endPicture << "\n";
    if (!ok) std::cout << "---- what the tray wrote\n" << session.trayOutput();
    if (!printLeftovers(session)) ok = false;
    std::cout << (ok ? "Everything went as it should.\n" : "Something went wrong (see above).\n");
    return ok ? 0 : 1;
}

// This process's environment as it was made: the private desktop replaces
// parts of it (the display, the session bus, the home and runtime folders,
// the desktop's names), and the user's desktop needs them back.
class SavedEnvironment {
public:
    SavedEnvironment() {
        for (char** entry = environ; *entry != nullptr; ++entry) entries_.emplace_back(*entry);
    }
    void restore() const {
        ::clearenv();
        for (const std::string& entry : entries_) {
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos) continue;
            ::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
        }
    }

private:
    std::vector<std::string> entries_;
};

// A desktop whose panel shows no tray icons: the click on the icon the user
// would wait for cannot come. Says why, shows what the tray does on the
// private desktop instead, and puts the tray on the user's desktop only when
// a panel that shows tray icons came during that walk-through.
int withoutHost(HostWatch& watch) {
    std::cout << "No panel on this desktop shows tray icons: "
              << (watch.connected() ? "its session bus has no StatusNotifierItem host."
                                    : "it has no session bus for a StatusNotifierItem host.")
              << "\nKDE Plasma, LXQt, Cinnamon, Budgie and Xfce have one; GNOME needs the package "
                 "gnome-shell-extension-appindicator.\n"
              << "So the tray runs on a private X server instead, with a test panel that clicks its icon.\n";
    const SavedEnvironment desktop;
    const int walked = headless();
    desktop.restore();
    if (walked == kInterrupted) return walked;
    if (!watch.hostAppeared()) {
        std::cout << "Run scripts/run again once a panel on this desktop shows tray icons: the tray then runs "
                     "there.\n";
        return walked;
    }
    std::cout << "A panel on this desktop shows tray icons now.\n";
    const int shown = onDesktop();
    return walked != 0 ? walked : shown;
}

}  // namespace

int main(int argc, char** argv) {
    // Every line reaches a pipe (tee, a test reading the report) as it is
    // written, not when the buffer fills.
    std::cout << std::unitbuf;
    if (!TraySession::programBuilt()) {
        std::cerr << "The tray program is not built.\n";
        return 1;
    }
    const bool forceHeadless = argc > 1 && std::strcmp(argv[1], "--headless") == 0;
    const char* display = std::getenv("DISPLAY");
    if (forceHeadless || display == nullptr || *display == '\0') return headless();
    HostWatch watch;
    if (!watch.hostRegistered()) return withoutHost(watch);
    return onDesktop();
}
