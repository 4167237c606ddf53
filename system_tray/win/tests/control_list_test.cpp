// The rows of a list view: ListItemRender (text and colour swatch) and
// ListItem (its render, selection mark and value callback), with colours an
// agent should not send.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control_test_support.h"
#include "log_capture.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/list_item_render.h"
#include "quor/system_tray/xaml_type_info.h"
#include "xui/markup.h"
#include "xui/media.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using testing::ControlTest;
using testing::LogCapture;
using testing::utf8;

// Builds a list entry from its three text fields. An omitted colour stays empty, and the swatch
// tests below expect an empty colour to leave the swatch collapsed.
Control::List::Entry entry(const std::string& display, const std::string& value, const std::string& color = {}) {
    Control::List::Entry e;
    e.set_display_text(display);
    e.set_value(value);
    e.set_color(color);
    return e;
}

// Returns what xui::BrushColor reports for the swatch's current fill, so cases can compare it with
// an expected xui::Color or with std::nullopt.
std::optional<xui::Color> swatchColor(const ListItemRender& render) { return xui::BrushColor(render.swatch()->Fill()); }

// Adds nothing of its own: each test runs with ControlTest's set-up and tear-down unchanged.
class ListItemTest : public ControlTest {};

TEST_F(ListItemTest, FreshControlsShowTheirMarkup) {
    auto render = ListItemRender::Create();
    // Every row of the connection table must resolve to a part on a freshly made render; streaming
    // row.Id() names the row that failed.
    for (const auto& row : ListItemRender::Connections()) EXPECT_TRUE(row.Get(*render)) << row.Id();
    EXPECT_EQ(render->Text(), u"default label");
    EXPECT_EQ(render->textElement()->Text(), u"default label");
    // The swatch starts collapsed and stays that way until an entry brings a colour.
    EXPECT_EQ(render->swatch()->Visibility(), xui::Visibility::Collapsed);

    auto item = ListItem::Create();
    for (const auto& row : ListItem::Connections()) EXPECT_TRUE(row.Get(*item)) << row.Id();
    EXPECT_EQ(item->value(), "");
    // A fresh item has no render at all; setEntry is what creates one.
    EXPECT_EQ(item->render(), nullptr);
    // Unselected is shown by opacity 0, not by collapsing the mark.
    EXPECT_EQ(item->selectionMark()->Opacity(), 0.0);
}

TEST_F(ListItemTest, RenderShowsTheDisplayTextElseTheValue) {
    const struct {
        const char* display;
        const char* value;
        const char16_t* shown;
    } cases[] = {
        {"Red", "red", u"Red"},
        {"", "red", u"red"},
        {"", "", u""},  // the default "default label" is replaced
        {"Bleu \xc3\xa9t\xc3\xa9", "blue", u"Bleu \u00e9t\u00e9"},
        {"\xff broken", "x", u""},  // malformed UTF-8 shows nothing, never garbage
    };
    for (const auto& c : cases) {
        // Joins display and value with "|" so a failing case names both fields; the std::string is
        // needed because two char pointers cannot be added.
        SCOPED_TRACE(c.display + std::string("|") + c.value);
        // A new render per case, so the default label or an earlier case's text cannot leak into
        // the result.
        auto render = ListItemRender::Create();
        render->setEntry(entry(c.display, c.value));
        EXPECT_EQ(render->Text(), c.shown);
        // Checks the inner TextBlock as well as the property, so the property must actually be
        // pushed into the visual.
        EXPECT_EQ(render->textElement()->Text(), c.shown);
    }
}

// Six digits give full alpha (255). Eight digits put alpha last in the string but first in
// xui::Color: "#11223380" becomes {128, 0x11, 0x22, 0x33}, since 0x80 = 128. Lower-case hex is
// accepted too.
TEST_F(ListItemTest, RenderFillsTheSwatchFromTheColour) {
    const struct {
        const char* color;
        std::optional<xui::Color> fill;  // nothing: collapsed
    } cases[] = {
        {"#FF0000", xui::Color{255, 255, 0, 0}},
        {"#00ff7f", xui::Color{255, 0, 255, 127}},
        {"#11223380", xui::Color{128, 0x11, 0x22, 0x33}},
        {"#00000000", xui::Color{0, 0, 0, 0}},
        {"", std::nullopt},
    };
    auto render = ListItemRender::Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        // Resets the swatch to a visible colour with a known brush before every case, so the empty
        // case can prove that it only collapses the swatch and leaves Fill alone.
        render->setEntry(entry("Swatch", "s", "#123456"));  // visible before each case
        const auto before = render->swatch()->Fill();
        render->setEntry(entry("Swatch", "s", c.color));
        if (c.fill) {
            EXPECT_EQ(render->swatch()->Visibility(), xui::Visibility::Visible);
            EXPECT_EQ(swatchColor(*render), c.fill);
            // setEntry must install a new brush each time rather than recolour the one it already
            // has.
            EXPECT_NE(render->swatch()->Fill(), before) << "every call builds a new brush";
        } else {
            EXPECT_EQ(render->swatch()->Visibility(), xui::Visibility::Collapsed);
            EXPECT_EQ(render->swatch()->Fill(), before) << "an empty colour changes nothing else";
        }
    }
}

