// The element tree: one parent per element, the weak parent link, the
// children collection's errors leaving the tree consistent, single-child
// containers, inherited enabled state, names and the host notifications.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"
#include "xui/tooltip.h"

namespace {

using xui::hstring;

// Builds a detached TextBlock whose text serves as its identity in the order checks made through
// Texts.
std::shared_ptr<xui::TextBlock> Text(const hstring& text) {
    auto t = std::make_shared<xui::TextBlock>();
    t->Text(text);
    return t;
}

// Lists a panel's children in collection order. Any child that is not a TextBlock appears as "?",
// so a wrong element type shows up as a mismatch in the comparison.
std::vector<hstring> Texts(const xui::Panel& panel) {
    std::vector<hstring> texts;
    for (const auto& child : panel.Children()) {
        auto t = std::dynamic_pointer_cast<xui::TextBlock>(child);
        texts.push_back(t ? t->Text() : u"?");
    }
    return texts;
}

// Runs f and returns the code of the hresult_error it throws, or 0 when it throws nothing.
// Exceptions of any other type propagate, so a row that fails silently reads as 0 against its
// expected code.
template <class F>
xui::hresult ErrorOf(F&& f) {
    try {
        f();
    } catch (const xui::hresult_error& e) {
        return e.code();
    }
    return 0;
}

// The badge starts inside first. Each row then misuses the children collection or a single-child
// container, and must fail with its code while leaving every parent link and collection as it was.
TEST(TreeTest, AnElementHasOneParentAndAnAppendThatBreaksTheRuleChangesNothing) {
    auto first = std::make_shared<xui::StackPanel>();
    auto second = std::make_shared<xui::StackPanel>();
    auto badge = Text(u"badge");
    first->Children().Append(badge);
    EXPECT_EQ(badge->Parent(), first);

    struct Row {
        const char* what;
        std::function<void()> action;
        xui::hresult code;
    };
    const Row rows[] = {
        {"append to another panel", [&] { second->Children().Append(badge); }, xui::E_ELEMENT_ALREADY_CHILD},
        {"append twice to the same panel", [&] { first->Children().Append(badge); }, xui::E_ELEMENT_ALREADY_CHILD},
        {"insert in another panel", [&] { second->Children().InsertAt(0, badge); }, xui::E_ELEMENT_ALREADY_CHILD},
        {"a border's child", [&] { std::make_shared<xui::Border>()->Child(badge); }, xui::E_ELEMENT_ALREADY_CHILD},
        {"a viewbox's child", [&] { std::make_shared<xui::Viewbox>()->Child(badge); }, xui::E_ELEMENT_ALREADY_CHILD},
        {"a user control's content", [&] { std::make_shared<xui::UserControl>()->Content(badge); }, xui::E_ELEMENT_ALREADY_CHILD},
        {"a content control's content", [&] { std::make_shared<xui::ContentControl>()->Content(badge); }, xui::E_ELEMENT_ALREADY_CHILD},
        {"a panel into itself", [&] { first->Children().Append(first); }, xui::E_INVALIDARG},
        {"an ancestor into its descendant",
         [&] {
             // Only the last of these three steps is expected to throw. inner stays appended to
             // first after this row, behind badge.
             auto inner = std::make_shared<xui::StackPanel>();
             first->Children().Append(inner);
             inner->Children().Append(first);
         },
         xui::E_INVALIDARG},
        {"an empty element", [&] { second->Children().Append(nullptr); }, xui::E_INVALIDARG},
        {"insert past the end", [&] { second->Children().InsertAt(1, Text(u"x")); }, xui::E_BOUNDS},
        {"remove past the end", [&] { second->Children().RemoveAt(0); }, xui::E_BOUNDS},
        {"get past the end", [&] { second->Children().GetAt(0); }, xui::E_BOUNDS},
        {"remove the last of none", [&] { second->Children().RemoveAtEnd(); }, xui::E_BOUNDS},
    };
    // SCOPED_TRACE adds the row's text to any failure report, so a broken rule can be traced to
    // its row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ErrorOf(row.action), row.code);
        EXPECT_EQ(badge->Parent(), first);
        EXPECT_EQ(second->Children().Size(), 0u);
        // This would catch the self-append and cycle rows if they had attached first somewhere
        // before failing.
        EXPECT_EQ(first->Parent(), nullptr);
    }
    // The value 99 is a sentinel. It shows that IndexOf wrote 0 and did not leave the value
    // untouched. badge is at 0 because it was appended before the cycle row added inner.
    std::uint32_t index = 99;
    EXPECT_TRUE(first->Children().IndexOf(badge, index));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(second->Children().IndexOf(badge, index));
}

