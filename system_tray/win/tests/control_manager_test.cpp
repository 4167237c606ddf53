#include "quor/system_tray/control_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace {

using quor::system_tray::testing::error;
using quor::system_tray::testing::info;
using quor::system_tray::testing::LogCapture;
using quor::system_tray::testing::LogLine;
using quor::system_tray::win::ControlManager;

std::shared_ptr<xui::TextBlock> makeText() { return std::make_shared<xui::TextBlock>(); }

class ControlManagerTest : public ::testing::Test {
protected:
    ControlManager controls;
    LogCapture log;
};

// What each operation does with an empty id: refused with its own info line,
// nothing stored, nothing removed.
TEST_F(ControlManagerTest, EmptyIdIsRefusedByEveryOperation) {
    const auto kept = makeText();
    controls.addControl("kept", kept);
    log.clear();

    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<LogLine> lines;
    };
    const std::vector<Case> cases = {
        {"add", [&] { controls.addControl("", makeText()); }, {info("Cannot add control with no ID!")}},
        {"get", [&] { EXPECT_EQ(controls.getControl(""), nullptr); }, {info("Cannot get control with no ID!")}},
        {"typed get",
         [&] { EXPECT_EQ(controls.getControl<xui::TextBlock>(""), nullptr); },
         {info("Cannot get control with no ID!")}},
        {"remove", [&] { controls.removeControl(""); }, {info("Cannot remove control with no ID!")}},
        // The lookup refuses and the operation ends there: no removal line.
        {"remove if attached", [&] { controls.removeIfAttached(""); }, {info("Cannot get control with no ID!")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(log.take(), c.lines);
        EXPECT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls.getControl("kept"), kept);
        log.clear();
    }
}

TEST_F(ControlManagerTest, AddStoresAndLogsAndASecondAddUnderTheIdReplaces) {
    const auto first = makeText();
    const auto second = makeText();
    controls.addControl("volume", first);
    EXPECT_EQ(controls.getControl("volume"), first);
    controls.addControl("volume", second);
    EXPECT_EQ(controls.getControl("volume"), second);
    EXPECT_EQ(controls.size(), 1u);
    // Looking up logs nothing, found or not.
    EXPECT_EQ(controls.getControl("never"), nullptr);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{info("Added control: volume."), info("Added control: volume.")}));
}

TEST_F(ControlManagerTest, IdsAreComparedByteForByte) {
    const std::vector<std::string> ids = {"dev", "Dev", "dev ", " dev", "d\xC3\xA9v", "dev_mini", std::string("dev\0x", 5)};
    std::vector<std::shared_ptr<xui::TextBlock>> elements;
    for (const std::string& id : ids) {
        elements.push_back(makeText());
        controls.addControl(id, elements.back());
    }
    ASSERT_EQ(controls.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(controls.getControl(ids[i]), elements[i]) << i;
}

TEST_F(ControlManagerTest, RemoveLogsAlsoForAnIdThatWasNeverAdded) {
    const auto element = makeText();
    controls.addControl("a", element);
    log.clear();
    controls.removeControl("never-added");
    controls.removeControl("a");
    EXPECT_EQ(controls.getControl("a"), nullptr);
    EXPECT_EQ(controls.size(), 0u);
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{info("Control removed: never-added."), info("Control removed: a.")}));
}

