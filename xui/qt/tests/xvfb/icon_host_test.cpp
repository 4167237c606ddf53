// The notification-area icon against a panel's services on the session bus:
// the icon registers with the StatusNotifierWatcher, the host's clicks come
// back with the platform's codes, a tooltip that did not change is not sent
// again, balloons reach the notification server with their title, text and
// timeout, and a new watcher owner is "taskbar created".

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "notify_icon_host.h"
#include "support/log_capture.h"
#include "xvfb_session.h"

namespace xui::qt {
namespace {

using namespace std::chrono_literals;
using testing::Backend;
using testing::collectLines;
using testing::Desktop;
using testing::pumpUntil;
using testing::startsWith;
using testing::waitForLine;

constexpr WindowHandle kWindow = 5;
constexpr std::uint32_t kCallbackMessage = 0x500;

NotifyIconData Record(std::uint32_t id, std::u16string_view tip) {
    NotifyIconData data;
    data.hWnd = kWindow;
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kCallbackMessage;
    NotifyIconData::copyText(data.szTip, tip);
    return data;
}

NotifyIconData Balloon(std::uint32_t id, std::u16string_view title, std::u16string_view text, std::uint32_t timeout) {
    NotifyIconData data;
    data.hWnd = kWindow;
    data.uID = id;
    data.uFlags = NIF_INFO;
    NotifyIconData::copyText(data.szInfoTitle, title);
    NotifyIconData::copyText(data.szInfo, text);
    data.uTimeout = timeout;
    return data;
}

QJsonObject Notification(const std::string& line) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(std::string("notify ").size()))).object();
}

// Adds an icon and waits until the panel's watcher has it; removes it at the end.
class ShownIcon {
public:
    ShownIcon(std::uint32_t id, std::u16string_view tip) : id_(id) {
        EXPECT_TRUE(Backend().notifyIconHost()->shellNotifyIcon(NotifyIconMessage::Add, Record(id, tip)));
        registered_ = !waitForLine(Desktop().fixture(), startsWith("item ")).empty();
    }
    ~ShownIcon() {
        Backend().notifyIconHost()->shellNotifyIcon(NotifyIconMessage::Delete, Record(id_, u""));
        collectLines(Desktop().fixture(), 100ms);
    }
    bool registered() const { return registered_; }

private:
    std::uint32_t id_;
    bool registered_ = false;
};

TEST(QtIconOnThePanel, RegistersWithTheWatcherAndTheHostsClicksComeBackWithTheirCodes) {
    auto host = Backend().notifyIconHost();
    std::vector<std::pair<std::uint64_t, std::int64_t>> clicks;
    NotifyIconRegistration registration = host->registerCallbacks(
        kWindow, {[&](std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
                      EXPECT_EQ(message, kCallbackMessage);
                      clicks.emplace_back(wParam, lParam);
                  },
                  nullptr});
    ShownIcon icon(11, u"Quor");
    ASSERT_TRUE(icon.registered());

    const struct {
        const char* command;
        std::int64_t code;
    } cases[] = {{"activate", 0x0400}, {"context", 0x007B}, {"secondary", 0x0203}};
    for (const auto& c : cases) {
        clicks.clear();
        Desktop().fixture().Send(c.command);
        const std::string answer = waitForLine(Desktop().fixture(), startsWith("clicked "));
        EXPECT_TRUE(answer.size() > 3 && answer.substr(answer.size() - 3) == " ok") << c.command << ": " << answer;
        ASSERT_TRUE(pumpUntil([&] { return !clicks.empty(); }, 5000ms)) << c.command;
        EXPECT_EQ(clicks.front().first, 11u) << c.command;
        EXPECT_EQ(clicks.front().second & 0xFFFF, c.code) << c.command;
    }
}

TEST(QtIconOnThePanel, AnUnchangedTooltipIsNotSentAgain) {
    auto host = Backend().notifyIconHost();
    ShownIcon icon(12, u"Quor");
    ASSERT_TRUE(icon.registered());
    Desktop().fixture().Send("tooltip");
    EXPECT_EQ(waitForLine(Desktop().fixture(), startsWith("tooltip")), "tooltip \"Quor\"");
    // What showing the icon sent settles first.
    collectLines(Desktop().fixture(), 500ms);

    // The once-a-second upkeep: the same record again and again.
    for (int i = 0; i < 5; ++i) host->shellNotifyIcon(NotifyIconMessage::Modify, Record(12, u"Quor"));
    for (const std::string& line : collectLines(Desktop().fixture(), 1500ms)) {
        EXPECT_EQ(line.rfind("signal ", 0), std::string::npos) << line;
    }

    host->shellNotifyIcon(NotifyIconMessage::Modify, Record(12, u"Quor \u2013 3 devices"));
    EXPECT_FALSE(waitForLine(Desktop().fixture(), startsWith("signal NewToolTip"), 5000ms).empty());
    Desktop().fixture().Send("tooltip");
    EXPECT_EQ(waitForLine(Desktop().fixture(), startsWith("tooltip")), "tooltip \"Quor \u2013 3 devices\"");
}

