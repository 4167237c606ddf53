/*
 * Tests ViewManager, which keeps named views, a back-stack of pushed names and a default view, and
 * tells the window through a callback which view to show and whether to hide. The fixture rebuilds
 * a manager with a recording callback, stores distinct panels under fixed names, and turns each
 * callback's view back into its name by pointer identity. The table-driven Navigation test resets,
 * stores "A", "B" and "C", runs a case's setup, clears the records, and then compares only what
 * the action produced. Later tests walk one session and navigation started from inside the
 * callback.
 */
#include "quor/system_tray/view_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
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
using quor::system_tray::win::kMainViewName;
using quor::system_tray::win::ViewManager;

// Copied to std::string so it compares directly with nameOf results and map keys. The literal
// "MAIN_VIEW" in the constructor must equal kMainViewName; otherwise made[kMain] inserts a null
// view.
const std::string kMain = kMainViewName;

// One call of the window's update callback, with the view told by the name
// the test gave it.
struct Call {
    // Name that nameOf gave the view passed to the callback.
    std::string view;
    // The hide flag exactly as the callback received it.
    bool hide;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of calls.
    bool operator==(const Call&) const = default;
    // Lets gtest print a readable call when a vector comparison fails.
    friend std::ostream& operator<<(std::ostream& out, const Call& call) {
        return out << "{" << call.view << ", hide " << call.hide << "}";
    }
};

using Stack = std::vector<std::string>;

// A view manager set up as the window's constructor leaves it (main view
// stored and shown), with views "A", "B" and "C" at hand, a record of the
// window's callbacks and of the log.
class ViewManagerTest : public ::testing::Test {
public:
    // Four separately allocated panels, so nameOf can tell them apart by pointer even though they
    // are all empty StackPanels.
    ViewManagerTest() {
        for (const char* name : {"MAIN_VIEW", "A", "B", "C"}) made[name] = makeView();
        fresh();
    }

    // Starts again from the constructor's state.
    void fresh() {
        // The callback captures this. Each call is recorded by name at the moment it is made, so
        // later changes to the stored views do not alter the record.
        views = ViewManager([this](const ViewManager::View& view, bool hide) { calls.push_back({nameOf(view), hide}); });
        // Storing the default view already calls the window once and logs two lines, as the
        // construction test shows. The next two lines clear them so each test starts with empty
        // records.
        views.addDefaultView(kMain, made[kMain]);
        calls.clear();
        log.clear();
    }

    // Each call allocates a new panel, so two results never compare equal.
    static ViewManager::View makeView() { return std::make_shared<xui::StackPanel>(); }

    // Linear search by pointer. A null view gives "<empty>", and an element not built in the
    // constructor gives "<unknown>", such as the fresh TextBlocks the update cases pass in.
    std::string nameOf(const ViewManager::View& view) const {
        if (!view) return "<empty>";
        for (const auto& [name, element] : made)
            if (element == view) return name;
        return "<unknown>";
    }

    // Stores the named test views (not on screen, so the window is not called).
    void store(std::initializer_list<const char*> names) {
        for (const char* name : names) views.updateView(name, made[name]);
    }
    // Copies the back-stack into plain strings so EXPECT_EQ can compare and print it.
    Stack stack() const { return Stack(views.viewStack().begin(), views.viewStack().end()); }

    LogCapture log;
    std::map<std::string, ViewManager::View> made;
    std::vector<Call> calls;
    // Declared last so it is constructed after log and destroyed before calls and made, which its
    // callback writes to and reads. It starts with no callback until fresh replaces it.
    ViewManager views{nullptr};
};

// The constructor is expected to log one line and nothing else, with no default view, an empty
// stack and no stored views.
TEST(ViewManagerConstruction, StartsEmptyAndTheDefaultViewIsShownWhenAdded) {
    LogCapture log;
    std::vector<std::pair<ViewManager::View, bool>> calls;
    ViewManager views([&](const ViewManager::View& view, bool hide) { calls.emplace_back(view, hide); });
    EXPECT_EQ(log.take(), std::vector<LogLine>{info("ViewManager::ViewManager() end")});
    EXPECT_EQ(views.defaultViewId(), "");
    EXPECT_TRUE(views.viewStack().empty());
    EXPECT_FALSE(views.hasView(kMain));

    const ViewManager::View main = std::make_shared<xui::StackPanel>();
    views.addDefaultView(kMain, main);
    EXPECT_EQ(views.defaultViewId(), kMain);
    EXPECT_EQ(views.getView(kMain), main);
    EXPECT_EQ(views.currentViewName(), kMain);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, main);
    EXPECT_FALSE(calls[0].second);
    // The two lines show the update path: the view is stored, then sent to the window because the
    // default view is on screen.
    EXPECT_EQ(log.take(), (std::vector<LogLine>{info("Updating view: MAIN_VIEW"),
                                                info("Default view is currently displayed, update it.")}));
}

