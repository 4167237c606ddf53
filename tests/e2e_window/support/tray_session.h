#pragma once

// One run of the real tray program on a private desktop, for the end-to-end
// scenarios and for scripts/run:
//
//   - an X server of its own (Xvfb, display picked with -displayfd) and a
//     session bus of its own (dbus-daemon), with the test panel on it
//     (quor_xui_qt_fixture: a StatusNotifierWatcher with a host that clicks
//     the icon as a panel does, a notification server and a portal);
//   - a scratch install folder, $QPYLON_PROGRAM_FILES/QPYLON, holding the
//     tray with its markup and images, the test agent as "qpylon_agent.exe"
//     (a script that records its launch and then serves the description
//     file, taking commands on a control socket) and stubs of "qpylon.exe"
//     and "qpylon_zr.exe" that only record their launches;
//   - a pipe folder, event namespace, temporary folder, home and runtime
//     folder of its own, set in this process's environment so that every
//     process started from here inherits them.
//
// The session makes this process a child subreaper: whatever the tray
// launches stays below it, so the end of the session finds and ends every
// process that is left, and then checks that no shared-memory object of its
// event namespace remains.
//
// Every wait is bounded. Nothing here uses the test framework; failures are
// returned (a message, false, nothing) for the caller to report.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quor/testing/child_process.h"

namespace e2e_window {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Generous: CI has two cores and runs the scenarios side by side.
inline constexpr std::chrono::milliseconds kWait{30000};

// Polls `done` every 20 ms until it holds or `limit` passes (or the waits
// are cut short, see cancelWaitsWhen); the last check.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait);

// Lets a signal handler cut the session's waits short (scripts/run's
// Ctrl-C): while `*flag` is not 0, waitUntil and the waits built on it, and
// the waits for the panel's lines, return at once with what they have.
// nullptr (the default) lets every wait run its course, as ending
// everything needs.
void cancelWaitsWhen(const volatile sig_atomic_t* flag);

// Every process below `ancestor` (its children, theirs, ...), from /proc.
std::vector<pid_t> descendantsOf(pid_t ancestor);
// A process's short name (/proc/<pid>/comm); empty when it is gone.
std::string processName(pid_t pid);

struct Point {
    int x = 0;
    int y = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    Point center() const { return {x + width / 2, y + height / 2}; }
    // The point at fractions of the size (0,0 top left, 1,1 bottom right).
    Point at(double fx, double fy) const {
        return {x + static_cast<int>(width * fx), y + static_cast<int>(height * fy)};
    }
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    static Rect of(const Json& rect);
    std::string str() const;
};

// A program started with its standard input empty, its standard output
// and error appended to a file, in a process group of its own.
class Spawned {
public:
    static std::unique_ptr<Spawned> start(const std::string& path, const std::vector<std::string>& arguments,
                                          const std::filesystem::path& output, std::string* why = nullptr);
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once it ended within `limit` (128 + the signal when a
    // signal ended it).
    std::optional<int> wait(std::chrono::milliseconds limit = kWait);
    bool running();
    void kill(int signal);
    const std::filesystem::path& outputFile() const { return output_; }
    std::string output() const;

private:
    Spawned() = default;
    pid_t pid_ = -1;
    std::optional<int> code_;
    bool reaped_ = false;
    std::filesystem::path output_;
};

// A launch recorded by a stub in the install folder.
struct Launch {
    pid_t pid = 0;
    std::string arguments;  // as the shell joined them with blanks
};

// One envelope the agent received (its RECV line).
struct Received {
    int connection = 0;
    std::string verb;
    std::string path;
    std::string type;
    std::string text;
    std::string route() const { return verb + " " + path; }
};

// One run of the agent, from its READY line on.
struct AgentRun {
    pid_t pid = 0;
    std::vector<std::string> lines;
    std::vector<Received> received() const;
};

// The program's snapshot of its windows (QPYLON_TRAY_INSPECT).
class Snapshot {
public:
    explicit Snapshot(Json json) : json_(std::move(json)) {}
    const Json& json() const { return json_; }
    std::uint64_t sequence() const { return json_.value("sequence", std::uint64_t{0}); }