TEST_F(ListItemTest, AMalformedColourIsLoggedAndHidesOnlyTheSwatch) {
    // Rejected forms: three digits, no '#', non-hex digits, seven digits, a colour name, a doubled
    // '#', a space, a sign, 100000 '#' characters, and a NUL inside. The NUL case is built with an
    // explicit length of 7 so the NUL stays in the string.
    const std::vector<std::string> colours = {
        "#FFF", "FF0000", "#GG0000", "#FF00001", "red", "##FF0000", "#FF 000", "#-F0000",
        std::string(100000, '#'), std::string("#FF\0" "000", 7),
    };
    // One capture serves the whole loop; it is cleared in each case after the set-up.
    LogCapture log;
    for (const auto& colour : colours) {
        // Only the first 16 characters go into the trace, which keeps the 100000-character case
        // readable.
        SCOPED_TRACE(colour.substr(0, 16));
        auto render = ListItemRender::Create();
        render->setEntry(entry("Teal", "teal", "#008080"));
        // A valid colour first shows that a bad colour collapses a swatch that was visible. The
        // ASSERT ends the case if that set-up failed.
        ASSERT_EQ(render->swatch()->Visibility(), xui::Visibility::Visible);
        // Drops anything logged during set-up, so exactly the lines from the malformed setEntry
        // are counted.
        log.clear();
        EXPECT_NO_THROW(render->setEntry(entry("Cyan", "cyan", colour)));
        EXPECT_EQ(render->Text(), u"Cyan");
        EXPECT_EQ(render->swatch()->Visibility(), xui::Visibility::Collapsed);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, spdlog::level::warn);
        EXPECT_NE(lines[0].text.find("colour"), std::string::npos) << lines[0].text;
        // The 100000-character input would break this 300-character bound if it were echoed into
        // the warning.
        EXPECT_LT(lines[0].text.size(), 300u) << "the agent's text is not copied into the log";
    }

    // A list item with such an entry is built all the same.
    auto item = place(ListItem::Create());
    std::vector<std::string> clicked;
    // The malformed colour must not stop the item from building its render or from handing out its
    // value.
    item->setEntry(entry("Magenta", "magenta", "#XYZXYZ"));
    item->setCallback([&](std::string value) { clicked.push_back(std::move(value)); });
    ASSERT_TRUE(item->render());
    EXPECT_EQ(item->render()->Text(), u"Magenta");
    clickOn(*item->button());
    EXPECT_EQ(clicked, std::vector<std::string>{"magenta"});
}

TEST_F(ListItemTest, EverySetEntryReplacesTheRender) {
    auto item = ListItem::Create();
    item->setEntry(entry("Small", "s"));
    auto first = item->render();
    ASSERT_TRUE(first);
    item->setEntry(entry("Large", "l", "#00FF00"));
    // After the second setEntry the content panel still holds one child: the new render replaces
    // the old one rather than being appended next to it.
    EXPECT_EQ(item->contentPanel()->Children().Size(), 1u);
    auto second = item->render();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The replaced render is detached from the tree, so the item no longer keeps it as a child.
    EXPECT_EQ(first->Parent(), nullptr);
    EXPECT_EQ(second->Text(), u"Large");
    EXPECT_EQ(second->swatch()->Visibility(), xui::Visibility::Visible);
    EXPECT_EQ(item->value(), "l");
}