// Runs every path that would call the window with a null callback. It expects no crash, and that
// repeated escapes and showing the default view end with an empty stack.
TEST(ViewManagerConstruction, WorksWithoutACallback) {
    ViewManager views(nullptr);
    views.addDefaultView(kMain, std::make_shared<xui::StackPanel>());
    views.updateView("A", std::make_shared<xui::TextBlock>());
    EXPECT_TRUE(views.pushView("A"));
    views.setPreviousView(true);
    views.setPreviousView(true);
    views.showDefaultView();
    EXPECT_TRUE(views.viewStack().empty());
}

// Navigation from a given state: what the window is told, the back-stack
// afterwards, and every line logged by the action.
TEST_F(ViewManagerTest, Navigation) {
    // arrange runs after A, B and C are stored. calls, stack and lines are checked only against
    // what act produces.
    struct Case {
        const char* name;
        std::function<void(ViewManagerTest&)> arrange;
        std::function<void(ViewManager&)> act;
        std::vector<Call> calls;
        Stack stack;
        std::vector<LogLine> lines;
    };
    // Builds an arrange step that pushes the names in order. An ASSERT failing inside the inner
    // lambda returns only from that lambda, so the case still goes on to act.
    auto push = [](std::vector<std::string> names) {
        return [names](ViewManagerTest& t) {
            for (const std::string& n : names) ASSERT_TRUE(t.views.pushView(n)) << n;
        };
    };
    // Stacks list the bottom first. The main view is never on the stack; an empty stack means the
    // main view is current.
    const std::vector<Case> cases = {
        {"escape on the main view hides the window and gives it the main view",
         [](ViewManagerTest&) {},
         [](ViewManager& v) { v.setPreviousView(true); },
         {{"MAIN_VIEW", true}},
         {},
         {info("PreviousView()"), info("Hiding window from PreviousView(true)."),
          info("Default view is currently displayed, update it.")}},
        {"back on the main view shows it again",
         [](ViewManagerTest&) {},
         [](ViewManager& v) { v.setPreviousView(false); },
         {{"MAIN_VIEW", false}},
         {},
         {info("PreviousView()"), info("Set new view: MAIN_VIEW.")}},
        {"push a stored view",
         [](ViewManagerTest&) {},
         [](ViewManager& v) { EXPECT_TRUE(v.pushView("A")); },
         {{"A", false}},
         {"A"},
         {info("Set new view: A.")}},
        {"the same name may be pushed twice",
         push({"A"}),
         [](ViewManager& v) { EXPECT_TRUE(v.pushView("A")); },
         {{"A", false}},
         {"A", "A"},
         {info("Set new view: A.")}},
        {"escape in a device view goes back and the window stays",
         push({"A"}),
         [](ViewManager& v) { v.setPreviousView(true); },
         {{"MAIN_VIEW", false}},
         {},
         {info("PreviousView()"), info("Set new view: MAIN_VIEW.")}},
        {"back from the second sub view shows the first",
         push({"A", "B"}),
         [](ViewManager& v) { v.setPreviousView(false); },
         {{"A", false}},
         {"A"},
         {info("PreviousView()"), info("Set new view: A.")}},
        {"push of a name never stored",
         push({"A"}),
         [](ViewManager& v) { EXPECT_FALSE(v.pushView("nowhere")); },
         {},
         {"A"},
         {error("Could not set the view: nowhere.")}},
        {"push of the empty name",
         push({"A"}),
         [](ViewManager& v) { EXPECT_FALSE(v.pushView("")); },
         {},
         {"A"},
         {}},
        {"set view shows without stacking",
         push({"A"}),
         [](ViewManager& v) { EXPECT_TRUE(v.setView("B")); },
         {{"B", false}},
         {"A"},
         {info("Set new view: B.")}},
        {"update of a view not on screen only stores it",
         push({"A"}),
         [](ViewManager& v) { v.updateView("B", nullptr); },
         {},
         {"A"},
         {info("Updating view: B")}},
        {"update of the sub view on screen shows the new element",
         push({"A"}),
         [](ViewManager& v) { v.updateView("A", std::make_shared<xui::TextBlock>()); },
         {{"<unknown>", false}},
         {"A"},
         {info("Updating view: A"), info("This view is currently displayed, update it.")}},
        {"update of the main view on screen shows the new element",
         [](ViewManagerTest&) {},
         [](ViewManager& v) { v.updateView(kMain, std::make_shared<xui::TextBlock>()); },
         {{"<unknown>", false}},
         {},
         {info("Updating view: MAIN_VIEW"), info("Default view is currently displayed, update it.")}},
        {"update of the main view under a sub view",
         push({"A"}),
         [](ViewManager& v) { v.updateView(kMain, std::make_shared<xui::TextBlock>()); },
         {},
         {"A"},
         {info("Updating view: MAIN_VIEW")}},
        {"remove the view on screen shows the one below",
         push({"A", "B"}),
         [](ViewManager& v) { v.removeView("B"); },
         {{"A", false}},
         {"A"},
         {info("Removing view: B"), info("Set new view: A.")}},
        {"remove a lower view drops everything above it and shows the main view",
         push({"A", "B"}),
         [](ViewManager& v) { v.removeView("A"); },
         {{"MAIN_VIEW", false}},
         {},
         {info("Removing view: A"), info("Set new view: MAIN_VIEW.")}},
        {"remove takes only the topmost occurrence",
         push({"A", "B", "A"}),
         [](ViewManager& v) { v.removeView("A"); },
         {{"B", false}},
         {"A", "B"},
         {info("Removing view: A"), info("Set new view: B.")}},
        {"back skips a stacked view that has gone",
         [](ViewManagerTest& t) {
             // After removing A, only the topmost A leaves the stack and B shows, leaving [A, B],
             // while A itself is forgotten. Going back then pops B, fails to show the forgotten A,
             // and falls through to the main view with an empty stack.
             for (const char* n : {"A", "B", "A"}) ASSERT_TRUE(t.views.pushView(n));
             t.views.removeView("A");
         },
         [](ViewManager& v) { v.setPreviousView(false); },
         {{"MAIN_VIEW", false}},
         {},
         {info("PreviousView()"), error("Could not set the view: A."), info("Set new view: MAIN_VIEW.")}},
        {"remove of a view not on the stack only forgets it",
         push({"A"}),
         [](ViewManager& v) { v.removeView("B"); },
         {},
         {"A"},
         {info("Removing view: B")}},
        {"remove of a name never stored",
         push({"A"}),
         [](ViewManager& v) { v.removeView("nowhere"); },
         {},
         {"A"},
         {info("Removing view: nowhere")}},
        {"remove whose view below has gone still shortens the stack",
         [](ViewManagerTest& t) {
             // Removing B here shortens the stack to [A], but A cannot be shown, so the window
             // gets no call and keeps showing B.
             for (const char* n : {"A", "B", "A", "C"}) ASSERT_TRUE(t.views.pushView(n));
             t.views.removeView("A");  // the topmost A and C go, B shows: [A, B]
         },
         [](ViewManager& v) { v.removeView("B"); },
         {},
         {"A"},
         {info("Removing view: B"), error("Could not set the view: A.")}},
        {"show the default view empties a deep stack",
         push({"A", "B", "A", "C"}),
         [](ViewManager& v) { v.showDefaultView(); },
         {{"MAIN_VIEW", false}},
         {},
         {info("Default view is currently displayed, update it.")}},
        {"refresh of the current sub view passes the hide flag",
         push({"A"}),
         [](ViewManager& v) { v.refreshCurrentView(true); },
         {{"A", true}},
         {"A"},
         {info("This view is currently displayed, update it.")}},
        {"refresh of a view not on screen does nothing",
         push({"A"}),
         [](ViewManager& v) { v.refreshView("B", true); },
         {},
         {"A"},
         {}},
        {"a second default view is refused",
         [](ViewManagerTest&) {},
         [](ViewManager& v) { v.addDefaultView("other", std::make_shared<xui::TextBlock>()); },
         {},
         {},
         {error("ViewManager::AddDefaultView(): Default view is already set!")}},
        // The window is never handed an empty view: with the default view
        // gone the screen keeps what it shows.
        {"show the default view after it was removed",
         [](ViewManagerTest& t) { t.views.removeView(kMain); },
         [](ViewManager& v) { v.showDefaultView(); },
         {},
         {},
         {info("Default view is currently displayed, update it."), error("Could not set the view: MAIN_VIEW.")}},
        {"escape after the default view was removed",
         [](ViewManagerTest& t) { t.views.removeView(kMain); },
         [](ViewManager& v) { v.setPreviousView(true); },
         {},
         {},
         {info("PreviousView()"), info("Hiding window from PreviousView(true)."),
          info("Default view is currently displayed, update it."), error("Could not set the view: MAIN_VIEW.")}},
    };

    // Every case starts from the same state. A failure inside arrange shows up under the case's
    // trace.
    for (const Case& c : cases) {
        // Attaches the case name to every failure reported in this iteration.
        SCOPED_TRACE(c.name);
        fresh();
        store({"A", "B", "C"});
        c.arrange(*this);
        // Clears the records so pushes made in arrange are not compared with the action's expected
        // calls and lines.
        calls.clear();
        log.clear();

        c.act(views);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(stack(), c.stack);
        EXPECT_EQ(log.take(), c.lines);
    }
}

