// The tray program end to end: the real qpylon_system_tray launched from a
// scratch install folder on a desktop of its own, against the test agent
// that its own launch starts, the test panel on its session bus, and real
// input through the X server. Each scenario saves pictures of the window
// under build/screens/e2e_window/.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/text_format.h>

#include "quor/protocol/system_tray.pb.h"
#include "quor/testing/process_stats.h"
#include "quor/testing/proto_ids.h"
#include "support/tray_session.h"

namespace e2e_window {
namespace {

using quor::testing::residentKb;
using quor::testing::waitQuiet;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

// What the tray sends first on every connection, in this order.
const std::vector<std::string> kConnectSequence{
    "SUBSCRIBE /updates/frontend_restart_incoming",
    "SUBSCRIBE /system_tray/notification",
    "SUBSCRIBE /system_tray/list",
    "SUBSCRIBE /system_tray/list/partial",
    "GET /system_tray/list",
    "SUBSCRIBE /logging/pylon_system_tray/changed",
    "GET /logging/pylon_system_tray/status",
};

std::vector<std::string> routes(const std::vector<Received>& received, std::size_t count) {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < received.size() && i < count; ++i) all.push_back(received[i].route());
    return all;
}

// A file name: a parameterised test's names hold slashes.
std::string currentTestName() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The scenarios that work in the device views skip themselves while the
// window's view code is still the first placeholder.
#define REQUIRE_VIEWS()                                                                                    \
    do {                                                                                                   \
        if (QUOR_TRAY_VIEWS_PENDING)                                                                       \
            GTEST_SKIP() << "the views are not built yet (the window's view code is still the placeholder)"; \
    } while (false)

// Whether the panel's "icon" line ("icon <count> <w>x<h>,... <shown pixels>")
// says that the item has a picture with something in it.
bool iconShows(const std::string& line) {
    std::istringstream in(line);
    std::string word, sizes;
    long count = 0, shown = 0;
    return (in >> word >> count >> sizes >> shown) && word == "icon" && count > 0 && shown > 0;
}

// How many lines of `text` hold `part`.
std::size_t linesWith(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) ++count;
    }
    return count;
}

// The sample description with another title, in a file of its own for
// as long as this lives; the path is empty when the sample did not parse.
class RenamedDescription {
public:
    explicit RenamedDescription(const std::string& title) {
        quor::protocol::system_tray::SystemTray tray;
        std::ifstream in(TraySession::sampleDescription());
        std::stringstream text;
        text << in.rdbuf();
        if (!google::protobuf::TextFormat::ParseFromString(text.str(), &tray)) return;
        tray.set_title(title);
        static int made = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("renamed-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".txtpb");
        std::string printed;
        google::protobuf::TextFormat::PrintToString(tray, &printed);
        std::ofstream(path_) << printed;
    }
    ~RenamedDescription() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TrayWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!TraySession::programBuilt()) GTEST_SKIP() << "the tray program (qpylon_system_tray) is not built yet";
    }

    void TearDown() override {
        if (!session_) return;
        if (HasFailure()) {
            std::cerr << session_->trayOutput() << "---- agent\n" << session_->agentLog() << "---- panel\n";
            for (const std::string& line : session_->panelLines()) std::cerr << line << "\n";
            const std::string kept = session_->keepSnapshot("snapshot");
            if (!kept.empty()) std::cerr << "---- the last snapshot: " << kept << "\n";
        }
        EXPECT_THAT(session_->finish(), IsEmpty()) << "left behind by the scenario";
        session_.reset();
    }

    TraySession& session(TraySession::Options options = {}) {
        if (!session_) {
            options.name = currentTestName();
            session_ = std::make_unique<TraySession>(std::move(options));
        }
        return *session_;
    }

    // Starts the first tray and waits until it has subscribed at the agent
    // that its launch started and its icon is on the panel.
    void startTray(TraySession::Options options = {}) {
        TraySession& s = session(std::move(options));
        ASSERT_TRUE(s.ready()) << s.error();
        s.startTray();
        ASSERT_TRUE(s.waitAgentRuns(1)) << "the tray's launch started no agent";
        ASSERT_THAT(routes(s.waitReceived(kConnectSequence.size()), kConnectSequence.size()),
                    ElementsAreArray(kConnectSequence));
        itemLine_ = s.waitPanel("item ");
        ASSERT_FALSE(itemLine_.empty()) << "the icon did not register with the panel";
    }


    // A click on the icon as the panel makes it; the snapshot of the shown
    // window with the devices in it.
    Snapshot openWindow() {
        TraySession& s = *session_;
        s.panelSend("activate");
        EXPECT_EQ(s.waitPanel("clicked Activate"), "clicked Activate ok");
        std::optional<Snapshot> shown =
            s.waitOnScreen([](const Snapshot& snapshot) { return snapshot.text("Wireless Headset") != nullptr; });
        if (!shown) {
            ADD_FAILURE() << "the window did not open on the main view where the snapshot places it";
            return s.snapshot().value_or(Snapshot(Json::object()));
        }
        return *shown;
    }

    // A click on the device's name in the main view; the device view.
    Snapshot openDevice(const std::string& name, const std::string& controlText) {
        TraySession& s = *session_;
        const std::optional<Snapshot> now = s.snapshot();
        const Json* device = now ? now->text(name) : nullptr;
        if (device == nullptr) {
            ADD_FAILURE() << name << " is not on screen";
            return Snapshot(Json::object());
        }
        EXPECT_TRUE(s.click(Rect::of((*device)["rect"]).center()));
        std::optional<Snapshot> view =
            s.waitOnScreen([&](const Snapshot& snapshot) { return snapshot.text(controlText) != nullptr; });
        if (!view) {
            ADD_FAILURE() << "the view of " << name << " did not open where the snapshot places it";
            return s.snapshot().value_or(Snapshot(Json::object()));
        }
        return *view;
    }

    // The bus name of the icon as it registered (a JSON string).
    std::string registeredService() const {
        const std::size_t start = itemLine_.find(' ') + 1;
        return itemLine_.substr(start, itemLine_.find(' ', start) - start);
    }

    void screenshot(const std::string& name) {
        const std::string path = session_->screenshotWindow(name);
        EXPECT_FALSE(path.empty()) << "no picture of the window for " << name;
    }

    std::unique_ptr<TraySession> session_;
    std::string itemLine_;
};

// ---------------------------------------------------------------------------
// Start-up

