#include "quor/system_tray/tray_icon.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quor/system_tray/configuration.h"
#include "utils/string.h"
#include "utils/threading.h"
#include "xui/headless.h"

namespace quor::system_tray {
namespace {

using namespace std::chrono_literals;
using xui::NotifyIconData;
using xui::NotifyIconMessage;
using Call = xui::headless::FakeNotifyIconHost::Call;

constexpr std::uint32_t kIconId = 0x1FB859BB;
constexpr xui::WindowHandle kWindow = 0x51;
constexpr std::uint32_t kIconFlags = xui::NIF_MESSAGE | xui::NIF_ICON | xui::NIF_TIP;
// Long enough that no tick comes during a test that does not wait for one.
constexpr auto kNoTicks = std::chrono::hours(1);

template <class Predicate>
bool waitFor(Predicate predicate, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

template <std::size_t N>
std::u16string field(const std::array<char16_t, N>& text) {
    return std::u16string(NotifyIconData::fieldText(text));
}

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

// Stands in as the default logger while it lives and keeps every line.
class LogCapture {
public:
    LogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(std::move(logger));
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const {
        std::lock_guard lock(sink_->lines_mutex);
        return sink_->lines;
    }
    void clear() {
        std::lock_guard lock(sink_->lines_mutex);
        sink_->lines.clear();
    }
    bool contains(const LogLine& wanted) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), wanted) != all.end();
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex lines_mutex;
        std::vector<LogLine> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(lines_mutex);
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

// Ends the process when a test hangs (a deadlock cannot be recovered from
// inside the process): the failure then shows as a crash with this text
// instead of as a test that never ends.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what) : what_(std::move(what)) {
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                std::fprintf(stderr, "watchdog: %s did not end within %lld s\n", what_.c_str(),
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// Stands between the icon and the fake notification area: forwards every
// call, notes the thread each came from and can hold one kind of call until
// the test lets it go.
class ProbeHost : public xui::INotifyIconHost {
public:
    explicit ProbeHost(std::shared_ptr<xui::INotifyIconHost> inner) : inner_(std::move(inner)) {}

    bool shellNotifyIcon(NotifyIconMessage message, const NotifyIconData& data) override {
        {
            std::unique_lock lock(mutex_);
            threads_.push_back(::utils::threading::currentThreadName());
            if (gate_ && gate_(message, data)) {
                gate_ = nullptr;
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return !held_; });
            }
        }
        return inner_->shellNotifyIcon(message, data);
    }
    xui::IconHandle loadIcon(std::u16string_view name, std::int32_t width, std::int32_t height) override {
        return inner_->loadIcon(name, width, height);
    }
    void destroyIcon(xui::IconHandle icon) override { inner_->destroyIcon(icon); }
    xui::NotifyIconRegistration registerCallbacks(xui::WindowHandle window,
                                                  xui::NotifyIconCallbacks callbacks) override {
        return inner_->registerCallbacks(window, std::move(callbacks));
    }

    // The next call that `matches` waits inside the host until release().
    void holdNext(std::function<bool(NotifyIconMessage, const NotifyIconData&)> matches) {
        std::lock_guard lock(mutex_);
        gate_ = std::move(matches);
    }
    bool waitUntilHeld(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    std::vector<std::string> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::shared_ptr<xui::INotifyIconHost> inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool(NotifyIconMessage, const NotifyIconData&)> gate_;
    bool held_ = false;
    std::vector<std::string> threads_;
};

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override { config_ = util::singleton<configuration>::create_instance(); }
    void TearDown() override {
        util::singleton<TrayIcon>::destroy_instance();
        util::singleton<configuration>::destroy_instance();
    }

    TrayIcon& make(std::chrono::milliseconds interval = kNoTicks, xui::WindowHandle window = kWindow) {
        TrayIconOptions options;
        options.upkeepInterval = interval;
        return make(std::move(options), window);
    }
    TrayIcon& make(TrayIconOptions options, xui::WindowHandle window = kWindow) {
        return *util::singleton<TrayIcon>::create_instance(
            kIconId, [this](std::int64_t value) { onEvent(value); }, window, std::move(options));
    }
    // A probe in front of the fake notification area.
    TrayIcon& makeProbed(std::chrono::milliseconds interval) {
        probe_ = std::make_shared<ProbeHost>(session_->notifyIconHost());
        TrayIconOptions options;
        options.upkeepInterval = interval;
        options.host = probe_;
        return make(std::move(options));
    }

