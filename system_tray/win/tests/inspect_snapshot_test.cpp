// The program's inspection snapshot: what the end-to-end tests read to find
// where to click. Written on the headless backend with a real window, so the
// rectangles go through the same layout and scaling as the program's.

#include "quor/system_tray/inspect_snapshot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "log_capture.h"
#include "xui/controls.h"
#include "xui/headless.h"
#include "xui/panels.h"
#include "xui/scrolling.h"
#include "xui/text.h"
#include "xui/window.h"

namespace {

using quor::system_tray::InspectSnapshotText;
using quor::system_tray::InstallInspectSnapshot;
using quor::system_tray::InstallInspectSnapshotFromEnvironment;
using quor::system_tray::UninstallInspectSnapshot;
using Json = nlohmann::json;

std::filesystem::path ScratchFile(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quor-inspect-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    return folder / name;
}

std::optional<Json> ReadSnapshot(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// The first element, depth first, that `match` accepts; null when none.
const Json* Find(const Json& element, const std::function<bool(const Json&)>& match) {
    if (match(element)) return &element;
    if (element.contains("children")) {
        for (const Json& child : element["children"]) {
            if (const Json* found = Find(child, match)) return found;
        }
    }
    return nullptr;
}

std::function<bool(const Json&)> OfType(const std::string& type) {
    return [type](const Json& e) { return e.value("type", "") == type; };
}

std::function<bool(const Json&)> WithText(const std::string& text) {
    return [text](const Json& e) { return e.value("text", "") == text; };
}

// A window at (1000, 400) on a 144 DPI screen (scale 1.5) holding a panel of
// the kinds of element the tray's views are made of.
class InspectSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_->fakeShell().setDpi(144);
        file_ = ScratchFile("snapshot.json");

        panel_ = std::make_shared<xui::StackPanel>();
        panel_->Name(u"devicePanel");
        title_ = std::make_shared<xui::TextBlock>();
        title_->Text(u"Wireless \"Headset\"\n\t\u00e9");
        panel_->Children().Append(title_);

        slider_ = std::make_shared<xui::Slider>();
        slider_->Name(u"sidetone");
        slider_->Tag(xui::box_value(xui::hstring(u"headset/sidetone")));
        slider_->Width(300);
        slider_->Height(32);
        slider_->Minimum(0);
        slider_->Maximum(100);
        slider_->Value(30);
        panel_->Children().Append(slider_);

        toggleSwitch_ = std::make_shared<xui::ToggleSwitch>();
        toggleSwitch_->IsOn(true);
        panel_->Children().Append(toggleSwitch_);

        toggleButton_ = std::make_shared<xui::ToggleButton>();
        toggleButton_->IsChecked(true);
        toggleButton_->Content(xui::box_value(xui::hstring(u"Mute")));
        panel_->Children().Append(toggleButton_);

        collapsed_ = std::make_shared<xui::TextBlock>();
        collapsed_->Text(u"hidden text");
        collapsed_->Visibility(xui::Visibility::Collapsed);
        panel_->Children().Append(collapsed_);

        disabledPanel_ = std::make_shared<xui::StackPanel>();
        disabledButton_ = std::make_shared<xui::Button>();
        disabledButton_->Content(xui::box_value(xui::hstring(u"Open settings")));
        disabledPanel_->Children().Append(disabledButton_);
        disabledPanel_->IsEnabled(false);
        panel_->Children().Append(disabledPanel_);

        window_ = std::make_shared<xui::Window>();
        window_->Title(u"Pylon");
        window_->AppWindow()->MoveAndResize({1000, 400, 525, 600});
    }

    void TearDown() override {
        UninstallInspectSnapshot();
        if (window_ && !window_->IsClosed()) window_->Close();
        session_->runUntilIdle();
        std::error_code ignored;
        std::filesystem::remove_all(file_.parent_path(), ignored);
    }

    void ShowContent() {
        window_->Content(panel_);
        window_->Activate();
        session_->runUntilIdle();
    }

    Json Snapshot() {
        std::optional<Json> snapshot = ReadSnapshot(file_);
        EXPECT_TRUE(snapshot.has_value()) << "no snapshot at " << file_;
        return snapshot.value_or(Json::object());
    }