// The launch starts the agent and the main application, the icon appears
// with the title as its tooltip (the default until the agent's description
// names another), and the tray subscribes in its fixed order.
TEST_F(TrayWindow, StartUpLaunchesSubscribesAndShowsTheIcon) {
    TraySession::Options options;
    // The agent's description names the suite differently: the tooltip follows.
    const RenamedDescription renamed("Pylon Studio");
    ASSERT_FALSE(renamed.path().empty());
    options.description = renamed.path();
    startTray(options);
    TraySession& s = *session_;

    const std::vector<Launch> agents = s.launches("qpylon_agent.exe");
    ASSERT_GE(agents.size(), 1u);
    EXPECT_EQ(agents[0].arguments, "");
    ASSERT_TRUE(s.waitLaunches("qpylon.exe", 1));
    EXPECT_EQ(s.launches("qpylon.exe")[0].arguments, "--notray");

    const std::vector<AgentRun> runs = s.agentRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(std::any_of(runs[0].lines.begin(), runs[0].lines.end(),
                            [](const std::string& line) { return line == "SERVED 1 list"; }));
    for (const Received& received : runs[0].received()) EXPECT_EQ(received.connection, 1) << received.route();

    EXPECT_THAT(itemLine_, HasSubstr("/StatusNotifierItem"));
    std::string tooltip;
    EXPECT_TRUE(waitUntil([&] {
        s.panelSend("tooltip");
        tooltip = s.waitPanel("tooltip", 5000ms);
        if (tooltip == "tooltip \"Pylon Studio\"") return true;
        std::this_thread::sleep_for(200ms);
        return false;
    })) << tooltip;

    // The icon carries the program's picture, as the panel reads it.
    std::string icon;
    EXPECT_TRUE(waitUntil([&] {
        s.panelSend("icon");
        icon = s.waitPanel("icon", 5000ms);
        if (iconShows(icon)) return true;
        std::this_thread::sleep_for(200ms);
        return false;
    })) << icon;

    // Started, the window stays hidden.
    EXPECT_FALSE(s.trayWindowMapped());
    EXPECT_TRUE(s.tray().running());
    if (!QUOR_TRAY_VIEWS_PENDING) {
        openWindow();
        screenshot("opened");
    }
}

// ---------------------------------------------------------------------------
// The window

// A click on the icon opens the window against the synthetic panel along
// the bottom edge: 350 wide, at the right edge, its bottom on the screen's.
TEST_F(TrayWindow, AClickOnTheIconOpensTheWindowAtTheBottomRight) {
    REQUIRE_VIEWS();
    startTray();
    TraySession& s = *session_;
    const Snapshot shown = openWindow();
    screenshot("main_view");

    const Rect rect = shown.windowRect();
    EXPECT_EQ(rect.width, 350);
    EXPECT_EQ(rect.x, 1280 - 350);
    EXPECT_EQ(rect.y + rect.height, 800);
    EXPECT_GT(rect.height, 100);
    EXPECT_LE(rect.height, 400);  // at most half the screen
    const std::optional<Rect> onScreen = s.trayWindowGeometry();
    ASSERT_TRUE(onScreen) << "the X server has no window of the tray mapped";
    EXPECT_EQ(onScreen->x, rect.x);
    EXPECT_EQ(onScreen->y, rect.y);
    EXPECT_EQ(onScreen->width, 350);
    EXPECT_EQ(onScreen->height, rect.height);
    for (const char* name : {"Wireless Headset", "Gaming Mouse", "Analog Keyboard"}) {
        EXPECT_NE(shown.text(name), nullptr) << name;
    }
}

// A drag of the mouse's DPI slider with real pointer events reaches the
// agent as SET "/system_tray/update" with the value snapped to the slider's
// step (50, from 400).
TEST_F(TrayWindow, DraggingASliderSendsTheSnappedValueToTheAgent) {
    REQUIRE_VIEWS();
    startTray();
    TraySession& s = *session_;
    openWindow();
    const Snapshot view = openDevice("Gaming Mouse", "DPI");
    screenshot("device_view");

    const Json* slider = view.near("DPI", ".Slider");
    ASSERT_NE(slider, nullptr) << "no slider beside \"DPI\"";
    EXPECT_EQ((*slider)["value"], 1600.0);
    const Rect track = Rect::of((*slider)["rect"]);
    const Point thumb{(*slider)["thumb"]["x"].get<int>(), (*slider)["thumb"]["y"].get<int>()};
    ASSERT_TRUE(track.contains(thumb)) << track.str();
    ASSERT_TRUE(view.windowRect().contains(thumb)) << "the slider is outside the window";
    // About a third of the track to the right, at a pixel that is no whole
    // step by itself, so the value has to be snapped.
    const Point target{std::min(thumb.x + track.width / 3 + 3, track.x + track.width - 4), thumb.y};
    ASSERT_TRUE(s.drag(thumb, target));

    const std::optional<Snapshot> moved = s.waitSnapshot([](const Snapshot& snapshot) {
        const Json* now = snapshot.near("DPI", ".Slider");
        return now != nullptr && (*now)["value"] != 1600.0;
    });
    ASSERT_TRUE(moved) << "the slider did not move";
    const double value = (*moved->near("DPI", ".Slider"))["value"];
    EXPECT_GT(value, 1600.0);
    EXPECT_EQ(value, static_cast<int>(value));
    EXPECT_EQ((static_cast<int>(value) - 400) % 50, 0) << value;
    screenshot("dragged");

    // The last update the agent got for the slider carries that value.
    const std::string id = "mouse-19c2e0/dpi";
    std::optional<int> sent;
    EXPECT_TRUE(waitUntil([&] {
        sent.reset();
        for (const Received& received : s.agentRuns().back().received()) {
            if (received.route() != "SET /system_tray/update") continue;
            quor::protocol::system_tray::Control_QueuedUpdate queued;
            if (!google::protobuf::TextFormat::ParseFromString(received.text, &queued)) continue;
            const auto it = queued.updates().find(id);
            if (it != queued.updates().end()) sent = it->second.int_value();
        }
        return sent == static_cast<int>(value);
    })) << "last value sent: " << (sent ? std::to_string(*sent) : "none");
    // Every value sent on the way was a whole step too.
    for (const Received& received : s.agentRuns().back().received()) {
        if (received.route() != "SET /system_tray/update") continue;
        quor::protocol::system_tray::Control_QueuedUpdate queued;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(received.text, &queued)) << received.text;
        const auto it = queued.updates().find(id);
        if (it != queued.updates().end()) {
            EXPECT_EQ((it->second.int_value() - 400) % 50, 0) << received.text;
        }
    }
    // And the agent took it into its description.
    EXPECT_THAT(s.agentCommand("description"), HasSubstr("value: " + std::to_string(static_cast<int>(value))));
    // The window still shows the value the user left it at.
    EXPECT_TRUE(s.waitSnapshot([&](const Snapshot& snapshot) {
        const Json* now = snapshot.near("DPI", ".Slider");
        return now != nullptr && (*now)["value"] == value;
    }));
}