// removeIfAttached forgets an element only when it sits in the visual tree.
TEST_F(ControlManagerTest, RemoveIfAttachedDropsOnlyPlacedElements) {
    struct Case {
        const char* name;
        // Makes the element (possibly none) and registers it under "id";
        // returns whatever must be kept alive for the case.
        std::function<std::shared_ptr<xui::Object>(ControlManager&)> arrange;
        bool staysRegistered;
        std::vector<LogLine> lines;
    };
    const std::vector<Case> cases = {
        {"nothing registered", [](ControlManager&) { return std::shared_ptr<xui::Object>(); }, false, {}},
        {"registered without parent",
         [](ControlManager& c) {
             c.addControl("id", makeText());
             return std::shared_ptr<xui::Object>();
         },
         true,
         {}},
        {"registered empty reference",
         [](ControlManager& c) {
             c.addControl("id", nullptr);
             return std::shared_ptr<xui::Object>();
         },
         false,
         {}},
        {"placed in a panel",
         [](ControlManager& c) {
             auto panel = std::make_shared<xui::StackPanel>();
             auto element = makeText();
             panel->Children().Append(element);
             c.addControl("id", element);
             return std::static_pointer_cast<xui::Object>(panel);
         },
         false,
         {info("Control removed: id.")}},
        {"parent has gone",
         [](ControlManager& c) {
             auto element = makeText();
             {
                 auto panel = std::make_shared<xui::StackPanel>();
                 panel->Children().Append(element);
             }
             c.addControl("id", element);
             return std::shared_ptr<xui::Object>();
         },
         true,
         {}},
        {"taken out of its panel again",
         [](ControlManager& c) {
             auto panel = std::make_shared<xui::StackPanel>();
             auto element = makeText();
             panel->Children().Append(element);
             panel->Children().Clear();
             c.addControl("id", element);
             return std::static_pointer_cast<xui::Object>(panel);
         },
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlManager manager;
        const auto keepAlive = c.arrange(manager);
        const auto before = manager.getControl("id");
        log.clear();
        manager.removeIfAttached("id");
        EXPECT_EQ(log.take(), c.lines);
        if (c.staysRegistered) {
            EXPECT_EQ(manager.getControl("id"), before);
            EXPECT_NE(before, nullptr);
        } else {
            EXPECT_EQ(manager.getControl("id"), nullptr);
        }
    }
}

// The builders' pattern: an element placed in one view is never moved into a
// second one; the second view gets a fresh element under the same id, and
// the first keeps its own.
TEST_F(ControlManagerTest, PlacementPatternNeverMovesAnElementBetweenViews) {
    auto firstView = std::make_shared<xui::StackPanel>();
    auto secondView = std::make_shared<xui::StackPanel>();
    int created = 0;

    auto place = [&](const std::shared_ptr<xui::StackPanel>& view) {
        controls.removeIfAttached("battery");
        auto element = controls.getControl("battery");
        if (!element) {
            ++created;
            element = makeText();
            controls.addControl("battery", element);
        }
        if (!element->Parent()) view->Children().Append(element);
        return element;
    };

    const auto first = place(firstView);
    const auto second = place(secondView);
    EXPECT_EQ(created, 2);
    EXPECT_NE(first, second);
    EXPECT_EQ(controls.getControl("battery"), second);
    ASSERT_EQ(firstView->Children().Size(), 1u);
    EXPECT_EQ(firstView->Children().GetAt(0), first);
    ASSERT_EQ(secondView->Children().Size(), 1u);
    EXPECT_EQ(secondView->Children().GetAt(0), second);

    // An unplaced registered element is reused.
    controls.addControl("spare", makeText());
    const auto spare = controls.getControl("spare");
    controls.removeIfAttached("spare");
    EXPECT_EQ(controls.getControl("spare"), spare);
}

// A description names every id it looks up or stores; at its end what it did
// not name and what sits nowhere goes, also what only sat in an element that
// went; ids stored afterwards for names it did not name are counted.
TEST_F(ControlManagerTest, ADescriptionKeepsWhatItNamesOrWhatIsPlacedAndCountsWhatComesBeside) {
    auto view = std::make_shared<xui::StackPanel>();
    auto placed = makeText();
    view->Children().Append(placed);
    controls.addControl("placed", placed);
    controls.addControl("named", makeText());
    controls.addControl("unplaced", makeText());
    // A panel of its own holding a registered badge: the badge sits somewhere
    // until the panel goes.
    auto holder = std::make_shared<xui::StackPanel>();
    auto badge = makeText();
    holder->Children().Append(badge);
    controls.addControl("holder", holder);
    controls.addControl("badge", badge);
    const std::weak_ptr<xui::StackPanel> holderAlive = holder;
    holder.reset();
    EXPECT_EQ(controls.unnamedCount(), 5u) << "before any description nothing is named";

    controls.beginDescription();
    EXPECT_TRUE(controls.describing());
    controls.getControl("named");
    controls.getControl("absent");
    controls.addControl("new", makeText());
    EXPECT_EQ(controls.endDescription(), 3u);  // unplaced, holder, then badge
    EXPECT_FALSE(controls.describing());
    EXPECT_TRUE(holderAlive.expired());
    for (const char* id : {"named", "absent", "new"}) EXPECT_TRUE(controls.isNamed(id)) << id;
    for (const char* id : {"placed", "unplaced", "badge"}) EXPECT_FALSE(controls.isNamed(id)) << id;
    EXPECT_EQ(controls.getControl("placed"), placed);
    for (const char* id : {"unplaced", "holder", "badge"}) EXPECT_EQ(controls.getControl(id), nullptr) << id;
    EXPECT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls.unnamedCount(), 0u);

    // Afterwards: a named id stored again is not counted, another id is
    // until it goes.
    controls.addControl("absent", makeText());
    controls.addControl("stray", makeText());
    controls.addControl("stray", makeText());
    EXPECT_EQ(controls.unnamedCount(), 1u);
    controls.removeIfDetached("stray");
    controls.removeIfDetached("placed");
    EXPECT_EQ(controls.unnamedCount(), 0u);
    EXPECT_EQ(controls.getControl("placed"), placed);

    // The next description starts from nothing named; removeIfDetached is
    // no lookup of it.
    controls.beginDescription();
    controls.removeIfDetached("named");
    controls.removeIfDetached("new");
    EXPECT_EQ(controls.endDescription(), 1u);  // "absent"
    EXPECT_FALSE(controls.isNamed("named"));
    EXPECT_EQ(controls.size(), 1u);
}