    xui::headless::FakeNotifyIconHost& fake() { return session_->fakeNotifyIconHost(); }
    std::vector<NotifyIconMessage> messages() {
        std::vector<NotifyIconMessage> out;
        for (const auto& call : fake().calls()) out.push_back(call.message);
        return out;
    }
    // Refreshes (Modify with the icon's flags, not a balloon) so far.
    std::size_t refreshes() {
        std::size_t count = 0;
        for (const auto& call : fake().calls()) {
            count += call.message == NotifyIconMessage::Modify && call.data.uFlags == kIconFlags ? 1 : 0;
        }
        return count;
    }
    std::vector<std::int64_t> events() {
        std::lock_guard lock(eventsMutex_);
        return events_;
    }

    void onEvent(std::int64_t value) {
        std::lock_guard lock(eventsMutex_);
        events_.push_back(value);
        eventThreads_.push_back(std::this_thread::get_id());
    }

    xui::headless::HeadlessSession session_;
    configuration* config_ = nullptr;
    std::shared_ptr<ProbeHost> probe_;
    std::mutex eventsMutex_;
    std::vector<std::int64_t> events_;
    std::vector<std::thread::id> eventThreads_;
};

// ---------------------------------------------------------------------------
// The lifecycle

TEST_F(TrayIconTest, WalksThroughItsStates) {
    config_->set_title("Pylon Tray");
    TrayIcon& icon = make();

    // Created: nothing sent yet, the clicks are already registered.
    EXPECT_FALSE(icon.isIconAdded());
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_TRUE(fake().hasRegistration(kWindow));

    // "Taskbar created" before show: nothing.
    fake().restartTaskbar();
    session_->runUntilIdle();
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_FALSE(icon.isIconAdded());

    // show: the icon with its image, callback message and tooltip.
    icon.show();
    EXPECT_TRUE(icon.isIconAdded());
    ASSERT_EQ(messages(), (std::vector{NotifyIconMessage::Add}));
    const NotifyIconData added = fake().calls().at(0).data;
    EXPECT_EQ(added.hWnd, kWindow);
    EXPECT_EQ(added.uID, kIconId);
    EXPECT_EQ(added.uFlags, kIconFlags);
    EXPECT_EQ(added.uCallbackMessage, 0x500u);
    EXPECT_NE(added.hIcon, 0u);
    EXPECT_EQ(field(added.szTip), u"Pylon Tray");
    EXPECT_EQ(fake().loadedIconNames(), (std::vector<std::u16string>{u"IDI_ICON1"}));
    ASSERT_TRUE(fake().icon(kWindow, kIconId).has_value());

    // upkeep: the same record again, as a Modify.
    icon.upkeep();
    ASSERT_EQ(messages(), (std::vector{NotifyIconMessage::Add, NotifyIconMessage::Modify}));
    const NotifyIconData refreshed = fake().calls().at(1).data;
    EXPECT_EQ(refreshed.uFlags, kIconFlags);
    EXPECT_EQ(refreshed.hIcon, added.hIcon);  // loaded once, kept
    EXPECT_EQ(refreshed.uCallbackMessage, 0x500u);
    EXPECT_EQ(field(refreshed.szTip), u"Pylon Tray");
    EXPECT_EQ(fake().loadedIconNames().size(), 1u);

    // hide: removed, mark cleared.
    icon.hide();
    EXPECT_FALSE(icon.isIconAdded());
    EXPECT_EQ(messages().back(), NotifyIconMessage::Delete);
    EXPECT_FALSE(fake().icon(kWindow, kIconId).has_value());

    // "Taskbar created" after hide: nothing.
    fake().clearCalls();
    fake().restartTaskbar();
    session_->runUntilIdle();
    EXPECT_TRUE(fake().calls().empty());

    // show again, then destruction: removed, image freed, no registration.
    icon.show();
    EXPECT_EQ(fake().iconCount(), 1u);
    EXPECT_EQ(fake().liveIconHandles(), 1u);
    util::singleton<TrayIcon>::destroy_instance();
    EXPECT_EQ(messages().back(), NotifyIconMessage::Delete);
    EXPECT_EQ(fake().iconCount(), 0u);
    EXPECT_EQ(fake().liveIconHandles(), 0u);
    EXPECT_FALSE(fake().hasRegistration(kWindow));
}

TEST_F(TrayIconTest, AFailedAddStillCountsAsAddedAndTheUpkeepPutsTheIconBackLater) {
    fake().setAvailable(false);  // no notification area yet
    TrayIcon& icon = make(10ms);
    icon.show();
    EXPECT_TRUE(icon.isIconAdded());
    ASSERT_TRUE(waitFor([&] { return refreshes() >= 2; }));  // refreshes go on, refused quietly
    EXPECT_EQ(fake().iconCount(), 0u);

    // The panel comes back and announces itself: the icon is added again.
    fake().setAvailable(true);
    fake().restartTaskbar();
    session_->runUntilIdle();
    EXPECT_TRUE(icon.isIconAdded());
    EXPECT_EQ(fake().iconCount(), 1u);
}

TEST_F(TrayIconTest, WithoutAWindowNothingIsSentAndHideLeavesTheMarkAlone) {
    TrayIcon& icon = make(5ms, /*window=*/0);
    icon.show();
    icon.upkeep();
    icon.showNotification("Title", "Text", 1000);
    std::this_thread::sleep_for(30ms);  // several intervals: no upkeep runs
    icon.hide();
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_FALSE(icon.isIconAdded());
    EXPECT_FALSE(fake().hasRegistration(0));
}

TEST(TrayIconWithoutBackend, KeepsItsStateAndSendsNothing) {
    LogCapture log;
    auto* icon = util::singleton<TrayIcon>::create_instance(kIconId, [](std::int64_t) {}, kWindow);
    icon->show();
    EXPECT_TRUE(icon->isIconAdded());
    icon->showNotification("Title", "Text", 0);
    icon->hide();
    EXPECT_FALSE(icon->isIconAdded());
    util::singleton<TrayIcon>::destroy_instance();
    EXPECT_TRUE(log.contains({spdlog::level::err, "No notification area to show the tray icon in"}));
}

TEST_F(TrayIconTest, AnImageThatCannotBeLoadedIsTriedAgainOnEveryUseAndFreedAtTheEnd) {
    LogCapture log;
    fake().setIconsLoadable(false);
    TrayIcon& icon = make();
    icon.show();
    icon.upkeep();
    EXPECT_EQ(fake().calls().at(0).data.hIcon, 0u);
    EXPECT_EQ(fake().calls().at(1).data.hIcon, 0u);
    EXPECT_EQ(fake().loadedIconNames().size(), 2u);
    std::size_t warnings = 0;
    for (const auto& line : log.lines()) warnings += line.level == spdlog::level::warn ? 1 : 0;
    EXPECT_EQ(warnings, 1u) << "said once, not on every refresh";

    fake().setIconsLoadable(true);
    icon.upkeep();
    EXPECT_NE(fake().calls().back().data.hIcon, 0u);
    EXPECT_EQ(fake().liveIconHandles(), 1u);
    util::singleton<TrayIcon>::destroy_instance();
    EXPECT_EQ(fake().liveIconHandles(), 0u);
}

// ---------------------------------------------------------------------------
// The upkeep

TEST_F(TrayIconTest, TheUpkeepRefreshesOnItsOwnThreadOnlyWhileShown) {
    TrayIcon& icon = makeProbed(5ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(fake().calls().empty()) << "no upkeep before show";

    icon.show();
    ASSERT_TRUE(waitFor([&] { return refreshes() >= 3; }));
    const auto threads = probe_->threads();
    ASSERT_GE(threads.size(), 4u);
    EXPECT_NE(threads.front(), "(Periodic Timer) System Tray Icon Upkeep");  // the Add: the caller's thread
    EXPECT_EQ(threads.back(), "(Periodic Timer) System Tray Icon Upkeep");

    icon.hide();
    const auto afterHide = fake().calls().size();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fake().calls().size(), afterHide) << "no refresh after hide";
    EXPECT_EQ(messages().back(), NotifyIconMessage::Delete);

    icon.show();  // restarted by the next show
    ASSERT_TRUE(waitFor([&] { return fake().calls().size() >= afterHide + 3; }));
}

TEST_F(TrayIconTest, TheTooltipFollowsATitleChangeWithinAboutASecond) {
    config_->set_title("Before");
    TrayIcon& icon = make(TrayIconOptions{});  // the program's own interval
    icon.show();
    ASSERT_EQ(field(fake().icon(kWindow, kIconId)->szTip), u"Before");

    const auto changed = std::chrono::steady_clock::now();
    config_->set_title("After \xE2\x9C\x93");  // with a check mark
    ASSERT_TRUE(waitFor([&] { return field(fake().icon(kWindow, kIconId)->szTip) == u"After \u2713"; }));
    const auto took = std::chrono::steady_clock::now() - changed;
    // One interval of 1 s, with a generous margin for a loaded machine.
    EXPECT_LT(took, 3s);
}

// ---------------------------------------------------------------------------
// Balloons

TEST_F(TrayIconTest, NoBalloonWhileTheWindowIsShownAndNoneQueuedForLater) {
    TrayIcon& icon = make();
    icon.show();
    fake().clearCalls();

    icon.setWindowShown();
    icon.showNotification("Battery low", "10 % left", 5000);
    EXPECT_TRUE(fake().calls().empty());

    icon.setWindowHidden();
    EXPECT_TRUE(fake().calls().empty()) << "a dropped notification is not shown later";
    icon.showNotification("Battery low", "5 % left", 5000);
    ASSERT_EQ(fake().balloons().size(), 1u);
    EXPECT_EQ(field(fake().balloons()[0].szInfo), u"5 % left");
}

TEST_F(TrayIconTest, BalloonsCarryOnlyTheBalloonWithTheTimeoutAsGiven) {
    TrayIcon& icon = make();
    icon.show();
    fake().clearCalls();

    struct Case {
        const char* title;
        const char* text;
        std::uint32_t timeout;
    };
    const Case cases[] = {
        {"", "", 0},                         // the empty balloon sent before one without timeout
        {"Pylon", "Update ready", 0},        // 0 stays 0: the desktop's default
        {"Pylon", "Update ready", 90000},    //
        {"Pylon", "", 4294967295u},          // the largest timeout
    };
    for (const auto& c : cases) icon.showNotification(c.title, c.text, c.timeout);

    const auto calls = fake().calls();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].message, NotifyIconMessage::Modify);
        const auto& data = calls[i].data;
        EXPECT_EQ(data.uFlags, xui::NIF_INFO) << "icon, tooltip and message are not re-sent";
        EXPECT_EQ(data.hWnd, kWindow);
        EXPECT_EQ(data.uID, kIconId);
        EXPECT_EQ(data.uTimeout, cases[i].timeout);
        EXPECT_EQ(data.dwInfoFlags, 0u);
        EXPECT_EQ(field(data.szInfoTitle), ::utils::string::utf8ToUtf16(cases[i].title));
        EXPECT_EQ(field(data.szInfo), ::utils::string::utf8ToUtf16(cases[i].text));
    }
}

