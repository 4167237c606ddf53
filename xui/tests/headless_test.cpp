// The headless backend's own promises: the manual pump and its fake clock,
// the fake shell, and the fake notification area with its callback
// registrations and the fixed text fields of the icon's record.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "xui/headless.h"

using namespace std::chrono_literals;

namespace {

using xui::NotifyIconData;
using xui::NotifyIconMessage;

TEST(HeadlessLoopTest, AdvanceFiresTimersInDueOrderWithTheClockAtEachDueTime) {
    xui::headless::HeadlessLoop loop;
    std::vector<std::string> ran;
    loop.startTimer(300ms, [&] { ran.push_back("300 at " + std::to_string(loop.now().count())); });
    loop.startTimer(100ms, [&] {
        ran.push_back("100 at " + std::to_string(loop.now().count()));
        loop.post([&] { ran.push_back("job of 100"); });
        loop.startTimer(50ms, [&] { ran.push_back("150 at " + std::to_string(loop.now().count())); });
    });
    auto cancelled = loop.startTimer(200ms, [&] { ran.push_back("cancelled"); });
    loop.startTimer(0ms, [&] { ran.push_back("0 at " + std::to_string(loop.now().count())); });
    loop.cancelTimer(cancelled);
    loop.cancelTimer(12345);  // unknown: ignored

    loop.advance(250ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"0 at 0", "100 at 100", "job of 100", "150 at 150"}));
    EXPECT_EQ(loop.now(), 250ms);
    loop.advance(50ms);
    EXPECT_EQ(ran.back(), "300 at 300");
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(HeadlessLoopTest, RunMovesTheClockToTheNextTimerAndEndsOnQuit) {
    xui::headless::HeadlessLoop loop;
    int ticks = 0;
    std::function<void()> tick = [&] {
        if (++ticks == 5) {
            loop.quit();
        } else {
            loop.startTimer(1000ms, tick);
        }
    };
    loop.startTimer(1000ms, tick);
    loop.run();
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(loop.now(), 5000ms);

    // Work posted from another thread wakes an idle run.
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        loop.post([&] { loop.quit(); });
    });
    loop.run();
    poster.join();

    // With nothing at all to do, run gives up after its idle limit.
    loop.setIdleLimit(30ms);
    auto start = std::chrono::steady_clock::now();
    loop.run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HeadlessLoopTest, AJobThatPostsItselfForeverDoesNotHangThePump) {
    xui::headless::HeadlessLoop loop;
    std::size_t runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        loop.post(again);
    };
    loop.post(again);
    loop.runUntilIdle();
    EXPECT_GT(runs, 1000u);
    loop.close();
    loop.post([&] { ++runs; });
    EXPECT_EQ(loop.pendingJobs(), 0u);
}

TEST(FakeShellTest, TheDefaultsDescribeAScreenWithAPanelAtTheBottom) {
    xui::headless::FakeShell shell;
    EXPECT_EQ(shell.fullScreenSize(), (xui::SizeInt32{1920, 1040}));
    EXPECT_EQ(shell.dpi(), 96u);
    EXPECT_EQ(shell.panelRect(), (xui::EdgeRect{0, 1040, 1920, 1080}));
    EXPECT_EQ(shell.foregroundProcessId(), shell.currentProcessId());
    // A black screen.
    auto image = shell.captureArea({1570, 640, 350, 400});
    EXPECT_EQ(image.width, 350);
    EXPECT_EQ(image.height, 400);
    EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(1052u * 400u, 0));

    shell.setForegroundProcessId(4242);
    shell.setPanelRect(std::nullopt);
    EXPECT_EQ(shell.foregroundProcessId(), 4242u);
    EXPECT_FALSE(shell.panelRect());
    shell.setScreenImage({});
    EXPECT_TRUE(shell.captureArea({0, 0, 8, 8}).empty());
    EXPECT_EQ(shell.captureCount(), 2u);
    EXPECT_EQ(shell.lastCaptureArea(), (xui::RectInt32{0, 0, 8, 8}));
}

// Areas are cut out of the screen's picture where they lie on it, with the
// rows of both bottom-up; beyond its edges the capture is black.
TEST(FakeShellTest, CapturesCutTheirAreaOutOfTheScreen) {
    xui::headless::FakeShell shell;
    // A 4 x 3 screen whose pixel (x, y) from the top left is (x, y, 9).
    xui::ScreenImage screen = xui::headless::FakeShell::solidImage(4, 3, 0, 0, 9);
    const std::size_t stride = xui::ScreenImage::strideFor(4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            screen.pixels[(2 - y) * stride + 3 * x] = static_cast<std::uint8_t>(x);
            screen.pixels[(2 - y) * stride + 3 * x + 1] = static_cast<std::uint8_t>(y);
        }
    }
    shell.setScreenImage(screen);
    const xui::ScreenImage cut = shell.captureArea({2, 1, 3, 3});
    ASSERT_EQ(cut.width, 3);
    ASSERT_EQ(cut.height, 3);
    const std::size_t cutStride = xui::ScreenImage::strideFor(3);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &cut.pixels[(2 - y) * cutStride + 3 * x];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{2, 1, 9}));
    EXPECT_EQ(pixel(1, 1), (std::array<int, 3>{3, 2, 9}));
    EXPECT_EQ(pixel(2, 0), (std::array<int, 3>{0, 0, 0}));  // right of the screen
    EXPECT_EQ(pixel(0, 2), (std::array<int, 3>{0, 0, 0}));  // below it
}