// On a 1920 x 1080 screen the window may take 540 lines, less than the
// headset's view: its last control (the equalizer's list, with the selected
// entry under its title) starts out of sight. Real wheel notches, some of
// them over the sidetone slider, scroll it in without touching the slider or
// sending anything; the bar widens under the pointer; a real click on the
// last control opens its list, and an entry clicked there reaches the
// agent. Pictures of the scrolled view and of the bar in both themes.
TEST_F(TrayWindow, AViewTallerThanTheWindowScrollsByRealWheelNotches) {
    REQUIRE_VIEWS();
    TraySession::Options options;
    options.screenWidth = 1920;
    options.screenHeight = 1080;
    startTray(options);
    TraySession& s = *session_;
    openWindow();
    const Snapshot view = openDevice("Wireless Headset", "Sidetone");
    screenshot("top");
    const Rect window = view.windowRect();
    EXPECT_EQ(window.width, 350);
    EXPECT_EQ(window.height, 540);
    EXPECT_EQ(window.y + window.height, 1080);
    ASSERT_EQ(view.visibleRect().height, 540);
    EXPECT_EQ(view.scrollOffset(), 0);
    const Json* selected = view.text("Flat");
    ASSERT_NE(selected, nullptr) << "the equalizer's selected entry is not in the view";
    EXPECT_FALSE(view.shows(*selected)) << "the last control is in sight without scrolling";
    const Json* sidetone = view.near("Sidetone", ".Slider");
    ASSERT_NE(sidetone, nullptr);
    ASSERT_TRUE(view.shows(*sidetone));
    const double sidetoneValue = (*sidetone)["value"];

    // One notch over the slider: the view scrolls, the slider stays.
    const Point overSlider = Rect::of((*sidetone)["rect"]).center();
    ASSERT_TRUE(s.wheel(overSlider, 1));
    std::optional<Snapshot> scrolled =
        s.waitSnapshot([](const Snapshot& snapshot) { return snapshot.scrollOffset() > 0; });
    ASSERT_TRUE(scrolled) << "a wheel notch did not scroll the view";
    EXPECT_EQ((*scrolled->near("Sidetone", ".Slider"))["value"], sidetoneValue);
    // More notches, over the middle of the window, until the end is in sight.
    for (int notch = 0; notch < 10 && !scrolled->shows(*scrolled->text("Flat")); ++notch) {
        ASSERT_TRUE(s.wheel(window.center(), 1));
        const int before = scrolled->scrollOffset();
        scrolled = s.waitSnapshot([&](const Snapshot& snapshot) { return snapshot.scrollOffset() != before; }, 3000ms);
        if (!scrolled) scrolled = s.snapshot();
        ASSERT_TRUE(scrolled);
    }
    ASSERT_TRUE(scrolled->shows(*scrolled->text("Flat"))) << "the wheel did not bring the last control in";
    EXPECT_EQ((*scrolled->near("Sidetone", ".Slider"))["value"], sidetoneValue);
    EXPECT_EQ(scrolled->windowRect().y, window.y) << "scrolling moved the window";
    EXPECT_EQ(scrolled->windowRect().height, window.height) << "scrolling resized the window";
    screenshot("scrolled");

    // The bar: thin at rest, wider under the pointer.
    const auto barWidth = [](const Snapshot& snapshot) {
        const Json* bar = snapshot.find(typeEndsWith(".ScrollBar"));
        return bar != nullptr ? Rect::of((*bar)["rect"]).width : -1;
    };
    EXPECT_EQ(barWidth(*scrolled), 4);
    ASSERT_TRUE(s.moveTo(Point{window.x + window.width - 2, window.y + window.height / 2}));
    EXPECT_TRUE(s.waitSnapshot([&](const Snapshot& snapshot) { return barWidth(snapshot) == 12; }))
        << "the bar did not widen under the pointer";
    screenshot("bar");

    // The same in the dark theme.
    s.panelSend("scheme 1");
    EXPECT_FALSE(s.waitPanel("scheme-changed").empty());
    std::this_thread::sleep_for(1500ms);
    screenshot("bar_dark");
    ASSERT_TRUE(s.moveTo(Point{window.x + 40, window.y + 40}));
    EXPECT_TRUE(s.waitSnapshot([&](const Snapshot& snapshot) { return barWidth(snapshot) == 4; }));
    screenshot("scrolled_dark");

    // Nothing went to the agent while scrolling past the slider.
    for (const Received& received : s.agentRuns().back().received()) {
        EXPECT_NE(received.route(), "SET /system_tray/update") << received.text;
    }

    // A real click on the last control opens its list; an entry there is
    // sent to the agent.
    const std::optional<Snapshot> now = s.snapshot();
    ASSERT_TRUE(now);
    const Json* equalizer = now->text("Equalizer");
    ASSERT_NE(equalizer, nullptr);
    ASSERT_TRUE(now->shows(*equalizer));
    ASSERT_TRUE(s.click(Rect::of((*equalizer)["rect"]).center()));
    const std::optional<Snapshot> list =
        s.waitSnapshot([](const Snapshot& snapshot) { return snapshot.text("Bass boost") != nullptr; });
    ASSERT_TRUE(list) << "the equalizer's list did not open";
    EXPECT_EQ(list->scrollOffset(), 0) << "another view starts at its top";
    ASSERT_TRUE(s.click(Rect::of((*list->text("Voice"))["rect"]).center()));
    std::string sent;
    EXPECT_TRUE(waitUntil([&] {
        for (const Received& received : s.agentRuns().back().received()) {
            if (received.route() != "SET /system_tray/update") continue;
            quor::protocol::system_tray::Control_QueuedUpdate queued;
            if (!google::protobuf::TextFormat::ParseFromString(received.text, &queued)) continue;
            const auto it = queued.updates().find("headset-7f3a21/eq");
            if (it != queued.updates().end()) sent = it->second.string_value();
        }
        return sent == "voice";
    })) << "sent: " << sent;
}

// Escape on a device view goes back to the main view; on the main view it
// hides the window.
TEST_F(TrayWindow, EscapeWalksBackThenHides) {
    REQUIRE_VIEWS();
    startTray();
    TraySession& s = *session_;
    openWindow();
    openDevice("Gaming Mouse", "DPI");
    screenshot("device_view");

    ASSERT_TRUE(s.key("Escape"));
    const std::optional<Snapshot> back = s.waitSnapshot([](const Snapshot& snapshot) {
        return snapshot.windowVisible() && snapshot.text("Analog Keyboard") && !snapshot.text("DPI");
    });
    ASSERT_TRUE(back) << "Escape did not lead back to the main view";
    screenshot("main_view_again");

    ASSERT_TRUE(s.key("Escape"));
    EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return !snapshot.windowVisible(); }))
        << "Escape on the main view did not hide the window";
    EXPECT_TRUE(waitUntil([&] { return !s.trayWindowMapped(); }));
    EXPECT_TRUE(s.tray().running());
}