TEST_F(ListItemTest, SelectionHidesTheMarkWithoutCollapsingIt) {
    auto item = place(ListItem::Create());
    item->setEntry(entry("A rather long entry name", "long"));
    // A layout pass first, so ActualWidth and positions are measured values rather than zeros.
    window->UpdateLayout();
    const double width = item->ActualWidth();
    // The render's top-left corner in window coordinates; its X is compared again after the mark
    // toggles, to show the text did not shift.
    const double textLeft = xui::headless::PointIn(*item->render(), 0, 0).X;

    item->setSelected(true);
    EXPECT_EQ(item->selectionMark()->Opacity(), 1.0);
    item->setSelected(false);
    EXPECT_EQ(item->selectionMark()->Opacity(), 0.0);
    // Only opacity changes; the mark stays Visible and keeps its space, which is why the width and
    // the text position are unchanged.
    EXPECT_EQ(item->selectionMark()->Visibility(), xui::Visibility::Visible);
    window->UpdateLayout();
    EXPECT_EQ(item->ActualWidth(), width);
    EXPECT_EQ(xui::headless::PointIn(*item->render(), 0, 0).X, textLeft) << "the row keeps its layout";
    // A non-zero height while the mark is unselected confirms it still takes part in layout.
    EXPECT_GT(item->selectionMark()->ActualHeight(), 0.0);
}

TEST_F(ListItemTest, AClickHandsTheValueToTheCallback) {
    auto item = place(ListItem::Create());
    // Contains 0xFF and 0x01 bytes. The callback must receive the std::string exactly as sent,
    // without any text conversion.
    const std::string value = "preset \xc3\xa9\xff\x01";  // bytes, not necessarily UTF-8
    item->setEntry(entry("Preset", value));
    // A click with no callback set does nothing and raises no error.
    clickOn(*item->button());  // no callback yet: nothing, no error

    std::vector<std::string> clicked;
    item->setCallback([&](std::string v) { clicked.push_back(std::move(v)); });
    clickOn(*item->button());
    clickOn(*item->button());
    // Two clicks give two reports: the item keeps reporting after the first one.
    EXPECT_EQ(clicked, (std::vector<std::string>{value, value})) << "no flag switches the item off";

    // Replaced: only the new callback runs. A callback that gives the item a
    // new entry while it runs gets the value of the click.
    std::vector<std::string> second;
    // This callback replaces the item's entry while it runs. The first click still reports the old
    // value, and the second click then reports "next".
    item->setCallback([&](std::string v) {
        second.push_back(v);
        item->setEntry(entry("Next", "next"));
    });
    clickOn(*item->button());
    clickOn(*item->button());
    // The replaced callback is no longer called, so clicked stays at two.
    EXPECT_EQ(clicked.size(), 2u);
    EXPECT_EQ(second, (std::vector<std::string>{value, "next"}));

    // Setting nullptr clears the callback: the following click reports nothing.
    item->setCallback(nullptr);
    clickOn(*item->button());
    EXPECT_EQ(second.size(), 2u);
}

TEST_F(ListItemTest, AClickOnTheRenderReachesTheItem) {
    auto item = place(ListItem::Create());
    item->setEntry(entry("Blue", "blue", "#0000FF"));
    std::string clicked;
    item->setCallback([&](std::string v) { clicked = std::move(v); });
    // A click landing on the swatch inside the render must still reach the item's button and
    // deliver the value.
    clickOn(*item->render()->swatch());
    EXPECT_EQ(clicked, "blue");
}

TEST_F(ListItemTest, MarkupReachesTheRendersTextByItsMemberName) {
    // Registered as "Label", written "Text" in markup.
    const char* text = R"(
        <StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
                    xmlns:local="using:quor_system_tray">
            <local:ListItemRender Text="Crimson"/>
            <local:ListItem/>
        </StackPanel>)";
    xui::MarkupLoadOptions options;
    // The provider supplies the type table the loader uses to resolve the local: prefix and its
    // members.
    options.Provider = std::make_shared<XamlMetaDataProvider>();
    // dynamic_pointer_cast yields null if the root is not a StackPanel; the ASSERT below stops the
    // test in that case.
    auto panel = std::dynamic_pointer_cast<xui::StackPanel>(xui::LoadMarkupFromString(text, nullptr, options));
    ASSERT_TRUE(panel);
    auto render = std::dynamic_pointer_cast<ListItemRender>(panel->Children().GetAt(0));
    ASSERT_TRUE(render);
    EXPECT_EQ(render->textElement()->Text(), u"Crimson");
    EXPECT_TRUE(std::dynamic_pointer_cast<ListItem>(panel->Children().GetAt(1)));
    // The property is registered as "Label", yet the markup attribute "Text" above still reached
    // it.
    EXPECT_EQ(ListItemRender::TextProperty()->Name(), u"Label");
}

}  // namespace
}  // namespace quor::system_tray
