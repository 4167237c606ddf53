/*
 * Builds a throwaway desktop for end-to-end tray tests and tears it down again. The constructor's
 * setUp makes a scratch folder with an installation layout and stub launchers that record each
 * launch, points the tray at it through environment variables, and for a private desktop starts a
 * session bus, a virtual X server, an optional window manager and the test panel. Trays, panel
 * lines, agent logs, the agent's control socket, inspect snapshots and X input all go through the
 * one TraySession, whose children and environment the calls share. endEverything ends them in a
 * fixed order (trays by their shutdown event, panel, window manager, every other descendant, then
 * X and bus) and records what was left behind. Waits poll through waitUntil and stop early once
 * the flag given to cancelWaitsWhen is set.
 */
#include "support/tray_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "agent/line_format.h"

// The process environment, passed whole to posix_spawn so a tray inherits the variables setUp has
// set.
extern char** environ;

namespace e2e_window {

namespace {

namespace fs = std::filesystem;

// The whole file as bytes; a missing or unreadable file gives an empty string, which snapshot()
// treats as no snapshot yet.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing file gives no lines, so launches() and agentRuns() report nothing before the first
// record is written.
std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Single quotes for the shell; the paths here never hold one.
std::string quoted(const std::string& text) {
    // Thrown inside setUp this reaches the constructor's catch, which stores it as the session's
    // error.
    if (text.find('\'') != std::string::npos) throw std::invalid_argument("quote in " + text);
    return "'" + text + "'";
}

// Written beside the target and renamed over it, so a launcher that runs the stub at that moment
// finds the old script or the new one, not a partial file.
void writeScript(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    // Replaces the mode with owner read, write and execute (0700), which makes the stub runnable.
    fs::permissions(temporary, fs::perms::owner_all);
    fs::rename(temporary, path);
}

// The full path of a program on PATH or in the usual folders; empty when
// there is none.
std::string findProgram(const std::string& name) {
    // PATH first, then the fixed folders appended after it; the first executable match wins, e.g.
    // PATH "/opt/x::/usr/bin" tries "/opt/x" and "/usr/bin", skipping the empty entry.
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/bin:/bin:/usr/local/bin";
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Helpers of the private desktop run in a session and process group of
// their own: a Ctrl-C at scripts/run's terminal reaches only its driver,
// which ends the tray first and them after it. Without setsid they run in
// this process's group.
const std::string& setsidProgram() {
    // Looked up once per process; setUp later changes many variables but not PATH.
    static const std::string path = findProgram("setsid");
    return path;
}

// A shell command line that runs `command` that way.
std::string detached(const std::string& command) {
    // exec replaces the shell instead of leaving it waiting; e.g. "Xvfb -screen ..." becomes "exec
    // '/usr/bin/setsid' Xvfb -screen ..." when setsid is found.
    return setsidProgram().empty() ? "exec " + command : "exec " + quoted(setsidProgram()) + " " + command;
}

// The parent of every process, from /proc.
std::map<pid_t, pid_t> parents() {
    // Built from one pass over /proc; processes that start or end during the scan may be missing
    // or stale.
    std::map<pid_t, pid_t> result;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return result;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not all digits, such as "self", for which strtol yields 0 or
        // stops early.
        if (pid <= 0 || *end != '\0') continue;
        const std::string stat = readFile("/proc/" + std::string(entry->d_name) + "/stat");
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const std::size_t close = stat.rfind(')');
        // A process that ended after readdir gives an empty stat and is skipped here.
        if (close == std::string::npos) continue;
        // Parsed after the last ')': for "12 (a) b) S 7 ..." the rest is " S 7 ...", giving state
        // 'S' and parent 7.
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long ppid = 0;
        if (rest >> state >> ppid) result[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
    }
    ::closedir(dir);
    return result;
}

// Every process below this one.
std::vector<pid_t> descendants() { return descendantsOf(::getpid()); }

// Reaps every child that has ended, without waiting.
void reapEnded() {
    // This process is a child subreaper, so orphaned descendants become its children and stay as
    // zombies, still listed by descendantsOf, until reaped here. waitpid returns 0 while children
    // remain but none ended and -1 when none remain; either stops the loop.
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
    }
}

// Shell convention for a signal: SIGKILL (9) gives 137, SIGTERM (15) gives 143.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Points at a flag a signal handler may set; null means waits run to their limit.
const volatile sig_atomic_t* cancelFlag = nullptr;

bool waitsCancelled() { return cancelFlag != nullptr && *cancelFlag != 0; }

// Reads of the panel's lines in slices this long, so that a cancelled wait
// ends soon.
constexpr std::chrono::milliseconds kReadSlice{100};


}  // namespace

// Grows the set to a fixed point over one /proc snapshot: each pass adds every process whose
// parent is already found. For ancestor 10 with 11→10 and 12→11, one pass in pid order adds both,
// the next adds nothing. The ancestor is removed and the pids come back ascending, from the set.
std::vector<pid_t> descendantsOf(pid_t ancestor) {
    const std::map<pid_t, pid_t> all = parents();
    std::set<pid_t> found{ancestor};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : all) {
            if (found.count(ppid) != 0 && found.insert(pid).second) grew = true;
        }
    }
    found.erase(ancestor);
    return {found.begin(), found.end()};
}

