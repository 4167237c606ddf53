// scripts/run's driver (qpylon_tray_demo) as a user at a terminal meets it,
// on a desktop that stands for the user's: a private X server and session
// bus with the test panel as a panel that shows tray icons, as a watcher
// whose panel has not come, or not at all. The driver's report is read line
// by line as it is written; a user's Ctrl-C is a SIGINT to the driver's
// process group, as a terminal sends it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "quor/testing/child_process.h"
#include "support/tray_session.h"

namespace e2e_window {
namespace {

using quor::testing::ChildProcess;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace fs = std::filesystem;

// A walk-through on the driver's private desktop, with every wait in it
// bounded, ends well within this.
constexpr std::chrono::milliseconds kWalkThrough{200000};

const std::string kHostMissing =
    "No panel on this desktop shows tray icons: its session bus has no StatusNotifierItem host.";
const std::string kIconInPanel = "Its icon is in the panel";
// Starts a program in a session and process group of its own, in place
// (the program keeps the pid).
const std::string kSetsid = "/usr/bin/setsid";

class Demo : public testing::Test {
protected:
    void SetUp() override {
        if (!TraySession::programBuilt()) GTEST_SKIP() << "the tray program (qpylon_system_tray) is not built yet";
    }

    void TearDown() override {
        if (demo_ && demo_->Running()) {
            demo_->Kill(SIGKILL);
            demo_->Wait();
        }
        if (HasFailure() && demo_) {
            std::cerr << "---- what the driver said\n";
            for (const std::string& line : demo_->Lines()) std::cerr << line << "\n";
            if (session_) {
                std::cerr << "---- the panel\n";
                for (const std::string& line : session_->panelLines()) std::cerr << line << "\n";
            }
        }
        demo_.reset();
        if (session_) {
            EXPECT_THAT(session_->finish(), IsEmpty()) << "left behind by the scenario";
        }
        session_.reset();
    }

    // The user's desktop, with the panel's services `panel`.
    TraySession& desktop(std::vector<std::string> panel) {
        TraySession::Options options;
        options.panel = std::move(panel);
        options.name = "demo";
        session_ = std::make_unique<TraySession>(std::move(options));
        return *session_;
    }

    // The driver on that desktop (it inherits DISPLAY and the bus from here),
    // the leader of a process group of its own, as a shell runs a command
    // in the foreground: a Ctrl-C at the terminal reaches that whole group.
    void startDemo(const std::vector<std::string>& arguments = {}) {
        std::string why;
        std::vector<std::string> all{QUOR_TRAY_DEMO};
        all.insert(all.end(), arguments.begin(), arguments.end());
        demo_ = ChildProcess::Program(kSetsid, all, &why);
        ASSERT_TRUE(demo_) << why;
    }

    // The user's Ctrl-C at the terminal.
    void pressCtrlC() { ASSERT_EQ(::killpg(demo_->pid(), SIGINT), 0); }

    // Reads the driver's lines up to the first that holds `part`; that line,
    // or nothing when it did not come.
    std::optional<std::string> waitLine(const std::string& part, std::chrono::milliseconds limit = kWait) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (std::string line;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !demo_->ReadLine(line, left)) return std::nullopt;
            if (line.find(part) != std::string::npos) return line;
        }
    }