// Trace: appending a and c gives a,c, and InsertAt(1, b) gives a,b,c. RemoveAt(1) gives a,c and
// frees b. SetAt(0, b) replaces a, giving b,c and freeing a. Clear frees the rest.
TEST(TreeTest, RemovingFreesTheElementForANewParent) {
    auto panel = std::make_shared<xui::StackPanel>();
    auto a = Text(u"a"), b = Text(u"b"), c = Text(u"c");
    panel->Children().Append(a);
    panel->Children().Append(c);
    panel->Children().InsertAt(1, b);
    EXPECT_EQ(Texts(*panel), (std::vector<hstring>{u"a", u"b", u"c"}));
    panel->Children().RemoveAt(1);
    EXPECT_EQ(b->Parent(), nullptr);
    panel->Children().SetAt(0, b);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(Texts(*panel), (std::vector<hstring>{u"b", u"c"}));
    panel->Children().Clear();
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(c->Parent(), nullptr);

    // The statuses block of a control: cleared and refilled with the same badges.
    auto other = std::make_shared<xui::StackPanel>();
    // Each pass clears other, which drops the previous pass's Viewbox, and wraps a in a new
    // Viewbox. The collection therefore holds exactly one element after every pass.
    for (int i = 0; i < 3; ++i) {
        other->Children().Clear();
        auto box = std::make_shared<xui::Viewbox>();
        box->Child(a);  // a is free again after each Clear of its wrapper's panel...
        other->Children().Append(box);
        EXPECT_EQ(other->Children().Size(), 1u);
        box->Child(nullptr);  // ...because the wrapper lets go of it
    }
    EXPECT_EQ(a->Parent(), nullptr);
}

// Both failing calls are rejected as a whole. Neither b nor taken is attached, and a stays,
// although b was valid in both lists: one foreign element and one duplicate.
TEST(TreeTest, ReplaceAllChecksEveryElementBeforeChangingAnything) {
    auto panel = std::make_shared<xui::StackPanel>();
    auto a = Text(u"a"), b = Text(u"b");
    panel->Children().Append(a);
    auto elsewhere = std::make_shared<xui::StackPanel>();
    auto taken = Text(u"taken");
    elsewhere->Children().Append(taken);
    EXPECT_EQ(ErrorOf([&] { panel->Children().ReplaceAll({b, taken}); }), xui::E_ELEMENT_ALREADY_CHILD);
    EXPECT_EQ(ErrorOf([&] { panel->Children().ReplaceAll({b, b}); }), xui::E_ELEMENT_ALREADY_CHILD);
    EXPECT_EQ(Texts(*panel), (std::vector<hstring>{u"a"}));
    EXPECT_EQ(b->Parent(), nullptr);
    // The check that rejects elements with a parent accepts elements whose parent is this same
    // panel.
    panel->Children().ReplaceAll({b, a});  // a, already a child here, may stay
    EXPECT_EQ(Texts(*panel), (std::vector<hstring>{u"b", u"a"}));
}

// Inside the scope, only the panel holds child and viewbox. The test itself keeps child, border
// and viewbox alive.
TEST(TreeTest, TheParentLinkIsWeak) {
    auto child = Text(u"child");
    auto border = std::make_shared<xui::Border>();
    auto viewbox = std::make_shared<xui::Viewbox>();
    {
        auto panel = std::make_shared<xui::StackPanel>();
        panel->Children().Append(child);
        viewbox->Child(border);
        panel->Children().Append(viewbox);
        EXPECT_EQ(child->Parent(), panel);
    }
    // The panel is gone: its children have no parent and may be placed again.
    EXPECT_EQ(child->Parent(), nullptr);
    // The panel is destroyed, yet viewbox survives through the test's pointer, and its own link to
    // border is unaffected.
    EXPECT_EQ(viewbox->Parent(), nullptr);
    EXPECT_EQ(border->Parent(), viewbox);
    auto again = std::make_shared<xui::StackPanel>();
    again->Children().Append(child);
    EXPECT_EQ(child->Parent(), again);

    // A child keeps its parent's subtree alive only through the parent.
    std::weak_ptr<xui::Viewbox> weakBox = viewbox;
    // This drops the last strong reference, so the Viewbox is destroyed. border, held only by the
    // test, then reports no parent.
    viewbox.reset();
    EXPECT_TRUE(weakBox.expired());
    EXPECT_EQ(border->Parent(), nullptr);
}

// A UserControl takes one child. Setting new content detaches the old child, and null content
// leaves no visual child at all.
TEST(TreeTest, SingleChildContainersReplaceTheirChild) {
    auto a = Text(u"a"), b = Text(u"b");
    auto user = std::make_shared<xui::UserControl>();
    user->Content(a);
    user->Content(a);  // the same child again is no change
    EXPECT_EQ(a->Parent(), user);
    user->Content(b);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(b->Parent(), user);
    EXPECT_EQ(user->VisualChildrenCount(), 1u);
    user->Content(nullptr);
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(user->VisualChildrenCount(), 0u);

    // Content that is not an element is shown as text.
    auto content = std::make_shared<xui::ContentControl>();
    // The boxed string is turned into a TextBlock that ContentControl owns and parents. Setting
    // element content afterwards detaches that generated block.
    content->Content(xui::box_value(u"Quit"));
    auto shown = std::dynamic_pointer_cast<xui::TextBlock>(content->ContentElement());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Text(), u"Quit");
    EXPECT_EQ(shown->Parent(), content);
    content->Content(a);
    EXPECT_EQ(shown->Parent(), nullptr);
    EXPECT_EQ(content->ContentElement(), a);
}