// Blocks of a capture: each the average of its pixels, the last row and
// column of blocks over what is left, pixels never given black, pixels
// outside the area left out.
TEST(BlockAveragerTest, AveragesWhatEachBlockHolds) {
    // A 5 x 3 area in blocks of 2: 3 x 2 blocks. Blue of pixel (x, y) is
    // 10 * x + y, green 7, red 200; a fourth byte that must not count.
    xui::BlockAverager blocks(5, 3, 2);
    for (int y = 0; y < 3; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 5; ++x) row.insert(row.end(), {static_cast<std::uint8_t>(10 * x + y), 7, 200, 99});
        blocks.add(0, y, row.data(), 5, 4);
    }
    // Outside the area: nothing changes.
    const std::uint8_t bright[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    blocks.add(-3, 0, bright, 3, 4);
    blocks.add(5, 1, bright, 3, 4);
    blocks.add(0, 3, bright, 3, 4);
    blocks.add(0, -1, bright, 3, 4);
    const xui::ScreenImage image = blocks.finish();
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    ASSERT_EQ(image.pixels.size(), xui::ScreenImage::strideFor(3) * 2u);
    auto blue = [&](int column, int row) {  // row 0: the top row of blocks
        return image.pixels[xui::ScreenImage::strideFor(3) * (1 - row) + 3 * column];
    };
    EXPECT_EQ(blue(0, 0), 6);    // (0 + 1 + 10 + 11) / 4 = 5.5
    EXPECT_EQ(blue(1, 0), 26);   // (20 + 21 + 30 + 31) / 4 = 25.5
    EXPECT_EQ(blue(2, 0), 41);   // a block one pixel wide: (40 + 41) / 2 = 40.5
    EXPECT_EQ(blue(0, 1), 7);    // one pixel tall: (2 + 12) / 2
    EXPECT_EQ(blue(2, 1), 42);   // one pixel: 42
    EXPECT_EQ(image.pixels[1], 7);
    EXPECT_EQ(image.pixels[2], 200);

    // Pixels never given are black: half a block given.
    xui::BlockAverager half(2, 2, 2);
    const std::uint8_t grey[6] = {100, 100, 100, 100, 100, 100};
    half.add(0, 0, grey, 2, 3);
    EXPECT_EQ(half.finish().pixels[0], 50);

    EXPECT_TRUE(xui::BlockAverager(5, 3, 0).finish().empty());
    EXPECT_TRUE(xui::BlockAverager(0, 3, 2).finish().empty());
}

TEST(NotifyIconDataTest, TextsAreCutToTheirFieldsNeverInsideASurrogatePair) {
    struct Case {
        std::size_t length;
        bool pairAtCut;
        std::size_t kept;
    };
    // The tooltip field holds 127 units and its terminator.
    const Case cases[] = {{0, false, 0}, {127, false, 127}, {128, false, 127}, {300, false, 127},
                          {128, true, 126}, {127, true, 127}};
    for (const Case& c : cases) {
        std::u16string text(c.length, u'a');
        if (c.pairAtCut && c.length >= 127) {
            text[125] = u'b';
            text[126] = 0xD83D;  // a pair at units 126 and 127: cut between them
            if (text.size() > 127) text[127] = 0xDE00;
        }
        NotifyIconData data;
        std::size_t kept = NotifyIconData::copyText(data.szTip, text);
        EXPECT_EQ(kept, c.kept) << c.length << (c.pairAtCut ? " with a pair" : "");
        EXPECT_EQ(NotifyIconData::fieldText(data.szTip).size(), c.kept);
        EXPECT_EQ(data.szTip[127], u'\0');
    }
    NotifyIconData data;
    EXPECT_EQ(NotifyIconData::copyText(data.szInfoTitle, std::u16string(100, u'x')), 63u);
    EXPECT_EQ(NotifyIconData::copyText(data.szInfo, std::u16string(1000, u'x')), 255u);
    NotifyIconData::copyText(data.szInfo, u"short");
    EXPECT_EQ(NotifyIconData::fieldText(data.szInfo), u"short");
}