// From /proc comm, which the kernel cuts to 15 characters (hence "qpylon_system_t" in the tests);
// empty once the process is gone.
std::string processName(pid_t pid) {
    std::string name = readFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// Only the pointer is kept, so the flag must outlive every wait that may read it.
void cancelWaitsWhen(const volatile sig_atomic_t* flag) { cancelFlag = flag; }

// Polls every 20 ms; the last call after the deadline or a cancel still counts, so a condition
// that became true at the very end succeeds, and a zero limit makes a single check.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && !waitsCancelled()) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// A non-object gives an all-zero rect, and each missing key is zero.
Rect Rect::of(const Json& rect) {
    if (!rect.is_object()) return {};
    return {rect.value("x", 0), rect.value("y", 0), rect.value("width", 0), rect.value("height", 0)};
}

// For x 10, y 20, width 300, height 200: "[10,20 300x200]".
std::string Rect::str() const {
    return "[" + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
           std::to_string(height) + "]";
}

// ---------------------------------------------------------------- Spawned

std::unique_ptr<Spawned> Spawned::start(const std::string& path, const std::vector<std::string>& arguments,
                                        const fs::path& output, std::string* why) {
    // The child's stdin is /dev/null, stdout is appended to `output` (created 0600), stderr is a
    // copy of stdout, and every higher descriptor is closed so it holds none of this process's
    // pipes.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<std::string> all{path};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into `all`, which stays alive until posix_spawn returns.
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A process group of its own: a Ctrl-C meant for scripts/run reaches
    // only its driver, which then ends the tray the orderly way.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // Group 0 in the attributes makes the child's own pid its process group id.
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        if (why != nullptr) *why = "cannot start " + path + ": " + std::strerror(rc);
        return nullptr;
    }
    std::unique_ptr<Spawned> spawned(new Spawned());
    spawned->pid_ = pid;
    spawned->output_ = output;
    return spawned;
}

// A tray still unreaped when its Spawned goes is killed and waited for up to 5 s.
Spawned::~Spawned() {
    if (!reaped_) {
        kill(SIGKILL);
        wait(5000ms);
    }
}

// A code only once reaped; nullopt on timeout, and also when the child was reaped elsewhere, since
// then code_ stays empty.
std::optional<int> Spawned::wait(std::chrono::milliseconds limit) {
    waitUntil([&] { return !running(); }, limit);
    return code_;
}

// Each call reaps without blocking and caches the result, so once reaped later calls never call
// waitpid again.
bool Spawned::running() {
    if (reaped_) return false;
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        reaped_ = true;
        code_ = exitCode(status);
        return false;
    }
    // EINTR counts as still running and the next poll retries; any other failure, such as
    // reapEnded having collected this child, ends it without a code.
    if (got < 0 && errno != EINTR) {
        reaped_ = true;  // reaped elsewhere: gone, with no code to report
        return false;
    }
    return true;
}

void Spawned::kill(int signal) {
    // Not after reaping, when the pid may belong to another process, and never for pid -1, which
    // would signal every process allowed.
    if (!reaped_ && pid_ > 0) ::kill(pid_, signal);
}

// Read afresh from the log file on each call, so it includes what was written since the last one.
std::string Spawned::output() const { return readFile(output_); }

// ---------------------------------------------------------------- AgentRun

std::vector<Received> AgentRun::received() const {
    // Takes lines "RECV <connection> <verb> <path> <type> <text>"; path and type are escaped
    // words, and a line with another tag, too few words or an undecodable word is skipped. The
    // text is the rest after the type, possibly empty.
    std::vector<Received> all;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string tag, verb, path, type;
        Received one;
        if (!(words >> tag >> one.connection >> verb >> path >> type) || tag != "RECV") continue;
        const auto unescapedPath = qpylon_test_agent::unescapeWord(path);
        const auto unescapedType = qpylon_test_agent::unescapeWord(type);
        if (!unescapedPath || !unescapedType) continue;
        one.verb = verb;
        one.path = *unescapedPath;
        one.type = *unescapedType;
        std::getline(words >> std::ws, one.text);
        all.push_back(std::move(one));
    }
    return all;
}

// ---------------------------------------------------------------- Snapshot

namespace {

// Pre-order over the whole tree, invisible elements included.
void collect(const Json& element, std::vector<const Json*>& out) {
    out.push_back(&element);
    if (element.contains("children")) {
        for (const Json& child : element["children"]) collect(child, out);
    }
}

// Depth-first, the element before its children; an invisible element hides its whole subtree, even
// visible children.
const Json* findIn(const Json& element, const std::function<bool(const Json&)>& match) {
    if (!element.value("visible", false)) return nullptr;
    if (match(element)) return &element;
    if (element.contains("children")) {
        for (const Json& child : element["children"]) {
            if (const Json* found = findIn(child, match)) return found;
        }
    }
    return nullptr;
}

// The path from `element` down to the first visible element with `text`.
bool pathTo(const Json& element, const std::string& text, std::vector<const Json*>& path) {
    // On success `path` runs from `element` down to the match; each failed branch pops its own
    // entry, so a false result leaves `path` as it was.
    if (!element.value("visible", false)) return false;
    path.push_back(&element);
    if (element.value("text", "") == text) return true;
    if (element.contains("children")) {
        for (const Json& child : element["children"]) {
            if (pathTo(child, text, path)) return true;
        }
    }
    path.pop_back();
    return false;
}

}  // namespace