TEST_F(ViewManagerTest, RemovedViewsAreGoneAndStackedOnesAreNot) {
    store({"A", "B"});
    ASSERT_TRUE(views.pushView("A"));
    ASSERT_TRUE(views.pushView("B"));
    // A lies below B, so removing it also takes B off the stack, as the Navigation case does. Only
    // A is forgotten.
    views.removeView("A");
    EXPECT_FALSE(views.hasView("A"));
    EXPECT_EQ(views.getView("A"), nullptr);
    // B went off the stack with A, but its view is still stored.
    EXPECT_TRUE(views.hasView("B"));
    EXPECT_EQ(views.getView("B"), made["B"]);
    // B can be pushed again because its view is still stored.
    EXPECT_TRUE(views.pushView("B"));
}

TEST_F(ViewManagerTest, SecondDefaultViewChangesNothing) {
    const auto other = makeView();
    // The second default view is refused. Neither the default id nor the stored views change, and
    // the window is not called.
    views.addDefaultView("OTHER", other);
    EXPECT_EQ(views.defaultViewId(), kMain);
    EXPECT_FALSE(views.hasView("OTHER"));
    EXPECT_EQ(views.getView(kMain), made[kMain]);
    EXPECT_TRUE(calls.empty());
}

// The screen-state table, walked as one session: only the view manager
// decides what the window shows, and the window's record of it stays in step
// with the manager's idea of the view on screen.
TEST_F(ViewManagerTest, WindowContentFollowsTheViewOnScreen) {
    // Starts at the main view. The addDefaultView call below sets it again through the callback.
    std::string shown = kMain;
    // Latches true on any call with hide set. The callback never clears it; the test resets it by
    // hand.
    bool hidden = false;
    ViewManager window([&](const ViewManager::View& view, bool hide) {
        if (hide) hidden = true;
        shown = nameOf(view);
    });
    window.addDefaultView(kMain, made[kMain]);
    // These views are not on screen, so storing them does not call the window.
    for (const char* n : {"A", "B", "C"}) window.updateView(n, made[n]);

    // Checks that the manager's current view and the window's last received view agree.
    auto expectOnScreen = [&](const std::string& name) {
        EXPECT_EQ(window.currentViewName(), name);
        EXPECT_EQ(shown, name);
    };
    EXPECT_TRUE(window.pushView("A"));
    expectOnScreen("A");
    EXPECT_TRUE(window.pushView("B"));
    expectOnScreen("B");
    // A failed push leaves both the stack and the window unchanged.
    EXPECT_FALSE(window.pushView("missing"));
    expectOnScreen("B");
    // Escape in a sub view only goes back; the window is not hidden.
    window.setPreviousView(true);
    expectOnScreen("A");
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(window.pushView("C"));
    // Removing the view on screen shows the one below it.
    window.removeView("C");
    expectOnScreen("A");
    window.setPreviousView(false);
    expectOnScreen(kMain);
    EXPECT_FALSE(hidden);
    // Escape on the main view hides the window and hands it the main view again, so the name on
    // screen does not change.
    window.setPreviousView(true);
    expectOnScreen(kMain);
    EXPECT_TRUE(hidden);
    hidden = false;
    EXPECT_TRUE(window.pushView("A"));
    EXPECT_TRUE(window.pushView("B"));
    // Returns to the main view from a two-deep stack without hiding.
    window.showDefaultView();
    expectOnScreen(kMain);
    EXPECT_FALSE(hidden);
}