class FakeNotifyIconHostTest : public ::testing::Test {
protected:
    NotifyIconData Icon(std::u16string tip) {
        NotifyIconData data;
        data.hWnd = 7;
        data.uID = 0x1FB859BB;
        data.uFlags = xui::NIF_MESSAGE | xui::NIF_ICON | xui::NIF_TIP;
        data.uCallbackMessage = 0x500;
        data.hIcon = host().loadIcon(u"tray_icon", 16, 16);
        NotifyIconData::copyText(data.szTip, tip);
        return data;
    }
    xui::headless::FakeNotifyIconHost& host() { return session->fakeNotifyIconHost(); }

    xui::headless::HeadlessSession session;
};

TEST_F(FakeNotifyIconHostTest, RecordsEveryCallAndKeepsTheShownIcons) {
    EXPECT_TRUE(host().shellNotifyIcon(NotifyIconMessage::Add, Icon(u"Pylon")));
    EXPECT_FALSE(host().shellNotifyIcon(NotifyIconMessage::Add, Icon(u"Pylon"))) << "one icon is added once";
    EXPECT_TRUE(host().shellNotifyIcon(NotifyIconMessage::Modify, Icon(u"Pylon 2")));
    NotifyIconData balloon;
    balloon.hWnd = 7;
    balloon.uID = 0x1FB859BB;
    balloon.uFlags = xui::NIF_INFO;
    NotifyIconData::copyText(balloon.szInfoTitle, u"Title");
    NotifyIconData::copyText(balloon.szInfo, u"Text");
    EXPECT_TRUE(host().shellNotifyIcon(NotifyIconMessage::Modify, balloon));

    auto icon = host().icon(7, 0x1FB859BB);
    ASSERT_TRUE(icon);
    EXPECT_EQ(NotifyIconData::fieldText(icon->szTip), u"Pylon 2") << "a balloon leaves the tooltip";
    ASSERT_EQ(host().balloons().size(), 1u);
    EXPECT_EQ(NotifyIconData::fieldText(host().balloons()[0].szInfo), u"Text");
    EXPECT_EQ(host().calls().size(), 4u);

    EXPECT_TRUE(host().shellNotifyIcon(NotifyIconMessage::Delete, Icon(u"")));
    EXPECT_FALSE(host().icon(7, 0x1FB859BB));
    EXPECT_FALSE(host().shellNotifyIcon(NotifyIconMessage::Modify, Icon(u"gone")));

    host().setAvailable(false);
    EXPECT_FALSE(host().shellNotifyIcon(NotifyIconMessage::Add, Icon(u"Pylon")));
    EXPECT_FALSE(host().calls().back().accepted);
    EXPECT_EQ(host().loadedIconNames().front(), u"tray_icon");
}

TEST_F(FakeNotifyIconHostTest, CallbacksArriveOnTheUiThreadUntilTheRegistrationEnds) {
    std::vector<std::int64_t> codes;
    int taskbarCreated = 0;
    xui::NotifyIconCallbacks callbacks;
    callbacks.onMessage = [&](std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
        EXPECT_EQ(message, 0x500u);
        EXPECT_EQ(wParam, 0x1FB859BBu);
        codes.push_back(lParam);
    };
    callbacks.onTaskbarCreated = [&] { ++taskbarCreated; };
    auto registration = host().registerCallbacks(7, callbacks);
    EXPECT_TRUE(host().hasRegistration(7));
    host().shellNotifyIcon(NotifyIconMessage::Add, Icon(u"Pylon"));

    host().sendIconEvent(7, 0x1FB859BB, 0x0400);
    EXPECT_TRUE(codes.empty()) << "delivered by the UI loop, not inside the call";
    session->runUntilIdle();
    EXPECT_EQ(codes, (std::vector<std::int64_t>{0x0400}));

    host().restartTaskbar();
    session->runUntilIdle();
    EXPECT_EQ(taskbarCreated, 1);
    EXPECT_EQ(host().iconCount(), 0u) << "the restarted panel shows no icon until it is added again";

    // Sent from another thread, then the registration ends before the UI
    // loop runs: nothing arrives.
    std::thread([&] { host().sendIconEvent(7, 0x1FB859BB, 0x007B); }).join();
    registration.reset();
    EXPECT_FALSE(host().hasRegistration(7));
    session->runUntilIdle();
    EXPECT_EQ(codes.size(), 1u);

    // A callback may end its own registration.
    xui::NotifyIconRegistration self;
    int selfCalls = 0;
    xui::NotifyIconCallbacks selfEnding;
    selfEnding.onMessage = [&](auto, auto, auto) {
        ++selfCalls;
        self.reset();
    };
    self = host().registerCallbacks(8, selfEnding);
    host().sendMessage(8, 0x500, 1, 0x0203);
    host().sendMessage(8, 0x500, 1, 0x0203);
    session->runUntilIdle();
    EXPECT_EQ(selfCalls, 1);
}

}  // namespace