// Matches on the type's end, e.g. "FooButton" for "Button"; an empty suffix matches every element.
std::function<bool(const Json&)> typeEndsWith(const std::string& suffix) {
    return [suffix](const Json& element) {
        const std::string type = element.value("type", "");
        return type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
}

// Only the first entry of "windows" is looked at.
const Json* Snapshot::window() const {
    if (!json_.contains("windows") || !json_["windows"].is_array() || json_["windows"].empty()) return nullptr;
    return &json_["windows"][0];
}

bool Snapshot::windowVisible() const {
    const Json* w = window();
    return w != nullptr && w->value("visible", false);
}

Rect Snapshot::windowRect() const {
    const Json* w = window();
    // An all-zero rect when there is no window or it has no "rect".
    return w != nullptr && w->contains("rect") ? Rect::of((*w)["rect"]) : Rect{};
}

Rect Snapshot::visibleRect() const {
    const Json* w = window();
    // Falls back to the whole window's rect when the snapshot has no separate visible area.
    if (w != nullptr && w->contains("visibleRect")) return Rect::of((*w)["visibleRect"]);
    return windowRect();
}

int Snapshot::scrollOffset() const {
    const Json* w = window();
    if (w == nullptr || !w->contains("scroll") || !(*w)["scroll"].is_object()) return 0;
    return (*w)["scroll"].value("offset", 0);
}

// True only when the element lies wholly inside the visible area, edges included: with visible
// [0,0 100x100], [90,10 10x10] counts and [90,10 20x10] does not.
bool Snapshot::shows(const Json& element) const {
    if (!element.value("visible", false) || !element.contains("rect")) return false;
    const Rect r = Rect::of(element["rect"]);
    const Rect v = visibleRect();
    return r.x >= v.x && r.y >= v.y && r.x + r.width <= v.x + v.width && r.y + r.height <= v.y + v.height;
}

// Unlike find and texts, this lists invisible elements as well.
std::vector<const Json*> Snapshot::elements() const {
    std::vector<const Json*> all;
    const Json* w = window();
    if (w != nullptr && w->contains("content") && (*w)["content"].is_object()) collect((*w)["content"], all);
    return all;
}

const Json* Snapshot::find(const std::function<bool(const Json&)>& match) const {
    const Json* w = window();
    if (w == nullptr || !w->contains("content") || !(*w)["content"].is_object()) return nullptr;
    return findIn((*w)["content"], match);
}

// The first visible element, in pre-order, whose text equals `wanted` exactly.
const Json* Snapshot::text(const std::string& wanted) const {
    return find([&](const Json& element) { return element.value("text", "") == wanted; });
}

// Finds the first visible element with text `label`, then searches outward: the label's own
// subtree, then its parent's, up to the content root. The closest enclosing element with a visible
// match of `typeSuffix` wins, so a control beside the label in the same row is found before one
// elsewhere in the window.
const Json* Snapshot::near(const std::string& label, const std::string& typeSuffix) const {
    const Json* w = window();
    if (w == nullptr || !w->contains("content") || !(*w)["content"].is_object()) return nullptr;
    std::vector<const Json*> path;
    if (!pathTo((*w)["content"], label, path)) return nullptr;
    const auto match = typeEndsWith(typeSuffix);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (const Json* found = findIn(**it, match)) return found;
    }
    return nullptr;
}

// Visible texts in pre-order; an invisible element hides its children's texts too.
std::vector<std::string> Snapshot::texts() const {
    std::vector<std::string> all;
    const Json* w = window();
    if (w == nullptr || !w->contains("content") || !(*w)["content"].is_object()) return all;
    std::function<void(const Json&)> walk = [&](const Json& element) {
        if (!element.value("visible", false)) return;
        if (element.contains("text")) all.push_back(element["text"].get<std::string>());
        if (element.contains("children")) {
            for (const Json& child : element["children"]) walk(child);
        }
    };
    walk((*w)["content"]);
    return all;
}

// ---------------------------------------------------------------- TraySession

TraySession::TraySession() : TraySession(Options{}) {}

// Never throws out of setUp: a false return leaves setUp's own error_, an exception stores its
// message, and either way everything started so far is ended again.
TraySession::TraySession(Options options) : options_(std::move(options)) {
    if (options_.description.empty()) options_.description = sampleDescription();
    try {
        if (!setUp()) endEverything();
    } catch (const std::exception& failure) {
        error_ = failure.what();
        endEverything();
    }
}

// endEverything may already have run through finish(); a second run has no root left, so it
// records no leftovers.
TraySession::~TraySession() { endEverything(); }

// An empty program path means the tray is not configured in this build.
bool TraySession::programBuilt() {
    return std::string(QUOR_TRAY_PROGRAM).size() > 0 && fs::exists(QUOR_TRAY_PROGRAM);
}

fs::path TraySession::screensDirectory() { return fs::path(QUOR_E2E_SCREENS); }

fs::path TraySession::sampleDescription() { return fs::path(QUOR_SAMPLE_TRAY); }