// A partial update from the agent changes the battery badge on screen.
TEST_F(TrayWindow, APartialUpdateChangesTheBadgeOnScreen) {
    REQUIRE_VIEWS();
    startTray();
    TraySession& s = *session_;
    const Snapshot before = openWindow();
    ASSERT_NE(before.text("76%"), nullptr) << "the headset's battery badge is not on the main view";
    screenshot("before");

    EXPECT_EQ(s.agentCommand("update statuses { id: \"headset-7f3a21/battery\" battery { percentage: 18 "
                             "is_charging: true } }"),
              "OK update 1");
    const std::optional<Snapshot> after = s.waitSnapshot(
        [](const Snapshot& snapshot) { return snapshot.text("18%") != nullptr && !snapshot.text("76%"); });
    ASSERT_TRUE(after) << "the badge still shows the old value";
    EXPECT_TRUE(after->windowVisible());
    screenshot("after");
}

// A notification from the agent reaches the notification server while the
// window is hidden, and not while it is shown.
TEST_F(TrayWindow, NotificationsAreShownOnlyWhileTheWindowIsHidden) {
    REQUIRE_VIEWS();
    startTray();
    TraySession& s = *session_;
    auto notify = [&](const std::string& title) {
        return s.agentCommand("send BROADCAST /system_tray/notification quor.protocol.system_tray.Notification "
                              "title: \"" + title + "\" message: \"Firmware 2.4 is ready\" timeout { seconds: 5 }");
    };

    EXPECT_EQ(notify("While hidden"), "OK send 1");
    const std::string shown = s.waitPanel("notify ");
    ASSERT_FALSE(shown.empty()) << "no notification reached the server";
    const Json record = Json::parse(shown.substr(std::strlen("notify ")));
    EXPECT_EQ(record["summary"], "While hidden");
    EXPECT_EQ(record["body"], "Firmware 2.4 is ready");
    EXPECT_EQ(record["timeout"], 5000);

    openWindow();
    screenshot("shown");
    EXPECT_EQ(notify("While shown"), "OK send 1");
    for (const std::string& line : s.panelLinesFor(3000ms)) {
        EXPECT_EQ(line.rfind("notify ", 0), std::string::npos) << line;
    }

    ASSERT_TRUE(s.key("Escape"));
    ASSERT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return !snapshot.windowVisible(); }));
    EXPECT_EQ(notify("Hidden again"), "OK send 1");
    const std::string again = s.waitPanel("notify ");
    EXPECT_THAT(again, HasSubstr("Hidden again"));
}

// Another X client taking the focus hides the window.
TEST_F(TrayWindow, AnotherClientTakingTheFocusHidesTheWindow) {
    REQUIRE_VIEWS();
    startTray();
    TraySession& s = *session_;
    openWindow();
    screenshot("shown");
    ASSERT_TRUE(s.trayWindowMapped());

    std::string why;
    const auto thief = s.stealFocus(&why);
    ASSERT_TRUE(thief) << why;
    EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return !snapshot.windowVisible(); }, 10000ms))
        << "the window stayed on screen";
    EXPECT_TRUE(waitUntil([&] { return !s.trayWindowMapped(); }, 10000ms));
    s.screenshot("screen_after", {0, 0, 1280, 800});
    EXPECT_TRUE(s.tray().running());
}

// ---------------------------------------------------------------------------
// A buggy or hostile agent

// Reads the icon's tooltip through the panel again and again, as a panel
// does, on a thread of its own while the scenario goes on; the slowest
// answer. Nothing else may use the panel meanwhile.
class ToolTipWatch {
public:
    explicit ToolTipWatch(TraySession& session) : session_(session), thread_([this] { run(); }) {}
    ~ToolTipWatch() { stop(); }
    // Stops; the slowest answer (a minute when one never came).
    std::chrono::milliseconds stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        return slowest_;
    }
    int answers() const { return answers_; }
    const std::string& wrongAnswer() const { return wrong_; }

private:
    void run() {
        while (!stopping_) {
            const auto asked = std::chrono::steady_clock::now();
            session_.panelSend("tooltip");
            const std::string answer = session_.waitPanel("tooltip", 60s);
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
            slowest_ = std::max(slowest_, answer.empty() ? std::chrono::milliseconds(60s) : took);
            if (answer != "tooltip \"Pylon\"" && wrong_.empty()) wrong_ = answer.empty() ? "(none)" : answer;
            ++answers_;
            std::this_thread::sleep_for(100ms);
        }
    }

    TraySession& session_;
    std::atomic<bool> stopping_{false};
    std::chrono::milliseconds slowest_{0};
    std::atomic<int> answers_{0};
    std::string wrong_;
    std::thread thread_;
};

// The sample's devices again and again, `count` of them, every id and name
// made unique by the copy's number.
std::filesystem::path manyDevices(int count, const std::filesystem::path& folder) {
    quor::protocol::system_tray::SystemTray sample;
    {
        std::ifstream in(TraySession::sampleDescription());
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text.str(), &sample));
    }
    quor::protocol::system_tray::SystemTray many = sample;
    many.clear_devices();
    for (int i = 0; i < count; ++i) {
        auto* device = many.add_devices();
        *device = sample.devices(i % sample.devices_size());
        quor::testing::appendToFields(*device, " " + std::to_string(i), {"id", "device_id", "display_name"});
    }
    const std::filesystem::path file = folder / "many_devices.txtpb";
    std::string text;
    google::protobuf::TextFormat::PrintToString(many, &text);
    std::ofstream(file) << text;
    return file;
}

constexpr long kMemorySlackKb = 30 * 1024;

// Under AddressSanitizer the tray's memory is the sanitizer's (freed blocks
// held in quarantine, never handed back) and its every step several times
// slower: the scenarios still run, but what they measure says nothing of
// the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif
#else
constexpr bool kMeasured = true;
#endif

// Partial updates for ids that no description names, 20,000 of them: the
// tray keeps what they make bounded, so its memory ends where it began; the
// described badge still follows its update, the icon answers its panel
// throughout, and a frontend restart ends the tray with 0.
TEST_F(TrayWindow, PartialUpdatesForUnknownIdsLeaveTheMemoryWhereItWas) {
    REQUIRE_VIEWS();
    startTray();
    TraySession& s = *session_;
    const pid_t tray = s.tray().pid();
    openWindow();
    waitQuiet(tray);
    const long before = residentKb(tray);

    std::vector<std::string> updates;
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        updates.push_back("update controls { id: \"stray-" + n + "\" slider { min: 0 max: 100 value: 5 text: \"Stray " +
                          n + "\" } } statuses { id: \"stray-status-" + n + "\" battery { percentage: 5 } }");
    }
    ToolTipWatch watch(s);
    const std::vector<std::string> answers = s.agentCommands(updates);
    EXPECT_EQ(answers.back(), "OK update 1") << "the agent did not take every update";
    EXPECT_EQ(s.agentCommand("update statuses { id: \"headset-7f3a21/battery\" battery { percentage: 18 } }"),
              "OK update 1");
    // Updates are handled in order: the badge shows the last one once every
    // update before it has been handled too.
    EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return snapshot.text("18%") != nullptr; }, 120s))
        << "the described badge no longer follows its updates";
    waitQuiet(tray);
    const long after = residentKb(tray);
    const std::chrono::milliseconds slowest = watch.stop();
    std::cout << "resident memory before 20,000 partial updates for unknown ids " << before << " kB, after " << after
              << " kB; the tooltip answered " << watch.answers() << " times, at most in " << slowest.count()
              << " ms\n";
    if (kMeasured) {
        EXPECT_LE(after - before, kMemorySlackKb);
        EXPECT_LE(slowest, 500ms);
    }
    EXPECT_EQ(watch.wrongAnswer(), "");
    screenshot("after_partial_updates");

    EXPECT_EQ(s.agentCommand("send BROADCAST /updates/frontend_restart_incoming"), "OK send 1");
    EXPECT_EQ(s.tray().wait(), 0);
}