// The disabled state is inherited through a Border, a single-child container, and not only through
// panel children.
TEST(TreeTest, ADisabledAncestorDisablesItsSubtree) {
    auto outer = std::make_shared<xui::StackPanel>();
    auto inner = std::make_shared<xui::Border>();
    auto leaf = Text(u"leaf");
    inner->Child(leaf);
    outer->Children().Append(inner);
    EXPECT_TRUE(leaf->IsEffectivelyEnabled());
    outer->IsEnabled(false);
    EXPECT_TRUE(leaf->IsEnabled());  // its own setting is untouched
    EXPECT_FALSE(leaf->IsEffectivelyEnabled());
    // Clear detaches inner together with its subtree, so the leaf no longer sits under the
    // disabled panel and is enabled again.
    outer->Children().Clear();
    EXPECT_TRUE(leaf->IsEffectivelyEnabled());
}

// The name is found one level below a Border, which shows that the search descends through
// single-child containers. An unknown name yields null.
TEST(TreeTest, FindNameSearchesTheSubtree) {
    auto root = std::make_shared<xui::StackPanel>();
    auto border = std::make_shared<xui::Border>();
    auto title = Text(u"t");
    title->Name(u"TitleText");
    border->Child(title);
    root->Children().Append(border);
    EXPECT_EQ(root->FindName(u"TitleText"), title);
    EXPECT_EQ(root->FindName(u"Missing"), nullptr);
}

TEST(TreeTest, ToolTipServiceAttachesToolTipsAndMakesOneForText) {
    auto panel = std::make_shared<xui::StackPanel>();
    // A panel with no tooltip set has no effective tooltip.
    EXPECT_EQ(xui::ToolTipService::EffectiveToolTip(panel), nullptr);
    auto tip = std::make_shared<xui::ToolTip>();
    tip->Content(Text(u"Battery low"));
    xui::ToolTipService::SetToolTip(panel, tip);
    EXPECT_EQ(xui::ToolTipService::GetToolTip(panel), tip);
    EXPECT_EQ(xui::ToolTipService::EffectiveToolTip(panel), tip);
    tip->IsEnabled(false);  // a disabled tooltip never opens
    EXPECT_EQ(xui::ToolTipService::EffectiveToolTip(panel), nullptr);
    // A plain boxed value produces a generated ToolTip, whose content element is a TextBlock
    // holding that text.
    xui::ToolTipService::SetToolTip(panel, xui::box_value(u"plain text"));
    auto made = xui::ToolTipService::EffectiveToolTip(panel);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<xui::TextBlock>(made->ContentElement())->Text(), u"plain text");
}

// A host that records what the tree tells it.
struct RecordingHost : xui::IElementHost {
    // Counts OnLayoutNeeded calls. The test expects one call per change from clean to dirty, not
    // one per change.
    int layoutNeeded = 0;
    std::vector<xui::Rect> invalidated;
    // These are raw addresses, compared only against the .get() of elements that the test keeps
    // alive.
    std::vector<xui::UIElement*> removed;
    void OnLayoutNeeded() override { ++layoutNeeded; }
    void OnRenderInvalidated(const xui::Rect& r) override { invalidated.push_back(r); }
    void OnElementRemoved(xui::UIElement& e) override { removed.push_back(&e); }
};

// Trace of the count: attaching the host gives 1. After UpdateLayout, appending a and b and
// retexting a together give 2, because the tree was already dirty after the first append. After
// another UpdateLayout, the width change gives 3.
TEST(TreeTest, TheHostHearsOfLayoutNeedsOnceAndOfRemovedElements) {
    RecordingHost host;
    auto root = std::make_shared<xui::StackPanel>();
    root->SetElementHost(&host);
    EXPECT_EQ(host.layoutNeeded, 1);  // a fresh tree needs its first layout
    root->UpdateLayout();
    auto a = Text(u"a"), b = Text(u"b");
    root->Children().Append(a);
    root->Children().Append(b);  // still dirty: no second notice
    a->Text(u"aa");
    EXPECT_EQ(host.layoutNeeded, 2);
    root->UpdateLayout();
    b->Width(40);
    EXPECT_EQ(host.layoutNeeded, 3);
    root->UpdateLayout();
    // Removing a reports it to the host and clears a's host. The remaining child b keeps the host.
    root->Children().RemoveAt(0);
    ASSERT_EQ(host.removed.size(), 1u);
    EXPECT_EQ(host.removed[0], a.get());
    EXPECT_EQ(a->ElementHost(), nullptr);
    EXPECT_EQ(b->ElementHost(), &host);
    // The host is detached at the end of the test, so the tree keeps no host pointer beyond this
    // point.
    root->SetElementHost(nullptr);
}

}  // namespace
