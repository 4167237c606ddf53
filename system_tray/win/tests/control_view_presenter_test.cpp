// ViewPresenter's three slots and ControlLayout's skeleton.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control_test_support.h"
#include "quor/system_tray/controls/control_layout.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "xui/panels.h"

namespace quor::system_tray {
namespace {

using testing::ControlTest;

// A Border of fixed height as slot content. The height gives each element a real layout box, so
// the bounds of the header, content and footer can be compared, with heights 40, 120 and 40 below.
std::shared_ptr<xui::Border> block(double height = 40) {
    auto b = std::make_shared<xui::Border>();
    b->Height(height);
    return b;
}

// Copies the panel's children into a vector so that a whole slot, order included, can be checked
// with one EXPECT_EQ.
std::vector<std::shared_ptr<xui::UIElement>> childrenOf(const xui::Panel& panel) {
    return {panel.Children().begin(), panel.Children().end()};
}

class ViewPresenterTest : public ControlTest {};

TEST_F(ViewPresenterTest, StartsEmptyWithItsFourGrids) {
    auto view = ViewPresenter::Create();
    // Each row of Connections() must resolve on a fresh view; the id in the message tells which
    // binding came back empty.
    for (const auto& row : ViewPresenter::Connections()) EXPECT_TRUE(row.Get(*view)) << "id " << row.Id();
    EXPECT_EQ(view->headerPanel()->Children().Size(), 0u);
    EXPECT_EQ(view->contentPanel()->Children().Size(), 0u);
    EXPECT_EQ(view->footerPanel()->Children().Size(), 0u);
}

TEST_F(ViewPresenterTest, SlotsHoldOneElementEach) {
    auto view = ViewPresenter::Create();
    auto content = block();
    view->setContent(content);  // only a content: header and footer stay empty
    EXPECT_EQ(childrenOf(*view->contentPanel()), (std::vector<std::shared_ptr<xui::UIElement>>{content}));
    EXPECT_EQ(view->headerPanel()->Children().Size(), 0u);
    EXPECT_EQ(view->footerPanel()->Children().Size(), 0u);

    auto first = block();
    auto second = block();
    view->setFooter(first);
    // A second footer replaces the first rather than going beside it, so the footer panel ends
    // holding only `second`.
    view->setFooter(second);
    EXPECT_EQ(childrenOf(*view->footerPanel()), (std::vector<std::shared_ptr<xui::UIElement>>{second}));
    EXPECT_FALSE(first->Parent()) << "the replaced element is free to go elsewhere";

    // The element a slot already holds: out and back in.
    view->setFooter(second);
    EXPECT_EQ(childrenOf(*view->footerPanel()), (std::vector<std::shared_ptr<xui::UIElement>>{second}));

    auto header = block();
    view->setHeader(header);
    // Setting the same header twice must not duplicate it, so the count stays at one.
    view->setHeader(header);
    EXPECT_EQ(view->headerPanel()->Children().Size(), 1u);
    view->clearHeader();
    view->clearFooter();
    EXPECT_EQ(view->headerPanel()->Children().Size(), 0u);
    EXPECT_EQ(view->footerPanel()->Children().Size(), 0u);
}

TEST_F(ViewPresenterTest, ClearContentEmptiesTheContentPanel) {
    auto view = ViewPresenter::Create();
    view->clearContent();  // empty: nothing to do
    EXPECT_EQ(view->contentPanel()->Children().Size(), 0u);

    // The window appends to the content panel through setContent only, but
    // clearContent takes every child, however many there are.
    std::vector<std::shared_ptr<xui::Border>> rows = {block(), block(), block()};
    // Appends directly, bypassing setContent, to give clearContent three children at once.
    for (const auto& r : rows) view->contentPanel()->Children().Append(r);
    view->clearContent();
    EXPECT_EQ(view->contentPanel()->Children().Size(), 0u);
    // Each removed row must lose its parent so it can be placed elsewhere.
    for (const auto& r : rows) EXPECT_FALSE(r->Parent());
}

TEST_F(ViewPresenterTest, AnElementWithAnotherParentIsRefused) {
    auto view = ViewPresenter::Create();
    auto old = block();
    view->setContent(old);
    auto elsewhere = std::make_shared<xui::StackPanel>();
    auto taken = block();
    elsewhere->Children().Append(taken);
    // `taken` still has a parent, so setContent throws xui::hresult_error. The checks after it
    // show the old content was removed before the throw, and `taken` stays with `elsewhere`.
    EXPECT_THROW(view->setContent(taken), xui::hresult_error);
    EXPECT_EQ(view->contentPanel()->Children().Size(), 0u) << "the slot was emptied first";
    EXPECT_EQ(taken->Parent(), elsewhere);
}

TEST_F(ViewPresenterTest, HeaderAboveContentAboveFooter) {
    // place() puts the view in the test window's 350-wide root, so layout gives it real bounds.
    auto view = place(ViewPresenter::Create());
    auto header = block(40);
    auto content = block(120);
    auto footer = block(40);
    // The slots are filled footer first, then header, then content, so the vertical order checked
    // below comes from the slots and not from the call order.
    view->setFooter(footer);
    view->setHeader(header);
    view->setContent(content);
    window->UpdateLayout();
    const auto h = header->BoundsInRoot();
    const auto c = content->BoundsInRoot();
    const auto f = footer->BoundsInRoot();
    // Each block's bottom is at or above the next block's top. With heights 40, 120 and 40, the
    // content starts at least 40 below the header's top, and the footer at least 120 below the
    // content's top.
    EXPECT_LE(h.Y + h.Height, c.Y);
    EXPECT_LE(c.Y + c.Height, f.Y);
    EXPECT_DOUBLE_EQ(c.Width, view->ActualWidth()) << "the content spans the view";
}

TEST_F(ViewPresenterTest, ControlLayoutBindsItsSkeleton) {
    auto layout = ControlLayout::Create();
    EXPECT_EQ(layout->GetRuntimeClassName(), u"quor_system_tray.ControlLayout");
    for (const auto& row : ControlLayout::Connections()) EXPECT_TRUE(row.Get(*layout)) << "id " << row.Id();
    // Six bindings in all, so adding or removing one in ControlLayout changes this count.
    EXPECT_EQ(ControlLayout::Connections().size(), 6u);
}

}  // namespace
}  // namespace quor::system_tray