// A description of 2,000 devices and then the sample of three again, with
// the window open: the memory the big one took goes back to the system; the
// icon answers its panel throughout, and a frontend restart ends the tray
// with 0. Without the inspection snapshot, whose cost grows with the tree
// (for 2,000 devices it writes tens of megabytes after each layout pass):
// what is measured is the program as it runs on a desktop, and its own log
// tells when it has taken each description.
TEST_F(TrayWindow, AHugeDescriptionThenASmallOneGiveTheMemoryBack) {
    REQUIRE_VIEWS();
    TraySession::Options options;
    options.inspect = false;
    options.features = "logging_enabled = true\nlogging_to_console_enabled = true\n";
    startTray(options);
    TraySession& s = *session_;
    const pid_t tray = s.tray().pid();
    const std::filesystem::path many = manyDevices(2000, s.root());
    s.panelSend("activate");
    EXPECT_EQ(s.waitPanel("clicked Activate"), "clicked Activate ok");
    EXPECT_TRUE(waitUntil([&] { return s.trayWindowMapped(); })) << "the window did not open";
    waitQuiet(tray);
    const std::size_t built = linesWith(s.trayOutput(), "Main view created.");
    const long before = residentKb(tray);

    ToolTipWatch watch(s);
    EXPECT_EQ(s.agentCommand("reply-list " + many.string()), "OK reply-list 1");
    EXPECT_TRUE(waitUntil([&] { return linesWith(s.trayOutput(), "Main view created.") > built; }, 120s))
        << "the 2,000 devices did not reach the window";
    waitQuiet(tray);
    const long big = residentKb(tray);
    if (const std::optional<Rect> shown = s.trayWindowGeometry()) s.screenshot("many_devices", *shown);

    EXPECT_EQ(s.agentCommand("reply-list"), "OK reply-list 1");
    EXPECT_TRUE(waitUntil([&] { return linesWith(s.trayOutput(), "Main view created.") > built + 1; }, 120s))
        << "the sample did not replace the 2,000 devices";
    waitQuiet(tray);
    const long after = residentKb(tray);
    const std::chrono::milliseconds slowest = watch.stop();
    std::cout << "resident memory before the 2,000 devices " << before << " kB, with them " << big
              << " kB, after the sample again " << after << " kB; the tooltip answered " << watch.answers()
              << " times, at most in " << slowest.count() << " ms\n";
    EXPECT_GT(big - before, 100 * 1024) << "the 2,000 devices took hardly any memory: were they built?";
    if (kMeasured) {
        EXPECT_LE(after - before, kMemorySlackKb);
        EXPECT_LE(slowest, 500ms);
    }
    EXPECT_EQ(watch.wrongAnswer(), "");
    const std::optional<Rect> shown = s.trayWindowGeometry();
    ASSERT_TRUE(shown) << "the window is no longer on screen";
    EXPECT_FALSE(s.screenshot("sample_again", *shown).empty());

    EXPECT_EQ(s.agentCommand("send BROADCAST /updates/frontend_restart_incoming"), "OK send 1");
    EXPECT_EQ(s.tray().wait(), 0);
}

// ---------------------------------------------------------------------------
// Under a window manager

// The window's placement, focus and keys with openbox managing the display:
// what the window asks of a window manager, where it is mapped, and that it
// takes and loses the focus as it does on the bare X server.
class TrayWindowUnderAWindowManager : public TrayWindow {
protected:
    void startManagedTray() {
        TraySession::Options options;
        options.windowManager = true;
        // The tray's log on its standard output, for a failure's report.
        options.features = "logging_enabled = true\nlogging_to_console_enabled = true\n";
        startTray(options);
        if (HasFatalFailure()) return;
        EXPECT_EQ(session_->windowManagerName(), "Openbox");
    }

    // The tray's one mapped window as the window manager sees it, once it
    // has the focus and the program's snapshot agrees with the X server on
    // where it is (a window manager moves a window it maps in steps, which
    // the program hears of one by one); with that snapshot, whose screen
    // rectangles are then where a click lands. Null when that does not come.
    std::pair<Json, std::optional<Snapshot>> settledWindow() {
        Json found;
        std::optional<Snapshot> agreed;
        waitUntil([&] {
            const std::vector<Json> windows = session_->managedTrayWindows();
            found = windows.size() == 1 ? windows[0] : Json();
            agreed = session_->snapshot();
            return !found.is_null() && found.value("active", false) && agreed && agreed->windowVisible() &&
                   agreed->windowRect().str() == Rect::of(found["rect"]).str();
        });
        if (found.is_null() || !found.value("active", false) || !agreed ||
            agreed->windowRect().str() != Rect::of(found["rect"]).str()) {
            return {Json(), std::nullopt};
        }
        return {found, agreed};
    }