    xui::headless::HeadlessSession session_;
    std::filesystem::path file_;
    std::shared_ptr<xui::StackPanel> panel_;
    std::shared_ptr<xui::TextBlock> title_;
    std::shared_ptr<xui::Slider> slider_;
    std::shared_ptr<xui::ToggleSwitch> toggleSwitch_;
    std::shared_ptr<xui::ToggleButton> toggleButton_;
    std::shared_ptr<xui::TextBlock> collapsed_;
    std::shared_ptr<xui::StackPanel> disabledPanel_;
    std::shared_ptr<xui::Button> disabledButton_;
    std::shared_ptr<xui::Window> window_;
};

// Rectangles are screen pixels: the window's position plus the element's
// place in the window, times the scale; a test clicks exactly there.
TEST_F(InspectSnapshotTest, DescribesTheWindowAndEveryElementInScreenPixels) {
    InstallInspectSnapshot(file_);
    ShowContent();
    const Json snapshot = Snapshot();

    EXPECT_EQ(snapshot["pid"], ::getpid());
    ASSERT_EQ(snapshot["windows"].size(), 1u);
    const Json& window = snapshot["windows"][0];
    EXPECT_EQ(window["title"], "Pylon");
    EXPECT_EQ(window["visible"], true);
    EXPECT_DOUBLE_EQ(window["scale"].get<double>(), 1.5);
    EXPECT_EQ(window["rect"], (Json{{"x", 1000}, {"y", 400}, {"width", 525}, {"height", 600}}));

    const Json& content = window["content"];
    EXPECT_EQ(content["type"], "Microsoft.UI.Xaml.Controls.StackPanel");
    EXPECT_EQ(content["name"], "devicePanel");
    EXPECT_EQ(content["rect"]["x"], 1000);
    EXPECT_EQ(content["rect"]["y"], 400);

    const Json* slider = Find(content, OfType("Microsoft.UI.Xaml.Controls.Slider"));
    ASSERT_NE(slider, nullptr);
    const xui::Rect bounds = slider_->BoundsInRoot();
    ASSERT_GT(bounds.Y, 0);  // below the title, so the offset is really mapped
    EXPECT_EQ((*slider)["name"], "sidetone");
    EXPECT_EQ((*slider)["tag"], "headset/sidetone");
    EXPECT_EQ((*slider)["rect"]["x"], std::llround(1000 + bounds.X * 1.5));
    EXPECT_EQ((*slider)["rect"]["y"], std::llround(400 + bounds.Y * 1.5));
    EXPECT_EQ((*slider)["rect"]["width"], 450);
    EXPECT_EQ((*slider)["rect"]["height"], 48);
    EXPECT_EQ((*slider)["value"], 30.0);
    EXPECT_EQ((*slider)["minimum"], 0.0);
    EXPECT_EQ((*slider)["maximum"], 100.0);
    const xui::Point thumb = slider_->ThumbCenter();
    EXPECT_EQ((*slider)["thumb"]["x"], std::llround(1000 + (bounds.X + thumb.X) * 1.5));
    EXPECT_EQ((*slider)["thumb"]["y"], std::llround(400 + (bounds.Y + thumb.Y) * 1.5));

    const Json* title = Find(content, OfType("Microsoft.UI.Xaml.Controls.TextBlock"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ((*title)["text"], "Wireless \"Headset\"\n\t\u00e9");

    const Json* toggleSwitch = Find(content, OfType("Microsoft.UI.Xaml.Controls.ToggleSwitch"));
    ASSERT_NE(toggleSwitch, nullptr);
    EXPECT_EQ((*toggleSwitch)["on"], true);
    // Its generated state text is part of the tree too.
    EXPECT_NE(Find(*toggleSwitch, WithText("On")), nullptr);

    const Json* toggleButton = Find(content, OfType("Microsoft.UI.Xaml.Controls.Primitives.ToggleButton"));
    ASSERT_NE(toggleButton, nullptr);
    EXPECT_EQ((*toggleButton)["checked"], true);
    EXPECT_EQ((*toggleButton)["text"], "Mute");

    const Json* hidden = Find(content, WithText("hidden text"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ((*hidden)["visible"], false);
    EXPECT_EQ((*hidden)["rect"]["width"], 0);

    const Json* button = Find(content, OfType("Microsoft.UI.Xaml.Controls.Button"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ((*button)["text"], "Open settings");
    EXPECT_EQ((*button)["enabled"], false);  // through its disabled parent
    EXPECT_EQ((*button)["visible"], true);
}

// A change that needs no layout (a slider's value, a few of them in a row)
// is written once, shortly after; nothing is written and no timer runs
// while nothing changes; a window that is hidden or moved without a new
// layout is written again; a closed window leaves the snapshot.
TEST_F(InspectSnapshotTest, FollowsChangesHidingAndClosing) {
    InstallInspectSnapshot(file_);
    ShowContent();
    session_->advance(std::chrono::milliseconds(1000));
    const std::uint64_t first = Snapshot()["sequence"];
    EXPECT_EQ(session_.backend().headlessLoop().pendingTimers(), 0u) << "a timer runs while nothing changes";
    session_->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(Snapshot()["sequence"], first) << "written again without a change";

    for (double value : {50.0, 60.0, 70.0}) {
        slider_->Value(value);
        session_->runUntilIdle();
    }
    session_->advance(std::chrono::milliseconds(200));
    Json snapshot = Snapshot();
    EXPECT_EQ(snapshot["sequence"].get<std::uint64_t>(), first + 1);
    const Json* slider = Find(snapshot["windows"][0]["content"], OfType("Microsoft.UI.Xaml.Controls.Slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ((*slider)["value"], 70.0);
    EXPECT_EQ(session_.backend().headlessLoop().pendingTimers(), 0u) << "a timer runs on after the change";

    // Moved by the program without a new size: no layout pass.
    window_->AppWindow()->Move({900, 300});
    session_->runUntilIdle();
    session_->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(Snapshot()["windows"][0]["rect"]["x"], 900);

    window_->AppWindow()->Hide();
    session_->runUntilIdle();
    session_->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(Snapshot()["windows"][0]["visible"], false);

    // A second window lays out; the first has closed meanwhile.
    auto other = std::make_shared<xui::Window>();
    auto text = std::make_shared<xui::TextBlock>();
    text->Text(u"other");
    window_->Close();
    session_->runUntilIdle();
    other->Content(text);
    other->Activate();
    session_->runUntilIdle();
    snapshot = Snapshot();
    ASSERT_EQ(snapshot["windows"].size(), 1u);
    EXPECT_EQ(snapshot["windows"][0]["content"]["text"], "other");
    other->Close();
    session_->runUntilIdle();
}

// Content that scrolls: the wheel alone (no timer, no other change) writes
// a snapshot whose rectangles are where the elements are after scrolling,
// with the part of the screen that shows the view and the scroll numbers;
// an element scrolled out lies outside that part.
TEST_F(InspectSnapshotTest, AScrolledViewGivesRectanglesAfterScrollingAndWhatShows) {
    auto filler = std::make_shared<xui::Border>();
    filler->Height(1000);
    panel_->Children().InsertAt(0, filler);
    auto scroller = std::make_shared<xui::ScrollViewer>();
    scroller->Content(panel_);
    InstallInspectSnapshot(file_);
    window_->Content(scroller);
    window_->Activate();
    session_->runUntilIdle();
    const std::uint64_t before = Snapshot()["sequence"];
    const double extent = scroller->ExtentHeight();
    ASSERT_GT(scroller->ScrollableHeight(), 0);

    // 400 px of content lie in the 600 px window at scale 1.5.
    session_->wheel(*window_, xui::Point{100, 100}, -120 * 10);
    const double offset = scroller->VerticalOffset();
    ASSERT_DOUBLE_EQ(offset, 480);
    const Json snapshot = Snapshot();
    EXPECT_GT(snapshot["sequence"].get<std::uint64_t>(), before);
    const Json& window = snapshot["windows"][0];
    EXPECT_EQ(window["visibleRect"], (Json{{"x", 1000}, {"y", 400}, {"width", 525}, {"height", 600}}));
    EXPECT_EQ(window["scroll"], (Json{{"offset", std::llround(offset * 1.5)},
                                      {"extent", std::llround(extent * 1.5)},
                                      {"viewport", 600}}));
    const Json* described = Find(window["content"], OfType("Microsoft.UI.Xaml.Controls.ScrollViewer"));
    ASSERT_NE(described, nullptr);
    EXPECT_EQ((*described)["scroll"], window["scroll"]);

    const Json* slider = Find(window["content"], OfType("Microsoft.UI.Xaml.Controls.Slider"));
    ASSERT_NE(slider, nullptr);
    const xui::Rect bounds = slider_->BoundsInRoot();
    EXPECT_EQ((*slider)["rect"]["y"], std::llround(400 + bounds.Y * 1.5));
    EXPECT_DOUBLE_EQ(panel_->BoundsInRoot().Y, -offset);  // everything moved up by the offset
    EXPECT_GE((*slider)["rect"]["y"].get<int>(), 400);
    // The filler's top is far above the window: scrolled out, still "visible".
    const Json* top = Find(window["content"], OfType("Microsoft.UI.Xaml.Controls.Border"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ((*top)["visible"], true);
    EXPECT_EQ((*top)["rect"]["y"], std::llround(400 - offset * 1.5));
}

// Only a variable that names a file installs the writer; without it the
// program writes nothing at all.
TEST_F(InspectSnapshotTest, InstalledOnlyWhenTheVariableNamesAFile) {
    const char* saved = std::getenv(quor::system_tray::kInspectSnapshotVariable);
    const std::string previous = saved != nullptr ? saved : "";

    ::unsetenv(quor::system_tray::kInspectSnapshotVariable);
    EXPECT_FALSE(InstallInspectSnapshotFromEnvironment());
    ::setenv(quor::system_tray::kInspectSnapshotVariable, "", 1);
    EXPECT_FALSE(InstallInspectSnapshotFromEnvironment());
    ShowContent();
    EXPECT_FALSE(std::filesystem::exists(file_));

    ::setenv(quor::system_tray::kInspectSnapshotVariable, file_.c_str(), 1);
    EXPECT_TRUE(InstallInspectSnapshotFromEnvironment());
    slider_->Width(250);
    session_->runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(file_));

    if (saved != nullptr) {
        ::setenv(quor::system_tray::kInspectSnapshotVariable, previous.c_str(), 1);
    } else {
        ::unsetenv(quor::system_tray::kInspectSnapshotVariable);
    }
}

// A file that cannot be written costs one log line per run of failures and
// never stops the layout; the next writable pass writes again.
TEST_F(InspectSnapshotTest, UnwritableFileIsLoggedOnceAndLayoutGoesOn) {
    quor::system_tray::testing::LogCapture log;
    const std::filesystem::path missing = file_.parent_path() / "missing" / "snapshot.json";
    InstallInspectSnapshot(missing);
    ShowContent();
    for (double width : {260.0, 270.0, 280.0}) {
        slider_->Width(width);
        session_->runUntilIdle();
        session_->advance(std::chrono::milliseconds(400));
    }
    std::size_t warnings = 0;
    for (const auto& line : log.lines()) {
        if (line.text.find("Cannot write the inspection snapshot") != std::string::npos) ++warnings;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(slider_->BoundsInRoot().Width, 280);  // layout went on

    // Once the folder exists the next change writes, though it changes
    // nothing that the snapshot shows.
    std::filesystem::create_directories(missing.parent_path());
    window_->Title(u"Pylon");
    session_->runUntilIdle();
    session_->advance(std::chrono::milliseconds(200));
    const std::optional<Json> snapshot = ReadSnapshot(missing);
    ASSERT_TRUE(snapshot.has_value());
    // Nothing is left beside the file.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(missing.parent_path())) ++files;
    EXPECT_EQ(files, 1u);
}

// Texts come from the agent: a text that is not valid UTF-16 still gives a
// snapshot that parses.
TEST_F(InspectSnapshotTest, TextThatIsNotUnicodeStillGivesValidJson) {
    title_->Text(xui::hstring(u"broken \xD800 surrogate"));
    window_->Content(panel_);
    session_->runUntilIdle();
    const std::string text = InspectSnapshotText({window_}, 1);
    Json parsed;
    ASSERT_NO_THROW(parsed = Json::parse(text));
    EXPECT_EQ(parsed["windows"].size(), 1u);
}

}  // namespace