TEST(QtIconOnThePanel, BalloonsReachTheNotificationServer) {
    auto host = Backend().notifyIconHost();
    ShownIcon icon(13, u"Quor");
    ASSERT_TRUE(icon.registered());

    host->shellNotifyIcon(NotifyIconMessage::Modify, Balloon(13, u"Battery low", u"Headset: 5 % <left> & falling", 7000));
    const std::string first = waitForLine(Desktop().fixture(), startsWith("notify "));
    ASSERT_FALSE(first.empty());
    const QJsonObject one = Notification(first);
    EXPECT_EQ(one.value("summary").toString(), QStringLiteral("Battery low"));
    // The server reads no markup, so the text goes as it is.
    EXPECT_EQ(one.value("body").toString(), QStringLiteral("Headset: 5 % <left> & falling"));
    EXPECT_EQ(one.value("timeout").toInt(), 7000);
    EXPECT_EQ(one.value("app").toString(), QStringLiteral("Quor Test"));
    EXPECT_EQ(one.value("icon").toString(), QString());
    EXPECT_EQ(one.value("replaces").toInt(), 0);

    // A timeout of 0 is the server's default (-1), not "never expires"; the
    // next balloon takes the place of the last one.
    host->shellNotifyIcon(NotifyIconMessage::Modify, Balloon(13, u"Update", u"Ready", 0));
    const QJsonObject two = Notification(waitForLine(Desktop().fixture(), startsWith("notify ")));
    EXPECT_EQ(two.value("summary").toString(), QStringLiteral("Update"));
    EXPECT_EQ(two.value("body").toString(), QStringLiteral("Ready"));
    EXPECT_EQ(two.value("timeout").toInt(), -1);
    EXPECT_EQ(two.value("replaces").toInt(), one.value("id").toInt());

    // Texts cut to their fields reach the server whole up to the cut.
    const std::u16string longTitle(100, u'T');
    host->shellNotifyIcon(NotifyIconMessage::Modify, Balloon(13, longTitle, u"x", 1000));
    const QJsonObject three = Notification(waitForLine(Desktop().fixture(), startsWith("notify ")));
    EXPECT_EQ(three.value("summary").toString(), QString(63, QLatin1Char('T')));
}

TEST(QtIconOnThePanel, WithoutANotificationServiceBalloonsAreDroppedAndItIsSaidOnce) {
    auto host = Backend().notifyIconHost();
    ShownIcon icon(15, u"Quor");
    ASSERT_TRUE(icon.registered());
    Desktop().fixture().Send("drop-notifications");
    ASSERT_FALSE(waitForLine(Desktop().fixture(), startsWith("dropped")).empty());

    testing::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        host->shellNotifyIcon(NotifyIconMessage::Modify, Balloon(15, u"Lost", u"nobody listens", 5000));
        pumpUntil([] { return false; }, 300ms);
    }
    for (const std::string& line : collectLines(Desktop().fixture(), 300ms)) {
        EXPECT_EQ(line.rfind("notify ", 0), std::string::npos) << line;
    }
    EXPECT_EQ(log.count("No notification service answers"), 1u);

    // The service comes back: the next balloon is shown.
    Desktop().fixture().Send("take-notifications");
    ASSERT_FALSE(waitForLine(Desktop().fixture(), startsWith("taken")).empty());
    host->shellNotifyIcon(NotifyIconMessage::Modify, Balloon(15, u"Back", u"listening again", 5000));
    const std::string line = waitForLine(Desktop().fixture(), startsWith("notify "));
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(Notification(line).value("summary").toString(), QStringLiteral("Back"));
}

TEST(QtIconOnThePanel, ANewWatcherOwnerIsTaskbarCreated) {
    auto host = Backend().notifyIconHost();
    int created = 0;
    NotifyIconRegistration registration = host->registerCallbacks(kWindow, {nullptr, [&] {
        ++created;
        // What the tray icon does: delete and add again.
        host->shellNotifyIcon(NotifyIconMessage::Delete, Record(14, u""));
        host->shellNotifyIcon(NotifyIconMessage::Add, Record(14, u"Quor"));
    }});
    ShownIcon icon(14, u"Quor");
    ASSERT_TRUE(icon.registered());

    Desktop().fixture().Send("drop-watcher");
    ASSERT_FALSE(waitForLine(Desktop().fixture(), startsWith("watcher-dropped")).empty());
    collectLines(Desktop().fixture(), 300ms);
    EXPECT_EQ(created, 0);  // the panel going away is not yet a new panel

    Desktop().fixture().Send("take-watcher");
    ASSERT_TRUE(pumpUntil([&] { return created == 1; }, 10000ms));
    // The icon registers with the new watcher.
    EXPECT_FALSE(waitForLine(Desktop().fixture(), startsWith("item "), 10000ms).empty());
}

}  // namespace
}  // namespace xui::qt