// Runs once, before any child starts: the subreaper setting and every variable must be in place
// before the children that depend on them are spawned.
bool TraySession::setUp() {
    // Whatever the tray launches stays below this process, however its
    // launcher detaches it, so that the end of the session can find it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::signal(SIGPIPE, SIG_IGN);

    // Short names: a socket path must fit in 108 bytes.
    std::string pattern = (fs::temp_directory_path() / "qwin-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the new folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = "mkdtemp failed";
        return false;
    }
    root_ = pattern;
    install_ = root_ / "programs" / "QPYLON";
    snapshotFile_ = root_ / "snapshot.json";
    agentLog_ = root_ / "agent.log";
    agentControl_ = root_ / "agent.ctl";
    // "p" holds the pipes, "launches" the stubs' records and "run" the runtime folder.
    for (const char* folder : {"p", "tmp", "home", "run", "launches", "programs/QPYLON"}) {
        fs::create_directories(root_ / folder);
    }
    // Exactly 0700, the owner-only mode a runtime folder needs.
    fs::permissions(root_ / "run", fs::perms::owner_all);

    std::random_device random;
    // pid plus a random part keeps sessions that run side by side apart, e.g. "qw4242_123456_";
    // checkLeftovers looks for shared memory by this prefix.
    eventNamespace_ = "qw" + std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000) + "_";

    ::setenv("QPYLON_PIPE_DIR", (root_ / "p").c_str(), 1);
    ::setenv("QPYLON_EVENT_NAMESPACE", eventNamespace_.c_str(), 1);
    ::setenv("QPYLON_PROGRAM_FILES", (root_ / "programs").c_str(), 1);
    // Unset otherwise so an inspect path in the outer environment does not make the tray write
    // snapshots.
    if (options_.inspect) {
        ::setenv("QPYLON_TRAY_INSPECT", snapshotFile_.c_str(), 1);
    } else {
        ::unsetenv("QPYLON_TRAY_INSPECT");
    }
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    // On the user's desktop: the existing DISPLAY, bus, HOME and XDG folders stay, and no bus or X
    // server is started.
    if (!options_.privateDesktop) {
        display_ = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
        layOutInstallFolder();
        return true;
    }
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "home" / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "home" / ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "home" / ".local" / "share").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    // Nothing of a desktop this may run inside reaches the private one.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME",
                             "SESSION_MANAGER", "XAUTHORITY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "GDK_SCALE"}) {
        ::unsetenv(name);
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    // The install folder comes first so the stubs exist before anything on the desktop can launch
    // them.
    layOutInstallFolder();
    return startDesktop();
}