    // The rest of the report once the driver ended, and whether it ended
    // with 0.
    bool endsWithZero(std::string& rest, std::chrono::milliseconds limit = kWalkThrough) {
        EXPECT_TRUE(demo_->ReadToEnd(rest, limit)) << "the driver's report did not end";
        const std::optional<int> status = demo_->Wait(10000ms);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // The pictures the report names were written by this run.
    void expectPictures(const std::string& report, fs::file_time_type since) {
        if (QUOR_TRAY_VIEWS_PENDING) return;
        for (const std::string label : {"Main view:", "Device view:", "Its end:"}) {
            std::smatch named;
            ASSERT_TRUE(std::regex_search(report, named, std::regex(label + " +(/\\S+\\.png)\n")))
                << "no path after \"" << label << "\"";
            const fs::path picture = named[1].str();
            ASSERT_TRUE(fs::exists(picture)) << picture;
            EXPECT_GT(fs::file_size(picture), 0u) << picture;
            EXPECT_GE(fs::last_write_time(picture), since) << picture << " is from an earlier run";
        }
    }

    std::unique_ptr<TraySession> session_;
    std::unique_ptr<ChildProcess> demo_;
};

// The report names the missing host, which desktops have one and the GNOME
// extension's package, then walks through on the private desktop, names
// the pictures it saved and ends with 0 on its own, the tray never started
// on the user's desktop.
struct NoHost {
    const char* name;
    std::vector<std::string> panel;
};
void PrintTo(const NoHost& desktop, std::ostream* out) { *out << desktop.name; }

class DemoWithoutHost : public Demo, public testing::WithParamInterface<NoHost> {};

TEST_P(DemoWithoutHost, SaysSoWalksThroughPrivatelyAndEndsWithZero) {
    const fs::file_time_type started = fs::file_time_type::clock::now() - 2s;
    TraySession& s = desktop(GetParam().panel);
    ASSERT_TRUE(s.ready()) << s.error();
    startDemo();
    ASSERT_TRUE(demo_);
    std::string first, second;
    ASSERT_TRUE(demo_->ReadLine(first, kWait));
    ASSERT_TRUE(demo_->ReadLine(second, kWait));
    EXPECT_EQ(first, kHostMissing);
    EXPECT_THAT(second, HasSubstr("GNOME needs the package gnome-shell-extension-appindicator"));
    std::string rest;
    EXPECT_TRUE(endsWithZero(rest));
    EXPECT_THAT(rest, HasSubstr("Everything went as it should.\n"));
    EXPECT_THAT(rest, HasSubstr("Run scripts/run again once a panel on this desktop shows tray icons"));
    EXPECT_THAT(rest, Not(HasSubstr("The tray runs on " + s.display())));
    EXPECT_THAT(rest, Not(HasSubstr(kIconInPanel)));
    expectPictures(rest, started);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DemoWithoutHost,
                         testing::Values(NoHost{"NoWatcher", {"--notifications", "--portal"}},
                                         NoHost{"WatcherWithoutHost", {"--watcher", "--no-host", "--notifications"}}),
                         [](const testing::TestParamInfo<NoHost>& info) { return std::string(info.param.name); });

// A panel that comes while the driver walks through privately, noticed
// from the watcher's new owner or from its host-registered signal: after
// the walk-through the report says so and gives the usual message, the tray
// runs on the user's desktop (its icon registers there), and a Ctrl-C ends
// the tray and then the driver with 0.
struct LateHost {
    const char* name;
    std::vector<std::string> panel;
    const char* before;  // sent to the panel before the driver starts
    const char* comes;   // sent once the driver said that no host is there
    const char* done;    // the panel's line for it
};
void PrintTo(const LateHost& panel, std::ostream* out) { *out << panel.name; }

class DemoWithLateHost : public Demo, public testing::WithParamInterface<LateHost> {};

TEST_P(DemoWithLateHost, PutsTheTrayOnTheDesktopAfterTheWalkThrough) {
    const LateHost& late = GetParam();
    TraySession& s = desktop(late.panel);
    ASSERT_TRUE(s.ready()) << s.error();
    if (*late.before != '\0') {
        s.panelSend(late.before);
        ASSERT_FALSE(s.waitPanel("watcher-dropped").empty());
    }
    startDemo();
    ASSERT_TRUE(demo_);
    ASSERT_TRUE(waitLine(kHostMissing));
    s.panelSend(late.comes);
    ASSERT_FALSE(s.waitPanel(late.done).empty());
    ASSERT_TRUE(waitLine("Everything went as it should.", kWalkThrough)) << "the walk-through did not go well";
    EXPECT_TRUE(waitLine("A panel on this desktop shows tray icons now."));
    // The usual message, about the user's display (not the private one).
    std::string where, icon;
    ASSERT_TRUE(demo_->ReadLine(where, kWait));
    ASSERT_TRUE(demo_->ReadLine(icon, kWait));
    EXPECT_EQ(where.rfind("The tray runs on " + s.display() + " from ", 0), 0u) << where;
    EXPECT_EQ(icon.rfind(kIconInPanel, 0), 0u) << icon;
    ASSERT_FALSE(s.waitPanel("item ").empty()) << "the tray's icon did not register with the user's panel";
    pressCtrlC();
    std::string rest;
    EXPECT_TRUE(endsWithZero(rest));
    EXPECT_THAT(rest, HasSubstr("Asking the tray to end.\nThe tray ended with 0.\n"));
    EXPECT_THAT(rest, Not(HasSubstr("LEFT BEHIND")));
}

INSTANTIATE_TEST_SUITE_P(
    Panels, DemoWithLateHost,
    testing::Values(LateHost{"TheWatcherComes", {"--watcher", "--notifications"}, "drop-watcher", "take-watcher",
                             "watcher-owned"},
                    LateHost{"AHostRegisters", {"--watcher", "--no-host", "--notifications"}, "", "register-host",
                             "host-registered"}),
    [](const testing::TestParamInfo<LateHost>& info) { return std::string(info.param.name); });

// A desktop whose panel shows tray icons: the report is the one it always
// was, the tray runs there until a Ctrl-C, which ends it in order, and the
// driver ends with 0.
TEST_F(Demo, WithAPanelTheTrayRunsOnTheDesktopUntilCtrlC) {
    TraySession& s = desktop({"--watcher", "--notifications", "--portal"});
    ASSERT_TRUE(s.ready()) << s.error();
    startDemo();
    ASSERT_TRUE(demo_);
    std::string first, second, third;
    ASSERT_TRUE(demo_->ReadLine(first, kWait));
    ASSERT_TRUE(demo_->ReadLine(second, kWait));
    ASSERT_TRUE(demo_->ReadLine(third, kWait));
    EXPECT_TRUE(std::regex_match(first, std::regex("The tray runs on " + s.display() + " from /\\S+/programs/QPYLON\\.")))
        << first;
    EXPECT_EQ(second,
              "Its icon is in the panel (desktops with a StatusNotifierItem host; GNOME needs its AppIndicator");
    EXPECT_EQ(third, "extension). Click it to open the window; quit from the window (or press Ctrl-C here).");
    ASSERT_FALSE(s.waitPanel("item ").empty()) << "the tray's icon did not register with the panel";
    // The user's click: the window opens on the user's display.
    s.panelSend("activate");
    EXPECT_EQ(s.waitPanel("clicked Activate"), "clicked Activate ok");
    EXPECT_TRUE(waitUntil([&] {
        const auto shown = s.xdotool({"search", "--onlyvisible", "--name", ""});
        return shown && !shown->empty();
    })) << "no window opened on the desktop";
    pressCtrlC();
    std::string rest;
    EXPECT_TRUE(endsWithZero(rest, kWait));
    EXPECT_THAT(rest, HasSubstr("Asking the tray to end.\nThe tray ended with 0.\n"));
    EXPECT_THAT(rest, HasSubstr("What the agent (run 1"));
    EXPECT_THAT(rest, Not(HasSubstr("LEFT BEHIND")));
    EXPECT_FALSE(s.waitPanel("item-gone", 5000ms).empty()) << "the icon stayed in the panel";
}

// Whether `pid` is a process that has not ended (a zombie has).
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ...": the name may hold blanks and brackets.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// A Ctrl-C at the terminal while the driver walks through on its private
// desktop, the headless road or the road of a desktop without a host: the
// driver asks the tray to end and waits for it, ends the agent, the test
// panel, the bus and the X server, says what it did, and ends with 130 (an
// interrupted command). No process it started is left.
struct Interruption {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> panel;  // the user's desktop
    const char* after;               // Ctrl-C once the driver said this
    bool needsViews;
};
void PrintTo(const Interruption& interruption, std::ostream* out) { *out << interruption.name; }

class DemoInterrupted : public Demo, public testing::WithParamInterface<Interruption> {};

TEST_P(DemoInterrupted, EndsEverythingItStartedInOrder) {
    const Interruption& ctrlC = GetParam();
    if (ctrlC.needsViews && QUOR_TRAY_VIEWS_PENDING) GTEST_SKIP() << "the device views are not built yet";
    TraySession& s = desktop(ctrlC.panel);
    ASSERT_TRUE(s.ready()) << s.error();
    const std::vector<pid_t> desktopProcesses = descendantsOf(::getpid());
    const std::set<pid_t> before(desktopProcesses.begin(), desktopProcesses.end());
    startDemo(ctrlC.arguments);
    ASSERT_TRUE(demo_);
    ASSERT_TRUE(waitLine(ctrlC.after, kWalkThrough)) << "the driver did not say \"" << ctrlC.after << "\"";
    // The tray (its short name is cut to 15 characters), its X server and
    // bus are there. This process takes in whatever the driver leaves
    // behind (it is a child subreaper), so what is new below it after the
    // driver ended was left behind.
    EXPECT_TRUE(waitUntil([&] {
        std::set<std::string> names;
        for (pid_t pid : descendantsOf(demo_->pid())) names.insert(processName(pid));
        return names.count("qpylon_system_t") && names.count("Xvfb") && names.count("dbus-daemon");
    })) << "no tray on a private desktop below the driver";

    pressCtrlC();
    std::string rest;
    EXPECT_TRUE(demo_->ReadToEnd(rest, kWait)) << "the driver did not end";
    const std::optional<int> status = demo_->Wait(10000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 130)
        << (WIFSIGNALED(*status) ? "killed by signal " + std::to_string(WTERMSIG(*status))
                                 : "exit " + std::to_string(WEXITSTATUS(*status)));
    EXPECT_THAT(rest, HasSubstr("Interrupted: ending what the walk-through started.\n"
                                "Asking the tray to end.\n"
                                "The tray ended with 0.\n"
                                "Ending the agent, the test panel, the session bus and the X server.\n"));
    EXPECT_THAT(rest, HasSubstr("Everything the walk-through started has ended.\n"));
    EXPECT_THAT(rest, Not(HasSubstr("FAILED")));
    EXPECT_THAT(rest, Not(HasSubstr("LEFT BEHIND")));
    EXPECT_THAT(rest, Not(HasSubstr("Everything went as it should.")));
    EXPECT_THAT(rest, Not(HasSubstr(kIconInPanel))) << "the tray went on the user's desktop after all";
    for (pid_t pid : descendantsOf(::getpid())) {
        if (!before.count(pid) && running(pid)) ADD_FAILURE() << "left running: " << pid << " " << processName(pid);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DemoInterrupted,
    testing::Values(Interruption{"RightAfterTheTrayStarted", {"--headless"}, {"--watcher", "--notifications"},
                                 "Private desktop ", false},
                    Interruption{"OnceTheIconIsInThePanel", {"--headless"}, {"--watcher", "--notifications"},
                                 "The icon registered with the panel", false},
                    Interruption{"WhileTheWindowIsOpen", {"--headless"}, {"--watcher", "--notifications"},
                                 "The window opened at", true},
                    Interruption{"OnTheRoadWithoutAHost", {}, {"--notifications", "--portal"},
                                 "The icon registered with the panel", false}),
    [](const testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e_window