    // What every shown window is under the window manager: out of taskbars
    // and pagers, above the others, a utility window, without a frame of
    // the manager's, 350 wide at the bottom right of the 1280 x 800 screen,
    // and focused. The settled snapshot.
    Snapshot expectShownAsAToolWindow() {
        const auto [window, shown] = settledWindow();
        if (window.is_null()) {
            ADD_FAILURE() << "the window is not mapped where the program has it, or has not the focus: "
                          << Json(session_->managedTrayWindows()).dump() << " "
                          << (session_->snapshot() ? session_->snapshot()->windowRect().str() : "no snapshot");
            return session_->snapshot().value_or(Snapshot(Json::object()));
        }
        EXPECT_THAT(window["state"].get<std::vector<std::string>>(),
                    testing::IsSupersetOf({"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                           "_NET_WM_STATE_ABOVE"}));
        EXPECT_THAT(window["type"].get<std::vector<std::string>>(), testing::Contains("_NET_WM_WINDOW_TYPE_UTILITY"));
        if (window.contains("frameExtents")) {
            EXPECT_EQ(window["frameExtents"], Json::array({0, 0, 0, 0})) << "the window manager decorated it";
        }
        EXPECT_EQ(Rect::of(window["frame"]).str(), Rect::of(window["rect"]).str())
            << "the window manager's frame is larger than the window";
        const Rect placed = shown->windowRect();
        EXPECT_EQ(placed.width, 350);
        EXPECT_EQ(placed.x, 1280 - 350);
        EXPECT_EQ(placed.y + placed.height, 800);
        return *shown;
    }

    // A click on the icon, and the window shown as a tool window.
    Snapshot openManagedWindow() {
        openWindow();
        return expectShownAsAToolWindow();
    }

    // Whether the main view, and no device view, is on screen.
    static bool onTheMainView(const Snapshot& snapshot) {
        return snapshot.windowVisible() && snapshot.text("Analog Keyboard") && !snapshot.text("DPI");
    }

    std::string screenshotScreen(const std::string& name) { return session_->screenshot(name, {0, 0, 1280, 800}); }
};

// The click that opens the window, and the icon's second click while it is
// open on a device view: each time the window is mapped as a tool window,
// undecorated, at its place, with the focus, on the main view.
TEST_F(TrayWindowUnderAWindowManager, TheIconOpensAnUndecoratedFocusedToolWindowAtTheBottomRight) {
    REQUIRE_VIEWS();
    startManagedTray();
    TraySession& s = *session_;
    openManagedWindow();
    screenshot("main_view");
    EXPECT_FALSE(screenshotScreen("screen").empty());

    openDevice("Gaming Mouse", "DPI");
    s.panelSend("activate");
    EXPECT_EQ(s.waitPanel("clicked Activate"), "clicked Activate ok");
    ASSERT_TRUE(s.waitSnapshot(onTheMainView)) << "the second click did not show the main view";
    expectShownAsAToolWindow();
    screenshot("second_click");
}

// A click on another application's window takes the focus and hides the
// window; so does another client that takes the focus by itself.
TEST_F(TrayWindowUnderAWindowManager, AnotherClientTakingTheFocusHidesTheWindow) {
    REQUIRE_VIEWS();
    startManagedTray();
    TraySession& s = *session_;
    std::string why;
    Rect other;
    auto client = s.showOtherWindow({60, 60, 360, 240}, &other, &why);
    ASSERT_TRUE(client) << why;
    const Snapshot shown = openManagedWindow();
    ASSERT_FALSE(other.contains(shown.windowRect().center()));
    EXPECT_FALSE(screenshotScreen("before_click").empty());

    ASSERT_TRUE(s.click(other.center()));
    EXPECT_TRUE(client->WaitForLine("focused " + std::to_string(client->pid()), 10000ms))
        << "the click did not give the other window the focus";
    EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return !snapshot.windowVisible(); }, 10000ms))
        << "the window stayed on screen";
    EXPECT_TRUE(waitUntil([&] { return !s.trayWindowMapped(); }, 10000ms));
    EXPECT_FALSE(screenshotScreen("after_click").empty());

    // Open again, and another client takes the focus by itself.
    openManagedWindow();
    const auto thief = s.stealFocus(&why);
    ASSERT_TRUE(thief) << why;
    EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return !snapshot.windowVisible(); }, 10000ms))
        << "the window stayed on screen";
    EXPECT_TRUE(waitUntil([&] { return !s.trayWindowMapped(); }, 10000ms));
    EXPECT_TRUE(s.tray().running());
}

// Escape on a device view goes back to the main view, the window keeping
// the focus; on the main view it hides the window. Opened again, the window
// is a tool window at its place as the first time.
TEST_F(TrayWindowUnderAWindowManager, EscapeWalksBackThenHides) {
    REQUIRE_VIEWS();
    startManagedTray();
    TraySession& s = *session_;
    openManagedWindow();
    openDevice("Gaming Mouse", "DPI");
    screenshot("device_view");

    ASSERT_TRUE(s.key("Escape"));
    ASSERT_TRUE(s.waitSnapshot(onTheMainView)) << "Escape did not lead back to the main view";
    expectShownAsAToolWindow();
    screenshot("main_view_again");

    ASSERT_TRUE(s.key("Escape"));
    EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return !snapshot.windowVisible(); }))
        << "Escape on the main view did not hide the window";
    EXPECT_TRUE(waitUntil([&] { return !s.trayWindowMapped(); }));

    openManagedWindow();
    screenshot("reopened");
    EXPECT_TRUE(s.tray().running());
}

// ---------------------------------------------------------------------------
// The agent and the panel come and go

// The agent killed: the keep-alive launches it again from the install
// folder, and the tray connects and subscribes anew, in the same order.
TEST_F(TrayWindow, AKilledAgentIsRelaunchedAndSubscribedToAgain) {
    startTray();
    TraySession& s = *session_;
    const std::size_t launchesBefore = s.launches("qpylon_agent.exe").size();
    const pid_t first = s.agentRuns().at(0).pid;
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);

    ASSERT_TRUE(s.waitAgentRuns(2, 60000ms)) << "no agent was launched again";
    EXPECT_GT(s.launches("qpylon_agent.exe").size(), launchesBefore);
    EXPECT_EQ(s.launches("qpylon_agent.exe").back().arguments, "");
    const std::vector<Received> again = s.waitReceived(kConnectSequence.size());
    EXPECT_THAT(routes(again, kConnectSequence.size()), ElementsAreArray(kConnectSequence));
    EXPECT_TRUE(s.tray().running());

    // The window still works with the new agent.
    if (!QUOR_TRAY_VIEWS_PENDING) {
        openWindow();
        screenshot("after_reconnect");
    }
}

// The panel restarted: the icon registers with the new one.
TEST_F(TrayWindow, TheIconRegistersAgainAfterThePanelRestarts) {
    startTray();
    TraySession& s = *session_;
    ASSERT_TRUE(s.restartPanel());
    const std::string again = s.waitPanel("item ");
    ASSERT_FALSE(again.empty()) << "the icon did not come back";
    // The icon may register more than once while the tray puts it back;
    // the last registration answers.
    std::string tooltip;
    EXPECT_TRUE(waitUntil([&] {
        s.panelSend("tooltip");
        tooltip = s.waitPanel("tooltip", 5000ms);
        if (tooltip == "tooltip \"Pylon\"") return true;
        std::this_thread::sleep_for(200ms);
        return false;
    })) << tooltip;
    if (!QUOR_TRAY_VIEWS_PENDING) {
        openWindow();
        screenshot("after_panel_restart");
    }
}

// A panel that comes after the tray (a tray autostarted before the panel at
// login): no watcher on the bus yet, or a watcher whose host has not
// registered. The tray says once that there is no notification area; when
// the panel comes the icon registers with it, with its picture and the
// tooltip it got meanwhile (the agent's title), a click on it opens the
// window, and a later panel restart still brings it back.
struct LatePanel {
    const char* name;
    std::vector<std::string> before;  // the panel's services when the tray starts
    std::vector<std::string> after;   // the panel started anew with these; empty: `comes` is sent
    const char* comes;
    const char* done;  // the panel's line once `comes` is done
};
void PrintTo(const LatePanel& panel, std::ostream* out) { *out << panel.name; }