void TraySession::layOutInstallFolder() {
    // The tray with its markup and images, as an installation puts them.
    if (programBuilt()) {
        // Overwrites files a previous layout left, so this may run again on the same folder.
        fs::copy(QUOR_TRAY_APP_DIR, install_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    if (!options_.features.empty()) {
        // Written only when features are given; otherwise no features file is written.
        std::ofstream(install_ / "quor_features.cfg") << options_.features;
    }
    // Copied into the scratch folder so the agent stub reads it from there.
    fs::copy_file(options_.description, root_ / "description.txtpb", fs::copy_options::overwrite_existing);

    // Each stub appends "<pid> <arguments>" to its record: with no arguments "$*" is empty, giving
    // e.g. "4321 " with a trailing blank, which the e2e tests check for.
    const std::string record = "echo \"$$ $*\" >> ";
    for (const char* stub : {"qpylon.exe", "qpylon_zr.exe", "qpylon_agent.exe"}) {
        // The main application's stub exists only when the options ask for it.
        if (std::string(stub) == "qpylon.exe" && !options_.mainApplication) continue;
        std::string script = "#!/bin/sh\n" + record + quoted((root_ / "launches" / stub).string()) + "\n";
        // The agent: a real one for a plain launch, none for "--killall".
        if (std::string(stub) == "qpylon_agent.exe" && options_.serveAgent) {
            // With --killall among the arguments the stub ends at once with 0 after recording, and
            // starts no agent.
            script += "for argument in \"$@\"; do [ \"$argument\" = --killall ] && exit 0; done\n";
            // exec keeps the shell's pid, so the pid recorded by "$$" is the agent's own; the
            // agent's output is appended to the log that agentRuns splits by READY lines.
            script += "exec " + quoted(QUOR_TEST_AGENT) + " --serve " +
                      quoted((root_ / "description.txtpb").string()) + " --control " + quoted(agentControl_.string()) +
                      " >> " + quoted(agentLog_.string()) + " 2>&1\n";
        }
        writeScript(install_ / stub, script);
    }
}

bool TraySession::startDesktop() {
    // All three are needed up front, though xdotool runs only in later calls.
    const std::string dbus = findProgram("dbus-daemon");
    const std::string xvfb = findProgram("Xvfb");
    const std::string xdotoolProgram = findProgram("xdotool");
    if (dbus.empty() || xvfb.empty() || xdotoolProgram.empty()) {
        error_ = "dbus-daemon, Xvfb and xdotool are needed (scripts/install-deps installs them)";
        return false;
    }
    std::string why;
    // The bus's socket lives in the scratch folder, so it goes with it.
    // Its complaints (it cannot raise its descriptor limit without
    // privileges) go to a file of the session, not into the report.
    bus_ = quor::testing::ChildProcess::Program(
        "/bin/sh",
        {"-c", detached(quoted(dbus) + " --session --address=unix:path=" + quoted((root_ / "bus").string()) +
                        " --nofork --nopidfile --nosyslog --print-address=1 2>>" +
                        quoted((root_ / "bus.log").string()))},
        &why);
    // --print-address=1 makes the bus print its address as its first line on stdout.
    if (!bus_ || !bus_->ReadLine(busAddress_, 20000ms) || busAddress_.empty()) {
        error_ = "dbus-daemon gave no address " + why;
        return false;
    }
    // The X server's complaints (display numbers in use, which it passes
    // over while it looks for a free one) go to a file of the session too.
    const fs::path xLog = root_ / "xvfb.log";
    // -displayfd 1 lets the X server choose a free display and print its number on stdout, e.g.
    // "5", which becomes ":5".
    x_ = quor::testing::ChildProcess::Program(
        "/bin/sh",
        {"-c", detached(quoted(xvfb) + " -displayfd 1 -screen 0 " + std::to_string(options_.screenWidth) + "x" +
                        std::to_string(options_.screenHeight) + "x24 -nolisten tcp -noreset 2>>" +
                        quoted(xLog.string()))},
        &why);
    std::string number;
    if (!x_ || !x_->ReadLine(number, 20000ms) || number.empty()) {
        error_ = "Xvfb did not start " + why + readFile(xLog);
        return false;
    }
    // Set here so every child started later (window manager, panel, trays, xdotool) uses the
    // private display and bus.
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    // The window manager starts before the panel, and only when the options ask for one.
    if (options_.windowManager && !startWindowManager()) return false;

    if (!startPanel(why)) {
        error_ = "the test panel did not start " + why;
        return false;
    }
    return true;
}

// Ready only once windowManagerName reports a name, i.e. the manager took the display.
bool TraySession::startWindowManager() {
    const std::string openbox = findProgram("openbox");
    if (openbox.empty()) {
        error_ = "openbox is needed (scripts/install-deps installs it)";
        return false;
    }
    // Its configuration is the default one: XDG_CONFIG_HOME is the session's
    // own, so no user's file is read.
    const fs::path log = root_ / "wm.log";
    std::string why;
    windowManager_ = quor::testing::ChildProcess::Program(
        "/bin/sh", {"-c", "exec " + quoted(openbox) + " --sm-disable >>" + quoted(log.string()) + " 2>&1"}, &why);
    if (!windowManager_ || !waitUntil([&] { return !windowManagerName().empty(); }, 20000ms)) {
        error_ = "openbox did not take the display " + why + ": " + readFile(log);
        return false;
    }
    return true;
}

// Ends, in order: trays (shutdown event, then SIGKILL after 15 s), panel, window manager, every
// other descendant, X server, bus; then records leftovers and removes the scratch folder.
void TraySession::endEverything() {
    // The trays first, the way a user's session ends them: their shutdown
    // event; a tray that does not go is killed.
    bool anyRunning = false;
    for (auto& tray : trays_) anyRunning = anyRunning || tray->running();
    if (anyRunning) {
        signalShutdownEvent();
        for (auto& tray : trays_) {
            if (!tray->wait(15000ms)) tray->kill(SIGKILL);
            tray->wait(5000ms);
        }
    }
    // Asked to quit, its input closed, and killed when it has not ended within 5 s.
    if (panel_) {
        panel_->Send("quit");
        panel_->CloseInput();
        if (!panel_->Wait(5000ms)) panel_->Kill(SIGKILL);
        panel_.reset();
    }
    if (windowManager_) {
        windowManager_->Kill(SIGTERM);
        if (!windowManager_->Wait(5000ms)) windowManager_->Kill(SIGKILL);
        windowManager_.reset();
    }
    // The agents and whatever else the trays launched, then the X server and
    // the bus (which remove their own sockets when asked to end).
    std::vector<pid_t> keep;
    if (x_) keep.push_back(x_->pid());
    if (bus_) keep.push_back(bus_->pid());
    // Recomputed on each call, so a process started during the sweep is caught too.
    auto others = [&] {
        std::vector<pid_t> left;
        for (pid_t pid : descendants()) {
            if (std::find(keep.begin(), keep.end(), pid) == keep.end()) left.push_back(pid);
        }
        return left;
    };
    for (pid_t pid : others()) ::kill(pid, SIGTERM);
    waitUntil(
        [&] {
            reapEnded();
            return others().empty();
        },
        5000ms);
    for (pid_t pid : others()) ::kill(pid, SIGKILL);
    waitUntil(
        [&] {
            reapEnded();
            return others().empty();
        },
        5000ms);
    if (x_) {
        x_->Kill(SIGTERM);
        if (!x_->Wait(10000ms)) x_->Kill(SIGKILL);
        x_.reset();
    }
    if (bus_) {
        bus_->Kill(SIGTERM);
        if (!bus_->Wait(10000ms)) bus_->Kill(SIGKILL);
        bus_.reset();
    }
    // The trays' Spawned objects go here; those already reaped send no signal.
    trays_.clear();
    reapEnded();
    // Only when setUp made a root; clearing it keeps a later call from checking and removing
    // again.
    if (!root_.empty()) {
        checkLeftovers();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        root_.clear();
    }
}

// The list is empty when nothing was left behind.
std::vector<std::string> TraySession::finish() {
    endEverything();
    return leftovers_;
}

void TraySession::checkLeftovers() {
    // Any descendant still there after the sweep, zombies not yet reaped included, counts.
    for (pid_t pid : descendants()) leftovers_.push_back("process " + std::to_string(pid) + " " + processName(pid));
    // No namespace means setUp stopped before naming any shared memory.
    if (eventNamespace_.empty()) return;
    if (DIR* dir = ::opendir("/dev/shm")) {
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(eventNamespace_, 0) == 0) names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            // Each leftover segment is recorded and then unlinked, so it does not outlast the
            // session.
            leftovers_.push_back("shared memory /dev/shm/" + name);
            ::shm_unlink(("/" + name).c_str());
        }
    }
}

// ---- the tray

std::size_t TraySession::startTray(const std::vector<std::string>& arguments) {
    // The tray's index is its position in trays_, which also names its log "tray-<index>.log"; a
    // failed start throws with the reason.
    const std::size_t index = trays_.size();
    std::string why;
    auto tray = Spawned::start((install_ / "qpylon_system_tray").string(), arguments,
                               root_ / ("tray-" + std::to_string(index) + ".log"), &why);
    if (!tray) throw std::runtime_error(why);
    trays_.push_back(std::move(tray));
    return index;
}

// nullopt on timeout, after the tray is killed; also when the tray was reaped elsewhere and has no
// code.
std::optional<int> TraySession::runTray(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    Spawned& tray = this->tray(startTray(arguments));
    std::optional<int> code = tray.wait(limit);
    if (!code && tray.running()) {
        tray.kill(SIGKILL);
        tray.wait(5000ms);
        return std::nullopt;
    }
    return code;
}

