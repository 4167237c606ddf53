// The machinery every control shares: property declaration, the callback and
// its flag, the alignment mapping, the statuses block and the themed icons.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control_test_support.h"
#include "log_capture.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/colored_button_control.h"
#include "quor/system_tray/controls/conventions.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "xui/dependency.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using testing::utf8;

// ---------------------------------------------------------------------------
// Property declaration

// A component stand-in with one property of each primitive type.
class Probe : public xui::DependencyObject {
public:
    // The function-local static registers "ProbeName" once, on the first call. Every later call,
    // and DependencyProperty::Find, then returns that same pointer. The owner name "Probe" comes
    // out as "quor_system_tray.Probe", the default is "none" and onName is the change callback.
    static const xui::DependencyPropertyPtr& NameProperty() {
        static const auto p = declareProperty<Probe, xui::hstring>(u"ProbeName", u"Probe", u"none", &Probe::onName);
        return p;
    }
    static const xui::DependencyPropertyPtr& CountProperty() {
        static const auto p = declareProperty<Probe, std::int32_t>(u"Count", u"Probe", 3, &Probe::onCount);
        return p;
    }
    // The double property defaults to 0.5, which the registration test compares against a boxed
    // 0.5 by value rather than by identity.
    static const xui::DependencyPropertyPtr& LevelProperty() {
        static const auto p = declareProperty<Probe, double>(u"Level", u"Probe", 0.5, &Probe::onLevel);
        return p;
    }
    // Passing nullptr instead of a member pointer declares a property with no change callback.
    // Setting it stores the value and adds nothing to changes.
    static const xui::DependencyPropertyPtr& OnProperty() {
        static const auto p = declareProperty<Probe, bool>(u"On", u"Probe", false, nullptr);
        return p;
    }

    // Each change callback appends a "name=value" entry here, so a test can read both which
    // callbacks ran and in what order.
    std::vector<std::string> changes;

private:
    // declareProperty accepts these private members as callbacks. std::to_string prints a double
    // with six decimals, so setting Level to 2.0 records "level=2.000000".
    void onName(const xui::hstring& v) { changes.push_back("name=" + utf8(v)); }
    void onCount(const std::int32_t& v) { changes.push_back("count=" + std::to_string(v)); }
    void onLevel(const double& v) { changes.push_back("level=" + std::to_string(v)); }
};