// ---------------------------------------------------------------------------
// Texts longer than their fields

TEST_F(TrayIconTest, TextsAreCutToTheirFieldsWithoutSplittingASurrogatePair) {
    const std::string astral = "\xF0\x9F\x8E\xAE";  // U+1F3AE, two UTF-16 units
    const std::string bmp = "\xC3\xA9";  // U+00E9: two bytes, one unit

    struct Case {
        const char* name;
        std::string text;   // UTF-8
        std::size_t units;  // what the field keeps, in UTF-16 units
    };
    // For a field of `capacity` units (without its terminator).
    const auto casesFor = [&](std::size_t capacity) {
        return std::vector<Case>{
            {"fits exactly", std::string(capacity, 'a'), capacity},
            {"one unit too long", std::string(capacity + 1, 'a'), capacity},
            {"much too long", std::string(5000, 'a'), capacity},
            {"pair across the end", std::string(capacity - 1, 'a') + astral, capacity - 1},
            {"pair ending the field", std::string(capacity - 2, 'a') + astral, capacity},
            {"pair after a full field", std::string(capacity, 'a') + astral, capacity},
            {"only pairs, odd capacity", [&] {
                 std::string s;
                 for (std::size_t i = 0; i < capacity; ++i) s += astral;
                 return s;
             }(),
             capacity - capacity % 2},
            {"two-byte characters count once", [&] {
                 std::string s;
                 for (std::size_t i = 0; i < capacity + 10; ++i) s += bmp;
                 return s;
             }(),
             capacity},
        };
    };

    TrayIcon& icon = make();
    icon.show();

    const auto check = [&](std::u16string_view got, const std::string& text, std::size_t units) {
        const std::u16string full = ::utils::string::utf8ToUtf16(text);
        ASSERT_EQ(got.size(), units);
        EXPECT_EQ(got, std::u16string_view(full).substr(0, units));
        if (!got.empty()) {
            const char16_t last = got.back();
            EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "a pair's first half left alone";
        }
        EXPECT_FALSE(::utils::string::utf16ToUtf8(got).empty() && !got.empty()) << "not valid UTF-16";
    };

    for (const auto& c : casesFor(127)) {
        SCOPED_TRACE(std::string("tooltip: ") + c.name);
        config_->set_title(c.text);
        icon.upkeep();
        const NotifyIconData data = fake().calls().back().data;
        check(NotifyIconData::fieldText(data.szTip), c.text, c.units);
        EXPECT_EQ(data.szTip.back(), u'\0');
    }
    for (const auto& c : casesFor(63)) {
        SCOPED_TRACE(std::string("balloon title: ") + c.name);
        icon.showNotification(c.text, "x", 0);
        const NotifyIconData data = fake().balloons().back();
        check(NotifyIconData::fieldText(data.szInfoTitle), c.text, c.units);
        EXPECT_EQ(field(data.szInfo), u"x");
    }
    for (const auto& c : casesFor(255)) {
        SCOPED_TRACE(std::string("balloon text: ") + c.name);
        icon.showNotification("x", c.text, 0);
        const NotifyIconData data = fake().balloons().back();
        check(NotifyIconData::fieldText(data.szInfo), c.text, c.units);
        EXPECT_EQ(field(data.szInfoTitle), u"x");
    }
}