class TrayWithLatePanel : public TrayWindow, public testing::WithParamInterface<LatePanel> {
protected:
    // Waits until the panel's item answers `command` with a line that
    // `good` accepts; `last` is the last answer.
    static bool itemAnswers(TraySession& s, const std::string& command,
                            const std::function<bool(const std::string&)>& good, std::string& last) {
        return waitUntil([&] {
            s.panelSend(command);
            last = s.waitPanel(command, 5000ms);
            if (good(last)) return true;
            std::this_thread::sleep_for(200ms);
            return false;
        });
    }
};

TEST_P(TrayWithLatePanel, TheIconRegistersWhenThePanelComes) {
    const LatePanel& late = GetParam();
    TraySession::Options options;
    options.panel = late.before;
    options.features = "logging_enabled = true\nlogging_to_console_enabled = true\n";
    const RenamedDescription renamed("Pylon Studio");
    ASSERT_FALSE(renamed.path().empty());
    options.description = renamed.path();
    TraySession& s = session(options);
    ASSERT_TRUE(s.ready()) << s.error();
    s.startTray();
    ASSERT_TRUE(s.waitAgentRuns(1)) << "the tray's launch started no agent";
    ASSERT_THAT(routes(s.waitReceived(kConnectSequence.size()), kConnectSequence.size()),
                ElementsAreArray(kConnectSequence));
    ASSERT_TRUE(waitUntil([&] { return linesWith(s.trayOutput(), "No notification area is available") == 1; }))
        << "the missing notification area is not logged";
    // The tray's upkeep runs a few times meanwhile.
    for (const std::string& line : s.panelLinesFor(2500ms)) {
        EXPECT_EQ(line.rfind("item ", 0), std::string::npos) << line;
    }

    if (late.after.empty()) {
        s.panelSend(late.comes);
        ASSERT_FALSE(s.waitPanel(late.done).empty());
    } else {
        ASSERT_TRUE(s.restartPanel(late.after)) << "the panel did not start";
    }
    itemLine_ = s.waitPanel("item ");
    ASSERT_FALSE(itemLine_.empty()) << "the icon did not register with the panel that came";
    const auto titled = [](const std::string& line) { return line == "tooltip \"Pylon Studio\""; };
    std::string tooltip, icon;
    EXPECT_TRUE(itemAnswers(s, "tooltip", titled, tooltip)) << tooltip;
    EXPECT_TRUE(itemAnswers(s, "icon", iconShows, icon)) << icon;
    if (!QUOR_TRAY_VIEWS_PENDING) {
        openWindow();
        screenshot("opened");
    } else {
        s.panelSend("activate");
        EXPECT_EQ(s.waitPanel("clicked Activate"), "clicked Activate ok");
    }
    EXPECT_EQ(linesWith(s.trayOutput(), "No notification area is available"), 1u);

    // The panel restarts: the icon comes back again.
    ASSERT_TRUE(s.restartPanel(std::vector<std::string>{"--watcher", "--notifications", "--portal"}));
    ASSERT_FALSE(s.waitPanel("item ").empty()) << "the icon did not come back after the panel restarted";
    EXPECT_TRUE(itemAnswers(s, "tooltip", titled, tooltip)) << tooltip;
}

INSTANTIATE_TEST_SUITE_P(
    Panels, TrayWithLatePanel,
    testing::Values(LatePanel{"TheWatcherComes", {"--notifications", "--portal"},
                              {"--watcher", "--notifications", "--portal"}, "", ""},
                    LatePanel{"AHostRegisters", {"--watcher", "--no-host", "--notifications", "--portal"}, {},
                              "register-host", "host-registered"}),
    [](const testing::TestParamInfo<LatePanel>& info) { return std::string(info.param.name); });

// An X11 (XEmbed) tray manager and no host for StatusNotifierItems on the
// bus (an older panel): the icon docks in that tray, whether the manager was
// there before the tray started or came after it, and a click on it opens
// the window.
class TrayOnAnX11Tray : public TrayWindow, public testing::WithParamInterface<bool> {};

TEST_P(TrayOnAnX11Tray, TheIconDocksThereAndAClickOpensTheWindow) {
    const bool managerFirst = GetParam();
    TraySession::Options options;
    options.panel = {"--notifications", "--portal"};
    options.features = "logging_enabled = true\nlogging_to_console_enabled = true\n";
    TraySession& s = session(options);
    ASSERT_TRUE(s.ready()) << s.error();
    std::string why;
    std::unique_ptr<quor::testing::ChildProcess> manager;
    if (managerFirst) {
        manager = s.startX11Tray(&why);
        ASSERT_TRUE(manager) << why;
    }
    s.startTray();
    ASSERT_TRUE(s.waitAgentRuns(1)) << "the tray's launch started no agent";
    ASSERT_THAT(routes(s.waitReceived(kConnectSequence.size()), kConnectSequence.size()),
                ElementsAreArray(kConnectSequence));
    if (!managerFirst) {
        ASSERT_TRUE(waitUntil([&] { return linesWith(s.trayOutput(), "No notification area is available") == 1; }))
            << "the missing notification area is not logged";
        manager = s.startX11Tray(&why);
        ASSERT_TRUE(manager) << why;
    }
    std::string dock;
    ASSERT_TRUE(manager->ReadLine(dock, kWait)) << "the icon did not dock in the X11 tray";
    EXPECT_EQ(dock.rfind("dock ", 0), 0u) << dock;
    EXPECT_EQ(linesWith(s.trayOutput(), "No notification area is available"), managerFirst ? 0u : 1u);
    EXPECT_FALSE(s.screenshot("docked_icon", {0, 0, 42, 42}).empty());

    ASSERT_TRUE(s.click({21, 21}));
    if (!QUOR_TRAY_VIEWS_PENDING) {
        EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) {
            return snapshot.windowVisible() && snapshot.text("Wireless Headset");
        })) << "a click on the docked icon did not open the window";
        screenshot("opened");
    } else {
        EXPECT_TRUE(waitUntil([&] { return s.trayWindowMapped(); })) << "a click on the docked icon opened nothing";
    }
    manager->CloseInput();
    manager->Wait(5000ms);
}

INSTANTIATE_TEST_SUITE_P(Managers, TrayOnAnX11Tray, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "BeforeTheTray" : "AfterTheTray");
});

// ---------------------------------------------------------------------------
// A desktop without the services, an agent that never comes

// No tray host, no notification server, an agent that never answers and no
// main application in the install folder: the tray keeps running, keeps
// trying the agent, and ends with 0 when asked to.
TEST_F(TrayWindow, ABareDesktopAndNoAgentLeaveTheTrayRunning) {
    TraySession::Options options;
    options.panel = {};
    options.serveAgent = false;
    options.mainApplication = false;
    TraySession& s = session(options);
    ASSERT_TRUE(s.ready()) << s.error();
    s.startTray();
    ASSERT_TRUE(s.waitLaunches("qpylon_agent.exe", 1)) << "the launch did not try the agent";
    std::this_thread::sleep_for(3000ms);
    EXPECT_TRUE(s.tray().running()) << "the tray ended without a desktop's services";
    s.panelSend("activate");  // nobody to click: the panel has no watcher
    EXPECT_TRUE(s.signalShutdownEvent());
    EXPECT_EQ(s.tray().wait(), 0);
    EXPECT_TRUE(s.agentRuns().empty());
}