std::string TraySession::trayOutput() const {
    // Every run's log in order, each under a header with its index and pid.
    std::string all;
    for (std::size_t i = 0; i < trays_.size(); ++i) {
        all += "---- tray run " + std::to_string(i) + " (pid " + std::to_string(trays_[i]->pid()) + ")\n";
        all += trays_[i]->output();
    }
    return all;
}

bool TraySession::signalShutdownEvent() {
    // Sets the tray's named shutdown event through the event tool; true when the tool ends with 0.
    const auto result =
        quor::testing::runProgram(QUOR_EVENT_TOOL, {"set", "Local\\qpylon_system_tray_shutdown"}, 10000ms);
    return result.exitCode == 0;
}

// ---- the stubs' records

std::vector<Launch> TraySession::launches(const std::string& executable) const {
    std::vector<Launch> all;
    // "4321 --a b" gives pid 4321 and arguments "--a b"; "4321 " gives arguments ""; a line with
    // no blank takes the whole line as pid.
    for (const std::string& line : readLines(root_ / "launches" / executable)) {
        Launch launch;
        const std::size_t blank = line.find(' ');
        launch.pid = static_cast<pid_t>(std::atol(line.substr(0, blank).c_str()));
        launch.arguments = blank == std::string::npos ? "" : line.substr(blank + 1);
        all.push_back(launch);
    }
    return all;
}

bool TraySession::waitLaunches(const std::string& executable, std::size_t count,
                               std::chrono::milliseconds limit) const {
    // The record is read afresh on every poll.
    return waitUntil([&] { return launches(executable).size() >= count; }, limit);
}

// ---- the agent

std::vector<AgentRun> TraySession::agentRuns() const {
    // Each READY line starts a new run and is its first line; lines before the first READY belong
    // to no run. Two agent starts in one log give two runs.
    std::vector<AgentRun> runs;
    for (const std::string& line : readLines(agentLog_)) {
        if (line.rfind("READY pid=", 0) == 0) {
            AgentRun run;
            run.pid = static_cast<pid_t>(std::atol(line.c_str() + std::strlen("READY pid=")));
            runs.push_back(std::move(run));
        }
        if (!runs.empty()) runs.back().lines.push_back(line);
    }
    return runs;
}

std::string TraySession::agentLog() const { return readFile(agentLog_); }

bool TraySession::waitAgentRuns(std::size_t count, std::chrono::milliseconds limit) const {
    return waitUntil([&] { return agentRuns().size() >= count; }, limit);
}

// Only the latest run counts; what it has at the end is returned even when fewer than `count`
// arrived.
std::vector<Received> TraySession::waitReceived(std::size_t count, std::chrono::milliseconds limit) const {
    auto last = [&] {
        const std::vector<AgentRun> runs = agentRuns();
        return runs.empty() ? std::vector<Received>{} : runs.back().received();
    };
    waitUntil([&] { return last().size() >= count; }, limit);
    return last();
}

std::string TraySession::agentCommand(const std::string& line, std::chrono::milliseconds limit) const {
    // One line in, so answers holds exactly one entry and front() exists.
    return agentCommands({line}, limit).front();
}

// One connection for all lines, sent one at a time, each answer read up to its newline within
// `limit`. Bytes past that newline stay in `received` for the next answer. The first failed send,
// read or timeout ends the exchange; the answers from that one on stay empty.
std::vector<std::string> TraySession::agentCommands(const std::vector<std::string>& lines,
                                                    std::chrono::milliseconds limit) const {
    std::vector<std::string> answers(lines.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return answers;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = agentControl_.string();
    // At most one byte short of the buffer, so the zero from the value-initialised address ends
    // the path; setUp keeps the root short so the path fits.
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string received;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string text = lines[i] + "\n";
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
            if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) break;
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (received.find('\n') == std::string::npos) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                pollfd ready{fd, POLLIN, 0};
                // A timeout or interrupted poll loops back to check the deadline.
                if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
                char chunk[4096];
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got <= 0) break;
                received.append(chunk, static_cast<std::size_t>(got));
            }
            const std::size_t end = received.find('\n');
            if (end == std::string::npos) break;
            answers[i] = received.substr(0, end);
            received.erase(0, end + 1);
        }
    }
    ::close(fd);
    return answers;
}

// ---- the panel

void TraySession::panelSend(const std::string& command) {
    // Nothing is sent when no panel is running.
    if (panel_) panel_->Send(command);
}

// Every line read is kept in panelLines_ for failure reports; an empty result means a timeout or
// no panel.
std::string TraySession::takePanelLine(std::chrono::milliseconds limit) {
    std::string line;
    if (!panel_ || !panel_->ReadLine(line, limit)) return {};
    panelLines_.push_back(line);
    return line;
}

// Reads in short slices so a cancel is seen soon; lines without the prefix are skipped by the wait
// but kept in panelLines_. E.g. after "activate", waitPanel("clicked Activate") returns "clicked
// Activate ok".
std::string TraySession::waitPanel(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || waitsCancelled()) return {};
        const std::string line = takePanelLine(std::min(left, kReadSlice));
        // Without a panel nothing more can come, so the wait ends at once.
        if (line.empty() && !panel_) return {};
        if (!line.empty() && line.rfind(prefix, 0) == 0) return line;
    }
}

// Runs the whole period, collecting every line, unless cancelled.
std::vector<std::string> TraySession::panelLinesFor(std::chrono::milliseconds period) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + period;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || waitsCancelled()) return lines;
        const std::string line = takePanelLine(std::min(left, kReadSlice));
        if (!line.empty()) lines.push_back(line);
    }
}