TEST_F(TrayIconTest, TextThatIsNotUtf8IsShownEmptyAndLogged) {
    LogCapture log;
    TrayIcon& icon = make();
    icon.show();

    const std::string broken[] = {
        "\xC3",                  // truncated sequence
        "ok\x80",                // stray continuation byte
        "\xED\xA0\x80",          // an encoded surrogate
        "\xC0\xAF",              // overlong form
        "\xF4\x90\x80\x80",      // above U+10FFFF
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text.size());
        log.clear();
        icon.showNotification(text, text, 0);
        const NotifyIconData data = fake().balloons().back();
        EXPECT_EQ(field(data.szInfoTitle), u"");
        EXPECT_EQ(field(data.szInfo), u"");
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].level, spdlog::level::warn);
        EXPECT_NE(lines[0].text.find("Notification title is not valid UTF-8"), std::string::npos) << lines[0].text;
        EXPECT_NE(lines[1].text.find("Notification text is not valid UTF-8"), std::string::npos) << lines[1].text;
    }

    // A broken title empties the tooltip; the warning is written once, not on
    // every refresh, and again after a good title.
    log.clear();
    config_->set_title("bad\xFF");
    icon.upkeep();
    icon.upkeep();
    EXPECT_EQ(field(fake().calls().back().data.szTip), u"");
    EXPECT_EQ(log.lines().size(), 1u);
    config_->set_title("good");
    icon.upkeep();
    EXPECT_EQ(field(fake().calls().back().data.szTip), u"good");
    config_->set_title("bad\xFF");
    icon.upkeep();
    EXPECT_EQ(log.lines().size(), 2u);
}