    // The first window (the tray has one); null when there is none.
    const Json* window() const;
    bool windowVisible() const;
    Rect windowRect() const;
    // The part of the screen that shows the view (the window's visibleRect);
    // the window's rectangle when the snapshot has none.
    Rect visibleRect() const;
    // How far the view is scrolled (physical pixels); 0 without a scroller.
    int scrollOffset() const;
    // Whether `element` lies wholly in the visible part (its "visible" flag
    // says only that nothing hides it; an element scrolled out keeps it).
    bool shows(const Json& element) const;
    // Every element of the window's content, depth first.
    std::vector<const Json*> elements() const;
    // The first visible element, depth first, that `match` accepts.
    const Json* find(const std::function<bool(const Json&)>& match) const;
    // The first visible element whose text is `text`.
    const Json* text(const std::string& text) const;
    // The visible element of `typeSuffix` (the end of its runtime class name,
    // e.g. ".Slider") nearest to the visible text `label`: the first such
    // element inside the smallest ancestor of the text that holds one.
    const Json* near(const std::string& label, const std::string& typeSuffix) const;
    // Every visible text, in order.
    std::vector<std::string> texts() const;

private:
    Json json_;
};

std::function<bool(const Json&)> typeEndsWith(const std::string& suffix);

class TraySession {
public:
    struct Options {
        // The description the agent serves (text format); the sample of
        // three devices by default.
        std::filesystem::path description;
        // The test panel's services.
        std::vector<std::string> panel{"--watcher", "--notifications", "--portal"};
        // Lines of quor_features.cfg beside the tray; none: no file.
        std::string features;
        int screenWidth = 1280;
        int screenHeight = 800;
        // A name for screenshots and the scratch folder's log lines.
        std::string name = "session";
        // False: "qpylon_agent.exe" only records its launches (an agent that
        // never comes).
        bool serveAgent = true;
        // False: no "qpylon.exe" in the install folder.
        bool mainApplication = true;
        // False: the tray writes no snapshot of its windows (its cost grows
        // with the window's tree: a scenario that measures the program's own
        // answers on a huge tree goes without it).
        bool inspect = true;
        // False: the desktop this process runs in (DISPLAY and its session
        // bus) instead of a private one; no test panel, and the home and
        // runtime folders stay the user's.
        bool privateDesktop = true;
        // True: a window manager (openbox with its default configuration,
        // no session manager) runs on the private display; the desktop is
        // ready once it has taken the display.
        bool windowManager = false;
    };

    TraySession();
    explicit TraySession(Options options);
    ~TraySession();
    TraySession(const TraySession&) = delete;
    TraySession& operator=(const TraySession&) = delete;

    // Ends everything (see endEverything) and returns what was left behind
    // that should not have been: processes still below this one after the
    // end, and shared-memory objects of the session's event namespace (each
    // is removed as it is reported). Empty when all went well.
    std::vector<std::string> finish();

    // False (with error()) when the desktop could not be set up.
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Whether the tray program was built at all.
    static bool programBuilt();

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& installDirectory() const { return install_; }
    const std::string& display() const { return display_; }
    const std::string& busAddress() const { return busAddress_; }

    // ---- the tray
    // Starts `qpylon_system_tray` from the install folder; the index of the
    // run (0 first).
    std::size_t startTray(const std::vector<std::string>& arguments = {});
    Spawned& tray(std::size_t index = 0) { return *trays_.at(index); }
    std::size_t trayRuns() const { return trays_.size(); }
    // Runs the tray to its end (a second instance, "--killall"); its exit
    // code, or nothing when it had not ended within `limit` (it is killed).
    std::optional<int> runTray(const std::vector<std::string>& arguments, std::chrono::milliseconds limit = kWait);
    // What every tray run wrote, for a failure message.
    std::string trayOutput() const;
    // Sets the running tray's shutdown event (as a second "--killall" does,
    // without the launches).
    bool signalShutdownEvent();

    // ---- the stubs' records
    std::vector<Launch> launches(const std::string& executable) const;
    bool waitLaunches(const std::string& executable, std::size_t count, std::chrono::milliseconds limit = kWait) const;

    // ---- the agent
    std::vector<AgentRun> agentRuns() const;
    std::string agentLog() const;
    // Waits for the `count`-th run of the agent to be ready (1: the first).
    bool waitAgentRuns(std::size_t count, std::chrono::milliseconds limit = kWait) const;
    // Waits until the last run has received `count` envelopes; returns them.
    std::vector<Received> waitReceived(std::size_t count, std::chrono::milliseconds limit = kWait) const;
    // A command on the agent's control socket; its answer line, or "" when
    // none came.
    std::string agentCommand(const std::string& line, std::chrono::milliseconds limit = kWait) const;
    // Commands one after the other on one connection, each waiting for its
    // answer (`limit` each); their answers, "" from the first that got none.
    std::vector<std::string> agentCommands(const std::vector<std::string>& lines,
                                           std::chrono::milliseconds limit = kWait) const;

    // ---- the panel (the fixture's output lines are read here only)
    void panelSend(const std::string& command);
    // Reads the panel's lines until one starts with `prefix`; "" when none
    // came within `limit`.
    std::string waitPanel(const std::string& prefix, std::chrono::milliseconds limit = kWait);
    // The lines that arrive within `period`.
    std::vector<std::string> panelLinesFor(std::chrono::milliseconds period);
    // Every line read so far.
    const std::vector<std::string>& panelLines() const;
    // Quits the panel's services and starts them again (a panel restart),
    // with the services `panel` from then on when given (a panel that comes
    // after the tray); false when the new one does not come up.
    bool restartPanel(std::optional<std::vector<std::string>> panel = std::nullopt);