const std::vector<std::string>& TraySession::panelLines() const { return panelLines_; }

bool TraySession::startPanel(std::string& why) {
    std::string program = QUOR_PANEL_FIXTURE;
    std::vector<std::string> arguments = options_.panel;
    // Under setsid when found: the fixture becomes setsid's first argument.
    if (!setsidProgram().empty()) {
        arguments.insert(arguments.begin(), program);
        program = setsidProgram();
    }
    panel_ = quor::testing::ChildProcess::Program(program, arguments, &why);
    // Ready only once the panel's "ready" line comes within 20 s.
    return panel_ && !waitPanel("ready", 20000ms).empty();
}

bool TraySession::restartPanel(std::optional<std::vector<std::string>> panel) {
    // New arguments replace the stored ones, so later restarts use them too.
    if (panel) options_.panel = std::move(*panel);
    if (panel_) {
        panel_->Send("quit");
        panel_->CloseInput();
        if (!panel_->Wait(10000ms)) panel_->Kill(SIGKILL);
        panel_.reset();
    }
    std::string why;
    return startPanel(why);
}

// ---- the snapshot

std::optional<Snapshot> TraySession::snapshot() const {
    const std::string text = readFile(snapshotFile_);
    // No file, or an empty one, means the tray has written no snapshot yet.
    if (text.empty()) return std::nullopt;
    try {
        return Snapshot(Json::parse(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Snapshot> TraySession::waitSnapshot(const std::function<bool(const Snapshot&)>& accept,
                                                  std::chrono::milliseconds limit) const {
    std::optional<Snapshot> found;
    waitUntil(
        [&] {
            found = snapshot();
            return found && accept(*found);
        },
        limit);
    // waitUntil's final call leaves its last snapshot in `found` even on failure, so it is checked
    // once more here.
    if (found && !accept(*found)) return std::nullopt;
    return found;
}

std::optional<Snapshot> TraySession::waitOnScreen(const std::function<bool(const Snapshot&)>& accept,
                                                  std::chrono::milliseconds limit) const {
    std::optional<Snapshot> found;
    // Both views must agree: the snapshot's window is visible and accepted, and the first visible
    // X window of the tray has exactly the snapshot's rect.
    const auto onScreen = [&] {
        found = snapshot();
        if (!found || !found->windowVisible() || !accept(*found)) return false;
        const std::optional<Rect> mapped = trayWindowGeometry();
        const Rect placed = found->windowRect();
        return mapped && mapped->x == placed.x && mapped->y == placed.y && mapped->width == placed.width &&
               mapped->height == placed.height;
    };
    if (waitUntil(onScreen, limit)) return found;
    return std::nullopt;
}

// ---- the X server

std::optional<std::string> TraySession::xdotool(const std::vector<std::string>& arguments) const {
    // xdotool is looked up on PATH at each call; a non-zero exit gives nullopt.
    const auto result = quor::testing::runProgram(findProgram("xdotool"), arguments, 20000ms);
    if (result.exitCode != 0) return std::nullopt;
    return result.out;
}

bool TraySession::click(Point at) const {
    // --sync waits until the pointer is there; the 0.1 s pause comes before button 1 is clicked.
    return xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "sleep", "0.1", "click", "1"})
        .has_value();
}

bool TraySession::wheel(Point at, int notchesDown) const {
    if (notchesDown == 0) return moveTo(at);
    // Buttons 5 and 4 are the X wheel's down and up: -3 notches gives "--repeat 3 ... 4", and zero
    // only moves the pointer.
    return xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "sleep", "0.1", "click",
                    "--repeat", std::to_string(std::abs(notchesDown)), "--delay", "60", notchesDown > 0 ? "5" : "4"})
        .has_value();
}

bool TraySession::moveTo(Point at) const {
    return xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)}).has_value();
}