// ---------------------------------------------------------------------------
// Clicks and the panel's restart

TEST_F(TrayIconTest, ClicksReachTheCallbackOnTheUiThreadWithLParamUnchanged) {
    TrayIcon& icon = make();
    icon.show();
    fake().sendIconEvent(kWindow, kIconId, 0x0400);
    fake().sendIconEvent(kWindow, kIconId, 0x007B);
    fake().sendIconEvent(kWindow, kIconId, 0x0203);
    fake().sendMessage(kWindow, 0x500, 0, 0x1234'0000'0205);  // high bits passed through
    fake().sendMessage(kWindow, 0x501, 0, 0x0400);            // not the icon's message
    EXPECT_TRUE(events().empty()) << "delivered through the UI loop, not inside the call";
    session_->runUntilIdle();
    EXPECT_EQ(events(), (std::vector<std::int64_t>{0x0400, 0x007B, 0x0203, 0x1234'0000'0205}));
    for (const auto& id : eventThreads_) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(TrayIconTest, TheCallbackMayUseTheIconAndEvenTearItDown) {
    // As the application does: a click hides or shows the window, which sets
    // the icon's flag; another ends the program, which tears the icon down.
    std::vector<std::int64_t> seen;
    util::singleton<TrayIcon>::create_instance(
        kIconId,
        [&seen](std::int64_t code) {
            seen.push_back(code);
            auto* self = util::singleton<TrayIcon>::instance();
            if (code == 0x0205) {
                self->setWindowShown();  // no deadlock: the callback runs without the icon's lock
                self->setWindowHidden();
            } else if (code == 0x0008) {
                util::singleton<TrayIcon>::destroy_instance();
            }
        },
        kWindow)
        ->show();
    fake().sendIconEvent(kWindow, kIconId, 0x0205);
    fake().sendIconEvent(kWindow, kIconId, 0x0008);
    fake().sendIconEvent(kWindow, kIconId, 0x0400);  // after the teardown: never delivered
    session_->runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0x0205, 0x0008}));
    EXPECT_EQ(util::singleton<TrayIcon>::instance(), nullptr);
    EXPECT_EQ(fake().iconCount(), 0u);
}