// The X server goes away under the tray: the tray says so once, keeps what
// it can (the agent link, the shutdown event) and ends with 0, its named
// events removed (the session's end checks that), when asked to: through its
// shutdown event or through the agent's frontend-restart broadcast.
class TrayWithoutDisplay : public TrayWindow {
protected:
    void loseTheDisplay() {
        // The tray's log on its standard output, where the session keeps it.
        TraySession::Options options;
        options.features = "logging_enabled = true\nlogging_to_console_enabled = true\n";
        startTray(options);
        if (HasFatalFailure()) return;
        TraySession& s = *session_;
        if (!QUOR_TRAY_VIEWS_PENDING) openWindow();
        ASSERT_TRUE(s.stopDisplay());
        std::this_thread::sleep_for(3000ms);
        ASSERT_TRUE(s.tray().running()) << "the tray ended with " << s.tray().wait(0ms).value_or(-1);
        EXPECT_TRUE(waitUntil([&] { return linesWith(s.trayOutput(), "The display went away") == 1; }))
            << "the loss of the display is not logged once";
        const std::vector<AgentRun> runs = s.agentRuns();
        ASSERT_EQ(runs.size(), 1u);
        for (const std::string& line : runs[0].lines) EXPECT_NE(line, "DISCONNECTED 1");
    }
};

TEST_F(TrayWithoutDisplay, TheShutdownEventEndsItWithZero) {
    loseTheDisplay();
    if (HasFatalFailure()) return;
    TraySession& s = *session_;
    EXPECT_TRUE(s.signalShutdownEvent());
    EXPECT_EQ(s.tray().wait(), 0);
    EXPECT_EQ(linesWith(s.trayOutput(), "The display went away"), 1u);
    EXPECT_EQ(linesWith(s.trayOutput(), "X11 connection broke"), 0u) << "the toolkit's own line was logged as well";
}

TEST_F(TrayWithoutDisplay, TheAgentLinkKeepsWorkingAndItsFrontendRestartEndsItWithZero) {
    loseTheDisplay();
    if (HasFatalFailure()) return;
    TraySession& s = *session_;
    // The agent's partial update still reaches the views (the snapshot is
    // the layer's own, no display needed), and a notification is taken in
    // without a crash.
    EXPECT_EQ(s.agentCommand("update statuses { id: \"headset-7f3a21/battery\" battery { percentage: 18 "
                             "is_charging: true } }"),
              "OK update 1");
    if (!QUOR_TRAY_VIEWS_PENDING) {
        EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return snapshot.text("18%") != nullptr; }))
            << "the update did not reach the views";
    }
    EXPECT_EQ(s.agentCommand("send BROADCAST /system_tray/notification quor.protocol.system_tray.Notification "
                             "title: \"Battery\" message: \"Low\" timeout { seconds: 5 }"),
              "OK send 1");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(s.tray().running());
    // Its broadcast reaches the tray, whose dispatch queues the shutdown on
    // the UI thread.
    EXPECT_EQ(s.agentCommand("send BROADCAST /updates/frontend_restart_incoming"), "OK send 1");
    EXPECT_EQ(s.tray().wait(), 0);
}

// ---------------------------------------------------------------------------
// Ending and instances

// "--killall" from a second process ends the first with 0, its icon goes,
// and the second launches the main application and the agent with
// "--killall".
TEST_F(TrayWindow, KillAllFromASecondProcessEndsTheFirst) {
    startTray();
    TraySession& s = *session_;
    if (!QUOR_TRAY_VIEWS_PENDING) {
        openWindow();
        screenshot("before_killall");
    }
    EXPECT_EQ(s.runTray({"--killall"}), 0);
    EXPECT_EQ(s.tray(0).wait(), 0) << "the first instance did not end with 0";
    EXPECT_EQ(s.waitPanel("item-gone"), "item-gone " + registeredService());

    for (const char* executable : {"qpylon.exe", "qpylon_agent.exe"}) {
        const std::vector<Launch> all = s.launches(executable);
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Launch& l) { return l.arguments == "--killall"; }))
            << executable << " was not launched with --killall";
    }
}

// A frontend-restart broadcast from the agent ends the tray with 0 and
// removes its icon; nothing is launched with "--killall".
TEST_F(TrayWindow, AFrontendRestartBroadcastEndsTheTray) {
    startTray();
    TraySession& s = *session_;
    if (!QUOR_TRAY_VIEWS_PENDING) {
        openWindow();
        screenshot("before_restart");
    }
    EXPECT_EQ(s.agentCommand("send BROADCAST /updates/frontend_restart_incoming"), "OK send 1");
    EXPECT_EQ(s.tray(0).wait(), 0);
    EXPECT_EQ(s.waitPanel("item-gone"), "item-gone " + registeredService());
    for (const char* executable : {"qpylon.exe", "qpylon_agent.exe", "qpylon_zr.exe"}) {
        for (const Launch& launch : s.launches(executable)) {
            EXPECT_THAT(launch.arguments, testing::Not(HasSubstr("--killall"))) << executable;
        }
    }
}

// A second plain start launches the agent and the main application, exits
// with 0 and leaves the first running and connected.
TEST_F(TrayWindow, ASecondPlainStartExitsAndLeavesTheFirstRunning) {
    startTray();
    TraySession& s = *session_;
    const std::size_t agents = s.launches("qpylon_agent.exe").size();
    const std::size_t uis = s.launches("qpylon.exe").size();

    EXPECT_EQ(s.runTray({}), 0);
    EXPECT_GT(s.launches("qpylon_agent.exe").size(), agents);
    ASSERT_TRUE(s.waitLaunches("qpylon.exe", uis + 1));
    EXPECT_EQ(s.launches("qpylon.exe").back().arguments, "--notray");

    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(s.tray(0).running());
    const std::vector<AgentRun> runs = s.agentRuns();
    ASSERT_EQ(runs.size(), 1u);
    for (const std::string& line : runs[0].lines) EXPECT_NE(line, "DISCONNECTED 1");
    // The first still answers a click on its icon.
    s.panelSend("activate");
    EXPECT_EQ(s.waitPanel("clicked Activate"), "clicked Activate ok");
    if (!QUOR_TRAY_VIEWS_PENDING) {
        EXPECT_TRUE(s.waitSnapshot([](const Snapshot& snapshot) { return snapshot.windowVisible(); }));
        screenshot("first_still_there");
    }
}

}  // namespace
}  // namespace e2e_window