// The window may navigate again from inside its callback (a control's
// handler running while content is set); the stack then still names what is
// on screen.
TEST_F(ViewManagerTest, StackNamesTheViewOnScreenAlsoWhenTheWindowNavigatesFromItsCallback) {
    std::string shown;
    bool redirect = true;
    // Set after construction, because the callback needs the manager that is being built.
    ViewManager* manager = nullptr;
    ViewManager window([&](const ViewManager::View& view, bool) {
        shown = nameOf(view);
        // The redirect flag makes the nested push happen only once, so showing A again when going
        // back does not push B a second time.
        if (shown == "A" && redirect) {
            redirect = false;
            manager->pushView("B");
        }
    });
    manager = &window;
    window.addDefaultView(kMain, made[kMain]);
    window.updateView("A", made["A"]);
    window.updateView("B", made["B"]);
    // Showing A runs the callback, which pushes B before pushView returns. Both the window and the
    // stack must end on B, not A.
    EXPECT_TRUE(window.pushView("A"));
    EXPECT_EQ(shown, "B");
    EXPECT_EQ(window.currentViewName(), "B");
    // Going back from B shows A, the view below it on the stack.
    window.setPreviousView(false);
    EXPECT_EQ(shown, "A");
    EXPECT_EQ(window.currentViewName(), "A");
}

}  // namespace