    // ---- the program's snapshot
    std::optional<Snapshot> snapshot() const;
    // The first snapshot that `accept` takes, within `limit`.
    std::optional<Snapshot> waitSnapshot(const std::function<bool(const Snapshot&)>& accept,
                                         std::chrono::milliseconds limit = kWait) const;
    // The first snapshot that `accept` takes whose window the X server has
    // mapped where the snapshot places it. The program writes its snapshot
    // as soon as its window changes, which can be before the X server has
    // seen the map or the move: real input aimed by such a snapshot alone
    // can miss on a loaded machine.
    std::optional<Snapshot> waitOnScreen(const std::function<bool(const Snapshot&)>& accept,
                                         std::chrono::milliseconds limit = kWait) const;

    // ---- the X server: real input, windows, pictures
    // Runs xdotool with these arguments; its output, or nothing on failure.
    std::optional<std::string> xdotool(const std::vector<std::string>& arguments) const;
    bool click(Point at) const;
    // Real wheel notches at `at` (buttons 4 up and 5 down through the X
    // server): positive scrolls down, towards the end of the view.
    bool wheel(Point at, int notchesDown) const;
    // Moves the pointer there (and leaves it).
    bool moveTo(Point at) const;
    // Presses at `from`, moves there to `to` in `steps` steps, releases.
    bool drag(Point from, Point to, int steps = 12) const;
    bool key(const std::string& name) const;
    // Whether the tray (pid of run `index`) has a window mapped on screen.
    bool trayWindowMapped(std::size_t index = 0) const;
    // Where the X server has the tray's mapped window; nothing when none is
    // mapped.
    std::optional<Rect> trayWindowGeometry(std::size_t index = 0) const;
    // Saves the screen area `area` as <screens>/<session name>_<name>.png;
    // the path, or "" on failure.
    std::string screenshot(const std::string& name, Rect area) const;
    // The same for the tray's window as the snapshot places it.
    std::string screenshotWindow(const std::string& name) const;
    // Keeps the program's last snapshot beside the pictures (for a failed
    // scenario); the path, or "" when there is none.
    std::string keepSnapshot(const std::string& name) const;
    // Ends the X server (a display that goes away); false when it does not end.
    bool stopDisplay();
    // Another X client that takes the focus; ends with the returned object.
    std::unique_ptr<quor::testing::ChildProcess> stealFocus(std::string* why = nullptr) const;
    // An X11 (XEmbed) tray manager, as an older panel has one: it has taken
    // the screen's tray selection when this returns, and says "dock
    // <window>" for each icon that docks (shown 22 x 22 at 10,10); ends with
    // the returned object.
    std::unique_ptr<quor::testing::ChildProcess> startX11Tray(std::string* why = nullptr) const;

    // ---- the window manager (Options::windowManager)
    // The name the window manager that has the display gives itself; ""
    // when none has it.
    std::string windowManagerName() const;
    // What the window manager made of the tray's mapped windows (run
    // `index`), one object each: "id", "rect" and "frame" (the client's and
    // its top-level frame's rectangles on the screen), "state" and "type"
    // (the atom names of _NET_WM_STATE and _NET_WM_WINDOW_TYPE),
    // "frameExtents" (left, right, top, bottom; absent when not set) and
    // "active" (it is the _NET_ACTIVE_WINDOW). Empty when none is mapped.
    std::vector<Json> managedTrayWindows(std::size_t index = 0) const;
    // Another client's window at `area` that asks for no focus and waits to
    // be clicked; `placed` gets where it is on the screen. Its lines
    // ("focused <pid>" when it gets the focus) can be read from the returned
    // object; it ends with it.
    std::unique_ptr<quor::testing::ChildProcess> showOtherWindow(Rect area, Rect* placed,
                                                                 std::string* why = nullptr) const;

    static std::filesystem::path screensDirectory();
    static std::filesystem::path sampleDescription();

private:
    bool setUp();
    void layOutInstallFolder();
    bool startDesktop();
    bool startWindowManager();
    std::string takePanelLine(std::chrono::milliseconds limit);
    // Starts the panel's services (options_.panel); false, with `why`, when
    // they do not come up.
    bool startPanel(std::string& why);
    // Ends the trays through their shutdown event (killing one that does
    // not go), the panel, every other process below this one, the X server
    // and the bus, then removes the scratch folder. Runs once.
    void endEverything();
    void checkLeftovers();

    Options options_;
    std::string error_;
    std::filesystem::path root_;
    std::filesystem::path install_;
    std::filesystem::path snapshotFile_;
    std::filesystem::path agentLog_;
    std::filesystem::path agentControl_;
    std::string eventNamespace_;
    std::string display_;
    std::string busAddress_;
    std::unique_ptr<quor::testing::ChildProcess> bus_;
    std::unique_ptr<quor::testing::ChildProcess> x_;
    std::unique_ptr<quor::testing::ChildProcess> panel_;
    std::unique_ptr<quor::testing::ChildProcess> windowManager_;
    std::vector<std::string> panelLines_;
    std::vector<std::unique_ptr<Spawned>> trays_;
    std::vector<std::string> leftovers_;
};

}  // namespace e2e_window