TEST_F(TrayIconTest, NoClickReachesADestroyedIcon) {
    TrayIcon& icon = make();
    icon.show();
    fake().sendIconEvent(kWindow, kIconId, 0x0400);  // queued, not delivered yet
    fake().restartTaskbar();
    util::singleton<TrayIcon>::destroy_instance();
    fake().clearCalls();
    session_->runUntilIdle();
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(fake().calls().empty()) << "no re-add for a destroyed icon";
}

TEST_F(TrayIconTest, DestructionWaitsForAClickBeingDeliveredOnAnotherThread) {
    // The first click is held inside the callback on a second thread that
    // pumps the loop; the icon is destroyed meanwhile on the test's thread.
    // A click may still arrive while the destructor waits at its start (the
    // icon is whole then), but none runs once it has returned.
    std::mutex mutex;
    std::condition_variable changed;
    bool inCallback = false;
    bool letGo = false;
    std::atomic<int> running{0};
    std::atomic<int> calls{0};
    util::singleton<TrayIcon>::create_instance(
        kIconId,
        [&](std::int64_t) {
            running.fetch_add(1);
            calls.fetch_add(1);
            {
                std::unique_lock lock(mutex);
                inCallback = true;
                changed.notify_all();
                changed.wait(lock, [&] { return letGo; });
            }
            std::this_thread::sleep_for(1ms);
            running.fetch_sub(1);
        },
        kWindow)
        ->show();
    for (int i = 0; i < 20; ++i) fake().sendIconEvent(kWindow, kIconId, 0x0400);
    Watchdog dog(60s, "destruction during a click");
    std::thread pump([&] { session_->headlessLoop().runUntilIdle(); });
    bool reached = false;
    {
        std::unique_lock lock(mutex);
        reached = changed.wait_for(lock, 10s, [&] { return inCallback; });
    }
    EXPECT_TRUE(reached) << "the click never reached the callback";
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    });
    util::singleton<TrayIcon>::destroy_instance();
    EXPECT_EQ(running.load(), 0) << "the destructor returned while a callback still ran";
    const int atDestruction = calls.load();
    release.join();
    pump.join();
    session_->runUntilIdle();
    EXPECT_GE(atDestruction, 1);
    EXPECT_EQ(calls.load(), atDestruction) << "a click came after the destruction";
}