// For each primitive type the C++ type maps to a primitive type name: hstring to String, int32_t
// to Int32, double to Double and bool to Boolean. The owner gets the "quor_system_tray." prefix,
// and lookup by owner and registered name must return the very object the accessor gives.
TEST(ControlPropertyTest, RegistersNameTypeOwnerAndDefault) {
    const struct {
        xui::DependencyPropertyPtr property;
        const char16_t* name;
        const char16_t* type;
        xui::IInspectable defaultValue;
    } cases[] = {
        {Probe::NameProperty(), u"ProbeName", u"String", xui::box_value(u"none")},
        {Probe::CountProperty(), u"Count", u"Int32", xui::box_value(std::int32_t{3})},
        {Probe::LevelProperty(), u"Level", u"Double", xui::box_value(0.5)},
        {Probe::OnProperty(), u"On", u"Boolean", xui::box_value(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        EXPECT_EQ(c.property->Name(), c.name);
        EXPECT_EQ(c.property->PropertyType(), (xui::TypeName{c.type, xui::TypeKind::Primitive}));
        EXPECT_EQ(c.property->OwnerType(), (xui::TypeName{u"quor_system_tray.Probe", xui::TypeKind::Metadata}));
        // The boxed defaults are separate objects from the expected boxes, so they are compared by
        // content with ValuesEqual rather than by pointer.
        EXPECT_TRUE(xui::ValuesEqual(c.property->GetMetadata().DefaultValue(), c.defaultValue));
        EXPECT_EQ(xui::DependencyProperty::Find(u"quor_system_tray.Probe", c.name), c.property);
    }
}

TEST(ControlPropertyTest, ChangeCallbackRunsOnRealChangesOfItsOwnTypeOnly) {
    auto probe = std::make_shared<Probe>();
    // Storing a value equal to the default is not a change, so onName does not run. Neither does
    // onCount for Count set to its default 3.
    probe->SetValue(Probe::NameProperty(), xui::box_value(u"none"));  // the default: no change
    probe->SetValue(Probe::CountProperty(), xui::box_value(std::int32_t{3}));
    EXPECT_TRUE(probe->changes.empty());

    probe->SetValue(Probe::NameProperty(), xui::box_value(u"a"));
    // The second "a" equals the stored value, so only one name entry appears in the expected list
    // below.
    probe->SetValue(Probe::NameProperty(), xui::box_value(u"a"));
    probe->SetValue(Probe::CountProperty(), xui::box_value(std::int32_t{-4}));
    probe->SetValue(Probe::LevelProperty(), xui::box_value(2.0));
    // On has no callback. The value is still stored, as the read-back two lines down shows.
    probe->SetValue(Probe::OnProperty(), xui::box_value(true));  // no callback declared
    EXPECT_EQ(probe->changes, (std::vector<std::string>{"name=a", "count=-4", "level=2.000000"}));
    EXPECT_EQ(propertyValue<std::int32_t>(*probe, Probe::CountProperty()), -4);
    EXPECT_TRUE(propertyValue<bool>(*probe, Probe::OnProperty()));

    // On an object of another type the callback does nothing; the value is
    // stored all the same.
    auto stranger = std::make_shared<xui::TextBlock>();
    // The Probe callback is declared for Probe only, so on a TextBlock it records nothing. The
    // value is kept under the Probe property, and the TextBlock's own Text stays empty.
    stranger->SetValue(Probe::NameProperty(), xui::box_value(u"b"));
    EXPECT_EQ(propertyValue<xui::hstring>(*stranger, Probe::NameProperty()), u"b");
    EXPECT_EQ(stranger->Text(), u"");
}

// ButtonControl, ColoredButtonControl and LabelControl all register a "Label" property defaulting
// to "default label". ToggleControl registers "Text" with an empty default, and that difference
// decides the markup-text behaviour tested in the other file.
TEST(ControlPropertyTest, ComponentPropertiesAsRegistered) {
    // Each control's text property: registered name, owner, default.
    const struct {
        xui::DependencyPropertyPtr property;
        const char16_t* owner;
        const char16_t* registered;
        const char16_t* defaultText;
    } cases[] = {
        {ButtonControl::TextProperty(), u"quor_system_tray.ButtonControl", u"Label", u"default label"},
        {ColoredButtonControl::TextProperty(), u"quor_system_tray.ColoredButtonControl", u"Label", u"default label"},
        {LabelControl::LabelProperty(), u"quor_system_tray.LabelControl", u"Label", u"default label"},
        {ToggleControl::TextProperty(), u"quor_system_tray.ToggleControl", u"Text", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.owner));
        EXPECT_EQ(c.property->Name(), c.registered);
        EXPECT_EQ(c.property->OwnerType(), (xui::TypeName{c.owner, xui::TypeKind::Metadata}));
        EXPECT_EQ(c.property->PropertyType(), (xui::TypeName{u"String", xui::TypeKind::Primitive}));
        EXPECT_EQ(xui::unbox_value<xui::hstring>(c.property->GetMetadata().DefaultValue()), c.defaultText);
        EXPECT_EQ(xui::DependencyProperty::Find(c.owner, c.registered), c.property);
    }
}

// ---------------------------------------------------------------------------
// Callbacks and the callbacks-enabled flag

TEST(ControlCallbackTest, DeliversOnlyWhenStoredAndEnabled) {
    // A default-constructed callback holds nothing. deliver returns whether it actually called
    // something.
    ControlCallback<double> callback;
    EXPECT_TRUE(callback.empty());
    EXPECT_FALSE(callback.deliver(true, 1.0));  // nothing stored

    std::vector<double> seen;
    callback.set([&](double v) { seen.push_back(v); });
    // With a callback stored but the enabled argument false, nothing is called and false comes
    // back. That is why 2.0 never reaches seen.
    EXPECT_FALSE(callback.deliver(false, 2.0));
    EXPECT_TRUE(callback.deliver(true, 3.0));

    // Replacing drops the old one; a callback may replace itself while it runs.
    callback.set([&](double v) {
        seen.push_back(-v);
        callback.set({});
    });
    EXPECT_TRUE(callback.deliver(true, 4.0));
    EXPECT_FALSE(callback.deliver(true, 5.0));
    EXPECT_EQ(seen, (std::vector<double>{3.0, -4.0}));

    // Constructing with a callable makes the callback non-empty from the start, without a set
    // call.
    ControlCallback<> preset{[] {}};  // ColoredButtonControl's does-nothing start
    EXPECT_FALSE(preset.empty());
}

// FlagProbe records every value passed to the virtual setCallbackEnabled before forwarding to the
// base. It exposes the protected applyWithCallbacksOff as apply, so the test can check that the
// helper goes through the override.
class FlagProbe : public CallbackFlag {
public:
    std::vector<bool> sets;
    void setCallbackEnabled(bool enabled) override {
        sets.push_back(enabled);
        CallbackFlag::setCallbackEnabled(enabled);
    }
    template <class F>
    void apply(F&& f) {
        applyWithCallbacksOff(std::forward<F>(f));
    }
};

TEST(ControlCallbackTest, ApplyingAMessageHoldsTheFlagOffAndLeavesItOn) {
    FlagProbe probe;
    EXPECT_FALSE(probe.callbacksEnabled());  // false at construction

    bool seenInside = true;
    // The lambda samples the flag while the message is being applied. It must read false there,
    // and true once apply returns.
    probe.apply([&] { seenInside = probe.callbacksEnabled(); });
    EXPECT_FALSE(seenInside);
    EXPECT_TRUE(probe.callbacksEnabled());
    // The recorded sequence false then true shows that applyWithCallbacksOff switches the flag off
    // before running the function and on after it.
    EXPECT_EQ(probe.sets, (std::vector<bool>{false, true}));  // through the override both times

    // A failure while applying passes to the caller and still leaves the
    // control listening to its user.
    probe.setCallbackEnabled(false);
    // The exception from inside apply reaches the caller unchanged. The flag is true afterwards,
    // so the switch back on also happens when the function throws.
    EXPECT_THROW(probe.apply([] { throw xui::hresult_invalid_argument(); }), xui::hresult_invalid_argument);
    EXPECT_TRUE(probe.callbacksEnabled());
}

// ---------------------------------------------------------------------------
// Alignment

TEST(ControlAlignmentTest, MapsEveryValueAndLeftForUnknownOnes) {
    // The cases mix the named enum values with numbers outside them, cast to the enum. Every
    // unknown number, like DEFAULT_ALIGNMENT, must map to Left.
    const struct {
        int alignment;
        xui::HorizontalAlignment expected;
    } cases[] = {
        {Control::DEFAULT_ALIGNMENT, xui::HorizontalAlignment::Left},
        {Control::LEFT, xui::HorizontalAlignment::Left},
        {Control::CENTER, xui::HorizontalAlignment::Center},
        {Control::RIGHT, xui::HorizontalAlignment::Right},
        {4, xui::HorizontalAlignment::Left},
        {7, xui::HorizontalAlignment::Left},
        {-1, xui::HorizontalAlignment::Left},
        {0x7fffffff, xui::HorizontalAlignment::Left},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(horizontalAlignmentFor(static_cast<Control::Alignment>(c.alignment)), c.expected) << c.alignment;
    }

    // The same value arrives through the wire as the agent sends it.
    Control message;
    // The two bytes are a protobuf field: 0x18 is the key for field 3 with varint wire type ((3 <<
    // 3) | 0) and 0x07 is the value. The parsed message reports 7, so horizontalAlignmentFor sees
    // that out-of-range number as it arrives.
    ASSERT_TRUE(message.ParseFromString(std::string("\x18\x07", 2)));  // alignment (3) = 7
    EXPECT_EQ(static_cast<int>(message.alignment()), 7);
    EXPECT_EQ(horizontalAlignmentFor(message.alignment()), xui::HorizontalAlignment::Left);
}

// ---------------------------------------------------------------------------
// Statuses block

// A badge of a given desired size.
std::shared_ptr<xui::Border> badge(double width, double height = kStatusMaxHeight) {
    // An explicit Width and Height give the border that desired size when measured. The height
    // defaults to kStatusMaxHeight, so a default badge needs no scaling.
    auto b = std::make_shared<xui::Border>();
    b->Width(width);
    b->Height(height);
    return b;
}

// The number of wrappers in each row of a row-wrapped block.
std::vector<int> rowsOf(const xui::StackPanel& block) {
    // Walks the block's children and counts each row's wrappers. A child that is not a horizontal
    // StackPanel fails the expectation and is skipped, so counting carries on past it.
    std::vector<int> rows;
    for (const auto& child : block.Children()) {
        auto row = std::dynamic_pointer_cast<xui::StackPanel>(child);
        EXPECT_TRUE(row) << "every child of a button's block is a row";
        if (!row) continue;
        EXPECT_EQ(row->Orientation(), xui::Orientation::Horizontal);
        rows.push_back(static_cast<int>(row->Children().Size()));
    }
    return rows;
}

// Each wrapper adds a right gap of 15 and the given top gap, and its MaxHeight of 15 scales a
// badge down but never up. Case 1: 40x15 fits, giving 40+15 = 55 wide and 15+top = 25 high. Case
// 2: 40x30 is halved to 20x15, giving 35x15. Case 3: 40x10 is left alone, giving 55x10.
TEST(ControlStatusesTest, TheWrapperScalesDownOnlyWithItsGaps) {
    const struct {
        double top;
        double width, height;
        double desiredWidth, desiredHeight;  // margins included
    } cases[] = {
        {kStatusTopMargin, 40, 15, 55, 25},  // fits: as it is
        {0.0, 40, 30, 35, 15},               // twice too high: half the size
        {0.0, 40, 10, 55, 10},               // smaller: never scaled up
    };
    for (const auto& c : cases) {
        auto status = badge(c.width, c.height);
        auto wrapper = wrapStatus(status, c.top);
        EXPECT_EQ(wrapper->Child(), status);
        EXPECT_EQ(wrapper->Stretch(), xui::Stretch::Uniform);
        EXPECT_EQ(wrapper->StretchDirection(), xui::StretchDirection::DownOnly);
        EXPECT_EQ(wrapper->MaxHeight(), 15.0);
        EXPECT_EQ(wrapper->Margin(), (xui::Thickness{0, c.top, 15, 0}));
        // Measuring with unlimited space yields the wrapper's natural size, margins included, with
        // only MaxHeight constraining it.
        wrapper->Measure(xui::Size{xui::kInfinity, xui::kInfinity});
        EXPECT_DOUBLE_EQ(wrapper->DesiredSize().Width, c.desiredWidth) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(wrapper->DesiredSize().Height, c.desiredHeight) << c.width << "x" << c.height;
    }
}

// Each wrapper takes its badge width plus 15, and a row breaks once its total would reach 350. Two
// badges of 160 make 175+175 = 350, so two rows. 160 and 159.9 make 349.9, so one row. Badges of
// 100 take 115 each: three make 345, a fourth would reach 460 and wraps. A 400 badge takes a row
// alone, and the badge after it starts a fresh row.
TEST(ControlStatusesTest, ButtonRowsWrapBefore350) {
    // Badge widths without the 15 px gap each wrapper adds.
    const struct {
        const char* what;
        std::vector<double> widths;
        std::vector<int> rows;
    } cases[] = {
        {"nothing", {}, {}},
        {"one badge always starts a row", {1}, {1}},
        {"exactly 350 together: two rows", {160, 160}, {1, 1}},
        {"349.9 together: one row", {160, 159.9}, {2}},
        {"three fit, the fourth wraps", {100, 100, 100, 100}, {3, 1}},
        {"a badge wider than the limit has a row of its own", {400, 10}, {1, 1}},
        {"a wide one after a narrow one", {10, 400, 10}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        xui::StackPanel block;
        for (double w : c.widths) appendStatusInRows(block, badge(w), kStatusTopMargin);
        EXPECT_EQ(rowsOf(block), c.rows) << c.what;
    }
}

// The same three Border objects are appended on every update. That works only because
// clearStatusBlock detaches each badge from its wrapper; the layer refuses a badge that still has
// a parent, as a later test shows.
TEST(ControlStatusesTest, ClearingFreesTheBadgesForTheNextUpdate) {
    const std::vector<std::shared_ptr<xui::Border>> badges = {badge(160), badge(20), badge(200)};

    xui::StackPanel rows;
    xui::StackPanel line;
    for (int update = 0; update < 3; ++update) {
        clearStatusBlock(rows);
        clearStatusBlock(line);
        EXPECT_EQ(rows.Children().Size(), 0u);
        EXPECT_EQ(line.Children().Size(), 0u);
        // 160 and 20 with their gaps make 175 + 35 = 210, under 350, so both share one row every
        // time.
        for (std::size_t i = 0; i < 2; ++i) appendStatusInRows(rows, badges[i], kStatusTopMargin);
        appendStatus(line, badges[2], 0.0);
        EXPECT_EQ(rowsOf(rows), (std::vector<int>{2})) << "update " << update;
        EXPECT_EQ(line.Children().Size(), 1u) << "update " << update;
    }
    // After clearing, the next badge starts a new first row.
    clearStatusBlock(rows);
    // After clearing, the row logic starts over, so this 160 badge opens a new first row instead
    // of joining an old one.
    appendStatusInRows(rows, badges[0], kStatusTopMargin);
    EXPECT_EQ(rowsOf(rows), (std::vector<int>{1}));

    // A wrapper that somebody still holds does not keep its badge.
    auto held = std::dynamic_pointer_cast<xui::Viewbox>(line.Children().GetAt(0));
    ASSERT_TRUE(held);
    clearStatusBlock(line);
    EXPECT_EQ(held->Child(), nullptr);
    EXPECT_NO_THROW(appendStatus(line, badges[2], 0.0));
}

TEST(ControlStatusesTest, NothingToAddOrABadgeThatLivesElsewhere) {
    xui::StackPanel block;
    // A null badge, as for a status id that names no element, is ignored by both append functions
    // and leaves the block empty.
    appendStatus(block, nullptr, 0.0);
    appendStatusInRows(block, nullptr, kStatusTopMargin);
    EXPECT_EQ(block.Children().Size(), 0u);

    // A badge still placed somewhere else is refused by the layer; the block
    // stays as it was.
    auto status = badge(20);
    auto elsewhere = std::make_shared<xui::StackPanel>();
    elsewhere->Children().Append(status);
    // The badge already belongs to another panel, so both calls throw hresult_error. The block's
    // child count stays 0, so a failed append adds no empty wrapper or row.
    EXPECT_THROW(appendStatus(block, status, 0.0), xui::hresult_error);
    EXPECT_THROW(appendStatusInRows(block, status, kStatusTopMargin), xui::hresult_error);
    EXPECT_EQ(block.Children().Size(), 0u);
}

// ---------------------------------------------------------------------------
// Themed icons

TEST(ControlThemedIconTest, PicksByThemeAndOnlyOnceAPairIsSet) {
    // pick returns the light string for Light and the dark string for Dark. For Default, or any
    // number outside the enum, it returns an empty string.
    EXPECT_EQ(ThemedIcon::pick(u"l", u"d", xui::ElementTheme::Light), u"l");
    EXPECT_EQ(ThemedIcon::pick(u"l", u"d", xui::ElementTheme::Dark), u"d");
    EXPECT_EQ(ThemedIcon::pick(u"l", u"d", xui::ElementTheme::Default), u"");
    EXPECT_EQ(ThemedIcon::pick(u"l", u"d", static_cast<xui::ElementTheme>(9)), u"");

    auto icon = std::make_shared<xui::BitmapIcon>();
    auto markupSource = std::make_shared<xui::Uri>(u"ms-appx:///chevron_right.png");
    icon->UriSource(markupSource);

    // Never set: a theme switch leaves whatever the icon shows.
    ThemedIcon pair;
    // Before set is ever called, refresh leaves the icon's existing source object untouched.
    pair.refresh(icon, xui::ElementTheme::Dark);
    EXPECT_EQ(icon->UriSource(), markupSource);

    // set stores the pair and applies the choice for the given theme at once. Here Dark picks the
    // dark location.
    pair.set(icon, u"ms-appx:///chevron_left.png", u"ms-appx:///chevron_left_dark.png", xui::ElementTheme::Dark);
    ASSERT_TRUE(icon->UriSource());
    EXPECT_EQ(icon->UriSource()->RawUri(), u"ms-appx:///chevron_left_dark.png");
    auto first = icon->UriSource();
    pair.refresh(icon, xui::ElementTheme::Dark);
    // Each refresh builds a fresh Uri object even when the chosen location did not change.
    EXPECT_NE(icon->UriSource(), first) << "a new URI object each time";
    pair.refresh(icon, xui::ElementTheme::Light);
    EXPECT_EQ(icon->UriSource()->RawUri(), u"ms-appx:///chevron_left.png");
    // Default picks the empty string, which results in no source at all rather than an empty Uri.
    pair.refresh(icon, xui::ElementTheme::Default);
    EXPECT_EQ(icon->UriSource(), nullptr);

    // An empty location shows nothing; one that is not a URI is refused.
    pair.set(icon, u"", u"ms-appx:///x_dark.png", xui::ElementTheme::Light);
    EXPECT_EQ(icon->UriSource(), nullptr);
    EXPECT_THROW(pair.set(icon, u"not a uri", u"", xui::ElementTheme::Light), xui::hresult_error);
    EXPECT_EQ(icon->UriSource(), nullptr);
}

TEST(ControlThemedIconTest, ImageLocations) {
    EXPECT_EQ(themedImageUri(u"battery_50", false), u"ms-appx:///battery_50.png");
    EXPECT_EQ(themedImageUri(u"battery_50", true), u"ms-appx:///battery_50_dark.png");
}

// ---------------------------------------------------------------------------
// Texts of the agent's messages

TEST(ControlMessageTextTest, ShownSafely) {
    // messageText turns UTF-8 into UTF-16 and logs only at warn level. Invalid input, including an
    // encoded surrogate, yields an empty string with a warning. Longer text is cut to
    // kMaxMessageTextLength UTF-16 units with a warning. A surrogate pair that would straddle the
    // limit is dropped whole, leaving limit-1 units, so no lone half is ever shown.
    const std::u16string grin = u"\U0001F600";  // a surrogate pair
    const struct {
        const char* what;
        std::string utf8;
        std::u16string shown;
        bool logged;
    } cases[] = {
        {"empty", "", u"", false},
        {"plain", "Lighting", u"Lighting", false},
        {"accents and a pair", "\xc3\xa9\xf0\x9f\x98\x80", u"\u00e9" + grin, false},
        {"not UTF-8", "ok\xff", u"", true},
        {"an encoded surrogate", "\xed\xa0\x80", u"", true},
        {"exactly the limit", std::string(kMaxMessageTextLength, 'a'), std::u16string(kMaxMessageTextLength, u'a'), false},
        {"one over", std::string(kMaxMessageTextLength + 1, 'a'), std::u16string(kMaxMessageTextLength, u'a'), true},
        {"a pair across the limit", std::string(kMaxMessageTextLength - 1, 'a') + "\xf0\x9f\x98\x80",
         std::u16string(kMaxMessageTextLength - 1, u'a'), true},
        {"three-byte letters", [] {
             std::string s;
             // Each euro sign is three UTF-8 bytes but one UTF-16 unit, so the limit counts the
             // units: the result is exactly kMaxMessageTextLength euro signs, with a warning.
             for (int i = 0; i < 3000; ++i) s += "\xe2\x82\xac";  // euro signs
             return s;
         }(),
         std::u16string(kMaxMessageTextLength, u'\u20ac'), true},
        {"ten megabytes", std::string(10'000'000, 'x'), std::u16string(kMaxMessageTextLength, u'x'), true},
    };
    for (const auto& c : cases) {
        // A fresh LogCapture per case collects only that case's lines. A case counts as logged
        // when at least one line was captured.
        testing::LogCapture log;
        EXPECT_EQ(messageText(c.utf8), c.shown) << c.what;
        const auto lines = log.lines();
        EXPECT_EQ(!lines.empty(), c.logged) << c.what;
        for (const auto& line : lines) EXPECT_EQ(line.level, spdlog::level::warn) << c.what;
    }
}

}  // namespace
}  // namespace quor::system_tray