// Button 1 goes down at `from`, the pointer moves in `steps` equal steps with integer division,
// and the button goes up at `to`. From (0,0) to (100,50) in 4 steps: (25,12), (50,25), (75,37),
// (100,50). Zero steps adds no moves, so the button is released at `from`.
bool TraySession::drag(Point from, Point to, int steps) const {
    std::vector<std::string> arguments{"mousemove", "--sync", std::to_string(from.x), std::to_string(from.y),
                                       "sleep",     "0.1",    "mousedown",            "1",
                                       "sleep",     "0.1"};
    for (int i = 1; i <= steps; ++i) {
        const int x = from.x + (to.x - from.x) * i / steps;
        const int y = from.y + (to.y - from.y) * i / steps;
        arguments.insert(arguments.end(), {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.03"});
    }
    arguments.insert(arguments.end(), {"sleep", "0.1", "mouseup", "1"});
    return xdotool(arguments).has_value();
}

bool TraySession::key(const std::string& name) const { return xdotool({"key", name}).has_value(); }

// True when any visible X window belongs to that tray's pid.
bool TraySession::trayWindowMapped(std::size_t index) const {
    if (index >= trays_.size()) return false;
    const auto found = xdotool({"search", "--onlyvisible", "--pid", std::to_string(trays_[index]->pid())});
    return found && !found->empty();
}

std::optional<Rect> TraySession::trayWindowGeometry(std::size_t index) const {
    if (index >= trays_.size()) return std::nullopt;
    const auto found = xdotool({"search", "--onlyvisible", "--pid", std::to_string(trays_[index]->pid())});
    if (!found || found->empty()) return std::nullopt;
    // The first of possibly several window ids, one per line.
    const std::string id = found->substr(0, found->find('\n'));
    const auto shell = xdotool({"getwindowgeometry", "--shell", id});
    if (!shell) return std::nullopt;
    Rect rect;
    std::istringstream lines(*shell);
    // Reads the KEY=value lines of --shell output; keys not shown stay zero.
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X") rect.x = value;
        if (name == "Y") rect.y = value;
        if (name == "WIDTH") rect.width = value;
        if (name == "HEIGHT") rect.height = value;
    }
    return rect;
}

std::string TraySession::screenshot(const std::string& name, Rect area) const {
    // A zero or negative area makes no file and returns an empty string.
    if (area.width <= 0 || area.height <= 0) return {};
    std::error_code ignored;
    fs::create_directories(screensDirectory(), ignored);
    // Named from the session's name, e.g. "demo" and "main" give "demo_main.png"; a later shot of
    // the same name overwrites it.
    const fs::path file = screensDirectory() / (options_.name + "_" + name + ".png");
    const auto result = quor::testing::runProgram(
        QUOR_XCLIENT,
        {"grab", std::to_string(area.x), std::to_string(area.y), std::to_string(area.width),
         std::to_string(area.height), file.string()},
        20000ms);
    return result.exitCode == 0 ? file.string() : std::string();
}

std::string TraySession::screenshotWindow(const std::string& name) const {
    const std::optional<Snapshot> now = snapshot();
    // The area is the snapshot's window rect; no snapshot gives an empty string.
    return now ? screenshot(name, now->windowRect()) : std::string();
}

// True when the X server ended on SIGTERM; it is killed otherwise. Resetting x_ keeps
// endEverything from ending it again.
bool TraySession::stopDisplay() {
    if (!x_) return false;
    x_->Kill(SIGTERM);
    const bool ended = x_->Wait(10000ms).has_value() || x_->Ended();
    if (!ended) x_->Kill(SIGKILL);
    x_->Wait(5000ms);
    x_.reset();
    return ended;
}

std::string TraySession::keepSnapshot(const std::string& name) const {
    std::error_code error;
    fs::create_directories(screensDirectory(), error);
    const fs::path file = screensDirectory() / (options_.name + "_" + name + ".json");
    fs::copy_file(snapshotFile_, file, fs::copy_options::overwrite_existing, error);
    // An empty string when the folder or the copy failed.
    return error ? std::string() : file.string();
}

// ---- the window manager

std::string TraySession::windowManagerName() const {
    // Expects a first line "wm <name>": "wm box" gives "box", and a bare "wm" gives an empty name.
    const auto result = quor::testing::runProgram(QUOR_XCLIENT, {"wm"}, 10000ms);
    std::string line = result.out.substr(0, result.out.find('\n'));
    if (result.exitCode != 0 || line.rfind("wm", 0) != 0) return {};
    return line.size() > 3 ? line.substr(3) : std::string();
}

std::vector<Json> TraySession::managedTrayWindows(std::size_t index) const {
    std::vector<Json> windows;
    if (index >= trays_.size()) return windows;
    const auto result =
        quor::testing::runProgram(QUOR_XCLIENT, {"windows", std::to_string(trays_[index]->pid())}, 10000ms);
    if (result.exitCode != 0) return windows;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // Only lines "window <json>" count; a line whose JSON does not parse is skipped.
        if (line.rfind("window ", 0) != 0) continue;
        try {
            windows.push_back(Json::parse(line.substr(std::strlen("window "))));
        } catch (const std::exception&) {
        }
    }
    return windows;
}

namespace {

// Another X client with `arguments` (its mode first), once it said its first
// line, which starts with `ready` (kept in `said`); nothing (with `why`) when
// it did not.
std::unique_ptr<quor::testing::ChildProcess> startXClient(const std::vector<std::string>& arguments,
                                                          const std::string& ready, const std::string& failure,
                                                          std::string* why, std::string* said = nullptr) {
    auto client = quor::testing::ChildProcess::Program(QUOR_XCLIENT, arguments, why);
    if (!client) return nullptr;
    std::string line;
    // The reason includes the line that did come, empty when none came within 20 s.
    if (!client->ReadLine(line, 20000ms) || line.rfind(ready, 0) != 0) {
        if (why != nullptr) *why = failure + ": " + line;
        return nullptr;
    }
    if (said != nullptr) *said = line;
    return client;
}

}  // namespace

std::unique_ptr<quor::testing::ChildProcess> TraySession::showOtherWindow(Rect area, Rect* placed,
                                                                          std::string* why) const {
    std::string line;
    // The client answers "shown <pid> <x> <y> <width> <height>"; the pid is read past and the
    // placement handed back through `placed`.
    auto client = startXClient({"show", std::to_string(area.x), std::to_string(area.y), std::to_string(area.width),
                                std::to_string(area.height)},
                               "shown ", "the other client's window did not show", why, &line);
    if (!client) return nullptr;
    std::istringstream words(line.substr(std::strlen("shown ")));
    long pid = 0;
    Rect at;
    words >> pid >> at.x >> at.y >> at.width >> at.height;
    if (placed != nullptr) *placed = at;
    return client;
}

std::unique_ptr<quor::testing::ChildProcess> TraySession::stealFocus(std::string* why) const {
    // Ready once its first line starts with "focused ".
    return startXClient({"focus"}, "focused ", "the other client did not get the focus", why);
}

std::unique_ptr<quor::testing::ChildProcess> TraySession::startX11Tray(std::string* why) const {
    // Ready once its first line starts with "tray-manager ".
    return startXClient({"tray"}, "tray-manager ", "the X11 tray manager did not take the selection", why);
}

}  // namespace e2e_window