TEST_F(TrayIconTest, ThePanelsRestartPutsTheIconBackWithTheCurrentTooltip) {
    TrayIcon& icon = make(10ms);
    config_->set_title("First");
    icon.show();
    config_->set_title("Second");
    fake().clearCalls();

    fake().restartTaskbar();  // the panel forgot every icon
    EXPECT_EQ(fake().iconCount(), 0u);
    session_->runUntilIdle();
    const auto calls = fake().calls();
    std::vector<Call> relevant;
    for (const auto& call : calls) {
        if (call.message != NotifyIconMessage::Modify) relevant.push_back(call);
    }
    ASSERT_EQ(relevant.size(), 2u);
    EXPECT_EQ(relevant[0].message, NotifyIconMessage::Delete);
    EXPECT_EQ(relevant[1].message, NotifyIconMessage::Add);
    EXPECT_EQ(relevant[1].data.uID, kIconId);
    EXPECT_NE(relevant[1].data.hIcon, 0u);
    EXPECT_EQ(field(relevant[1].data.szTip), u"Second");
    EXPECT_TRUE(icon.isIconAdded());
    ASSERT_TRUE(fake().icon(kWindow, kIconId).has_value());

    // The upkeep runs on after the re-add.
    const auto before = refreshes();
    ASSERT_TRUE(waitFor([&] { return refreshes() >= before + 2; }));
}

// ---------------------------------------------------------------------------
// Locks and threads

// A tick that has come due waits for the icon's lock while hide holds it.
// Stopping the timer waits for that tick, so hide must not stop it while it
// still holds the lock. Two ways to get there, in turns:
//  - a balloon on another thread holds the lock (inside the host) while a
//    tick and then hide queue up for it; whichever gets it first, the other
//    still waits;
//  - hide itself holds the lock inside the host's Delete while a tick
//    queues up.
TEST_F(TrayIconTest, HideNeverWaitsForATickThatWaitsForTheLock) {
    TrayIcon& icon = makeProbed(1ms);
    Watchdog dog(60s, "hide racing the upkeep tick");
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        icon.show();
        ASSERT_TRUE(waitFor([&] { return refreshes() >= 1; }));  // the ticks are running
        fake().clearCalls();

        std::thread balloon;
        if (round % 2 == 0) {
            probe_->holdNext([](NotifyIconMessage, const NotifyIconData& data) { return data.uFlags == xui::NIF_INFO; });
            balloon = std::thread([&] { icon.showNotification("Held", "in the host", 0); });
            ASSERT_TRUE(probe_->waitUntilHeld());  // the balloon has the lock before hide asks
        } else {
            probe_->holdNext([](NotifyIconMessage message, const NotifyIconData&) {
                return message == NotifyIconMessage::Delete;
            });
        }
        std::thread letGo([&] {
            if (!probe_->waitUntilHeld()) ADD_FAILURE() << "the held call never reached the host";
            // Several intervals: a tick has come due and waits for the lock
            // (and so, in the first way, does hide).
            std::this_thread::sleep_for(8ms);
            probe_->release();
        });
        icon.hide();  // from the UI thread
        letGo.join();
        if (balloon.joinable()) balloon.join();
        EXPECT_FALSE(icon.isIconAdded());

        // Nothing refreshes the icon after its removal.
        std::this_thread::sleep_for(3ms);
        const auto calls = fake().calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().message, NotifyIconMessage::Delete);
    }
}

// Everything at once, as the program's threads do it: the UI thread shows and
// hides (and sees the panel restart), the agent's thread sends balloons, the
// title changes, the upkeep ticks every millisecond.
TEST_F(TrayIconTest, ShowHideBalloonsTitleAndTicksTogetherNeverDeadlock) {
    LogCapture quiet;  // one line per panel restart
    TrayIcon& icon = make(1ms);
    Watchdog dog(90s, "show, hide, balloons and upkeep together");
    std::atomic<bool> stop{false};
    std::thread agent([&] {
        for (int i = 0; !stop.load(); ++i) {
            icon.showNotification("Title " + std::to_string(i), std::string(300, 'x'), 0);
            if (i % 7 == 0) std::this_thread::yield();
        }
    });
    std::thread titles([&] {
        for (int i = 0; !stop.load(); ++i) {
            config_->set_title(i % 2 ? "Pylon \xF0\x9F\x8E\xAE" : std::string(200, 'y'));
            std::this_thread::sleep_for(100us);
        }
    });
    for (int round = 0; round < 300; ++round) {
        icon.show();
        if (round % 3 == 0) icon.setWindowShown();
        if (round % 5 == 0) {
            fake().restartTaskbar();
            session_->runUntilIdle();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 8)));
        icon.setWindowHidden();
        icon.hide();
        EXPECT_FALSE(icon.isIconAdded());
    }
    stop.store(true);
    agent.join();
    titles.join();
    EXPECT_EQ(fake().iconCount(), 0u);
}

}  // namespace
}  // namespace quor::system_tray