TEST_F(ControlManagerTest, TypedLookupCastsOrLogsTheCallersErrorText) {
    const auto text = makeText();
    const auto panel = std::make_shared<xui::StackPanel>();
    controls.addControl("text", text);
    controls.addControl("panel", panel);
    log.clear();

    // Lookups that succeed, including through base classes, log nothing.
    EXPECT_EQ(controls.getControl<xui::TextBlock>("text"), text);
    EXPECT_EQ(controls.getControl<xui::FrameworkElement>("text"), text);
    EXPECT_EQ(controls.getControl<xui::UIElement>("panel"), panel);
    EXPECT_EQ(controls.getControl<xui::Panel>("panel"), panel);
    // Nothing stored: empty, and the caller decides what to log.
    EXPECT_EQ(controls.getControl<xui::TextBlock>("missing"), nullptr);
    EXPECT_TRUE(log.take().empty());

    struct Case {
        const char* name;
        std::function<std::shared_ptr<xui::Object>()> lookup;
        LogLine line;
    };
    const std::vector<Case> cases = {
        {"caller's text",
         [&] { return controls.getControl<xui::StackPanel>("text", "Could not update control: %s, unable to cast to button."); },
         error("Could not update control: text, unable to cast to button.")},
        {"default text", [&] { return controls.getControl<xui::TextBlock>("panel"); },
         error("Could not cast control: panel, unexpected type.")},
        {"text without placeholder",
         [&] { return controls.getControl<xui::TextBlock>("panel", "Wrong kind of element."); },
         error("Wrong kind of element.")},
        // Only the first placeholder is filled; the rest of the text, format
        // directives included, is written as it stands.
        {"further directives are text",
         [&] { return controls.getControl<xui::TextBlock>("panel", "%s: %s %d %n"); },
         error("panel: %s %d %n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lookup(), nullptr);
        EXPECT_EQ(log.take(), std::vector<LogLine>{c.line});
    }

    // An id with directives of its own is written as it stands too.
    controls.addControl("%s%n", makeText());
    log.clear();
    EXPECT_EQ(controls.getControl<xui::StackPanel>("%s%n", "Could not update status control: %s, unable to cast to FKC status."),
              nullptr);
    EXPECT_EQ(log.take(),
              std::vector<LogLine>{error("Could not update status control: %s%n, unable to cast to FKC status.")});
}

TEST_F(ControlManagerTest, CastOfAnElementInHand) {
    const ControlManager::Element text = makeText();
    EXPECT_EQ(ControlManager::cast<xui::TextBlock>(text, "t", "unused %s"), text);
    // An empty element is no type error.
    EXPECT_EQ(ControlManager::cast<xui::TextBlock>(nullptr, "t", "Could not update list button control: %s, unable to cast to button."),
              nullptr);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(ControlManager::cast<xui::StackPanel>(text, "list_button",
                                                     "Could not update list button control: %s, unable to cast to button."),
              nullptr);
    EXPECT_EQ(log.take(),
              std::vector<LogLine>{error("Could not update list button control: list_button, unable to cast to button.")});
}

}  // namespace
