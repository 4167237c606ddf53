// The property system: change callbacks only on effective changes, boxing,
// type checks with the platform's error codes, coercion, registration during
// static initialisation, lookups by name for the markup loader, and events
// with tokens, revokers and weak handlers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "xui/dependency.h"
#include "xui/element.h"
#include "xui/event.h"
#include "xui/panels.h"
#include "xui/render.h"
#include "xui/text.h"

namespace {

using xui::box_value;
using xui::hstring;
using xui::unbox_value;

// Tests the property system through Badge, a small control of the program's own whose two
// properties are registered by static initialisers before any test runs. Badge's change callback
// records each old and new value as a Change entry, which the tests read back. Table-driven tests
// set or clear values and check the recorded pairs, look up properties, enumerations and classes
// by the names the markup uses, and check that wrong types fail with E_INVALIDARG. Other tests
// register properties locally to try coercion and re-entrant callbacks, compare boxes, and drive
// events through tokens, revokers and weak handlers. Every test builds its own elements, so only
// the static registrations carry over between tests.
struct Change {
    std::shared_ptr<xui::Object> oldValue;
    std::shared_ptr<xui::Object> newValue;
};

// A component of the program's own, declared the way the tray's controls
// declare theirs: registered during static initialisation with a String
// property type, a metadata owner type and a boxed default.
class Badge : public xui::UserControl {
public:
    // Both accessors return the pointers filled in during static initialisation, and the tests
    // compare them by identity with what the lookups return.
    static const xui::DependencyPropertyPtr& LabelProperty() { return labelProperty; }
    static const xui::DependencyPropertyPtr& LevelProperty() { return levelProperty; }
    hstring GetRuntimeClassName() const override { return u"test_app.Badge"; }

    // One entry is added per callback, and Label and Level changes share this list. Tests clear it
    // or count entries from a known start.
    std::vector<Change> changes;

private:
    // Both properties share this callback. Its dynamic_cast makes it do nothing when a Badge
    // property is set on another element type, such as the TextBlock used further down.
    static void OnChanged(xui::DependencyObject& sender, const xui::DependencyPropertyChangedEventArgs& args) {
        auto* self = dynamic_cast<Badge*>(&sender);
        if (self == nullptr) return;  // another type: ignored, as the controls do
        self->changes.push_back({args.OldValue(), args.NewValue()});
    }
    static xui::DependencyPropertyPtr labelProperty;
    static xui::DependencyPropertyPtr levelProperty;
};

// The default is a boxed empty String. That is why setting an empty label on a fresh Badge
// produces no callback in the first table.
xui::DependencyPropertyPtr Badge::labelProperty = xui::DependencyProperty::Register(
    u"Label", xui::TypeName{u"String", xui::TypeKind::Primitive}, xui::TypeName{u"test_app.Badge", xui::TypeKind::Metadata},
    xui::PropertyMetadata(box_value(hstring(u"")), &Badge::OnChanged));
// The Int32 default of 50 comes from the metadata, so every Badge reads 50 until a value is set.
xui::DependencyPropertyPtr Badge::levelProperty = xui::DependencyProperty::Register(
    u"Level", xui::TypeName{u"Int32", xui::TypeKind::Primitive}, xui::TypeName{u"test_app.Badge", xui::TypeKind::Metadata},
    xui::PropertyMetadata(box_value(std::int32_t{50}), &Badge::OnChanged));

// unbox_value<hstring> throws on an empty box, so the empty case is mapped to "<null>" first. This
// keeps a missing value distinct from an empty string in failure output.
hstring Text(const std::shared_ptr<xui::Object>& o) { return o ? unbox_value<hstring>(o) : u"<null>"; }

// The rows run in order on one Badge, so each expected old value is the effective value left by
// the row before. For example, after "Battery" and then "Mouse", clearing reports the pair Mouse
// to empty.
TEST(PropertyChangeTest, CallbacksRunOnlyWhenTheEffectiveValueChanges) {
    // Each row: the value set, and whether a callback with (old, new) follows.
    struct Row {
        const char16_t* set;
        // When clear is true, set is ignored and ClearValue is called instead.
        bool clear;
        bool expectCallback;
        const char16_t* expectOld;
        const char16_t* expectNew;
    };
    const Row rows[] = {
        {u"", false, false, nullptr, nullptr},          // the default counts as the current value
        {u"Battery", false, true, u"", u"Battery"},     // first real change
        {u"Battery", false, false, nullptr, nullptr},   // same value again
        {u"Mouse", false, true, u"Battery", u"Mouse"},  // old/new pair
        {nullptr, true, true, u"Mouse", u""},           // ClearValue goes back to the default
        {nullptr, true, false, nullptr, nullptr},       // clearing twice changes nothing
        {u"", false, false, nullptr, nullptr},          // setting the default explicitly
    };
    auto badge = std::make_shared<Badge>();
    for (const Row& row : rows) {
        // Cleared before each step so that the count below covers only this row's callbacks.
        badge->changes.clear();
        if (row.clear) {
            badge->ClearValue(Badge::LabelProperty());
        } else {
            badge->SetValue(Badge::LabelProperty(), box_value(hstring(row.set)));
        }
        // The label is narrowed one code unit at a time, which is enough for the ASCII values in
        // the table.
        SCOPED_TRACE(row.set ? std::string(row.set, row.set + std::char_traits<char16_t>::length(row.set)) : "clear");
        // ASSERT ends the test on a wrong count, so changes[0] is never read from an empty list.
        ASSERT_EQ(badge->changes.size(), row.expectCallback ? 1u : 0u);
        if (row.expectCallback) {
            EXPECT_EQ(Text(badge->changes[0].oldValue), row.expectOld);
            EXPECT_EQ(Text(badge->changes[0].newValue), row.expectNew);
        }
    }
}

TEST(PropertyChangeTest, RegisteredDuringStaticInitialisationAndFoundByName) {
    ASSERT_NE(Badge::LabelProperty(), nullptr);
    EXPECT_EQ(Badge::LabelProperty()->Name(), u"Label");
    EXPECT_EQ(Badge::LabelProperty()->PropertyType().Name, u"String");
    EXPECT_EQ(Badge::LabelProperty()->OwnerType().Kind, xui::TypeKind::Metadata);
    // Find takes the owner's runtime class name as a string, the way the markup loader would pass
    // it.
    EXPECT_EQ(xui::DependencyProperty::Find(u"test_app.Badge", u"Label"), Badge::LabelProperty());
    // A program's class found through its instance reaches the layer's
    // properties of its base classes.
    auto badge = std::make_shared<Badge>();
    // FindFor starts at the instance's own class and walks its bases. Level is found on Badge,
    // Content on UserControl and Margin on FrameworkElement.
    EXPECT_EQ(xui::DependencyProperty::FindFor(*badge, u"Level"), Badge::LevelProperty());
    EXPECT_EQ(xui::DependencyProperty::FindFor(*badge, u"Content"), xui::UserControl::ContentProperty());
    EXPECT_EQ(xui::DependencyProperty::FindFor(*badge, u"Margin"), xui::FrameworkElement::MarginProperty());
    // An unknown name returns null rather than throwing.
    EXPECT_EQ(xui::DependencyProperty::FindFor(*badge, u"Nope"), nullptr);
}

TEST(PropertyChangeTest, TheDefaultOfAnotherTypeIsReadAndTheCallbackIgnoresStrangers) {
    // A property of Badge set on an element that is no Badge: stored, and the
    // callback's cast fails quietly.
    auto text = std::make_shared<xui::TextBlock>();
    // No exception is thrown: the value is stored on the TextBlock, and only the callback's cast
    // fails.
    EXPECT_NO_THROW(text->SetValue(Badge::LevelProperty(), box_value(std::int32_t{7})));
    EXPECT_EQ(unbox_value<std::int32_t>(text->GetValue(Badge::LevelProperty())), 7);
    auto badge = std::make_shared<Badge>();
    // The 7 stored on the TextBlock does not reach a fresh Badge, which still reads the metadata
    // default.
    EXPECT_EQ(unbox_value<std::int32_t>(badge->GetValue(Badge::LevelProperty())), 50);
}

TEST(PropertyLookupTest, LayerPropertiesWalkToBaseClassesAndAttachedOnesTakeShortOwnerNames) {
    struct Row {
        std::u16string_view owner;
        std::u16string_view name;
        xui::DependencyPropertyPtr expected;
    };
    // Each StackPanel row resolves a name one step further up its base chain: StackPanel, then
    // Panel, then FrameworkElement, then UIElement. The last two rows must give null: a name that
    // a class does not have, and a class that does not exist.
    const Row rows[] = {
        {u"Microsoft.UI.Xaml.Controls.StackPanel", u"Orientation", xui::StackPanel::OrientationProperty()},
        {u"Microsoft.UI.Xaml.Controls.StackPanel", u"Background", xui::Panel::BackgroundProperty()},
        {u"Microsoft.UI.Xaml.Controls.StackPanel", u"Margin", xui::FrameworkElement::MarginProperty()},
        {u"Microsoft.UI.Xaml.Controls.StackPanel", u"Visibility", xui::UIElement::VisibilityProperty()},
        {u"Microsoft.UI.Xaml.Controls.TextBlock", u"Text", xui::TextBlock::TextProperty()},
        {u"Microsoft.UI.Xaml.Controls.Viewbox", u"MaxHeight", xui::FrameworkElement::MaxHeightProperty()},
        {u"Microsoft.UI.Xaml.Controls.UserControl", u"FontSize", xui::Control::FontSizeProperty()},
        {u"Microsoft.UI.Xaml.Media.SolidColorBrush", u"Opacity", xui::Brush::OpacityProperty()},
        {u"Microsoft.UI.Xaml.Controls.TextBlock", u"Orientation", nullptr},
        {u"No.Such.Class", u"Text", nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(xui::DependencyProperty::Find(row.owner, row.name), row.expected)
            << std::string(row.name.begin(), row.name.end());
    }
    // FindAttached accepts the short owner name as well as the full one.
    EXPECT_EQ(xui::DependencyProperty::FindAttached(u"Grid", u"Row"), xui::Grid::RowProperty());
    EXPECT_EQ(xui::DependencyProperty::FindAttached(u"Microsoft.UI.Xaml.Controls.Grid", u"ColumnSpan"),
              xui::Grid::ColumnSpanProperty());
    // The short name ToolTipService resolves to a property whose owner type carries the full
    // namespace-qualified name.
    EXPECT_EQ(xui::DependencyProperty::FindAttached(u"ToolTipService", u"ToolTip")->OwnerType().Name,
              u"Microsoft.UI.Xaml.Controls.ToolTipService");
    // An attached lookup does not fall back to ordinary properties of the same class.
    EXPECT_EQ(xui::DependencyProperty::FindAttached(u"Grid", u"Orientation"), nullptr);
}

TEST(PropertyLookupTest, EnumTablesConvertNamesBothWaysAndBoxTheRightType) {
    const auto* visibility = xui::FindEnum(u"Microsoft.UI.Xaml.Visibility");
    ASSERT_NE(visibility, nullptr);
    // ValueOf returns an optional, so an unknown name gives nullopt instead of a number.
    EXPECT_EQ(visibility->ValueOf(u"Collapsed"), 1);
    EXPECT_EQ(visibility->ValueOf(u"collapsed"), 1);  // the markup's spelling is not case-sensitive
    EXPECT_EQ(visibility->ValueOf(u"Hidden"), std::nullopt);
    EXPECT_EQ(visibility->NameOf(0), u"Visible");
    // A box made from the table is accepted by the property of that type.
    auto element = std::make_shared<xui::StackPanel>();
    // Box produces a box tagged with the enumeration's own type, so the type check in SetValue
    // accepts it where a plain integer box would fail.
    element->SetValue(xui::UIElement::VisibilityProperty(), visibility->Box(1));
    EXPECT_EQ(element->Visibility(), xui::Visibility::Collapsed);

    const auto* weights = xui::FindEnum(u"Windows.UI.Text.FontWeight");
    ASSERT_NE(weights, nullptr);
    auto text = std::make_shared<xui::TextBlock>();
    // The dereference is safe only because SemiBold is a known name; an unknown name would give
    // nullopt. The box read back through FontWeight() has a Weight of 600.
    text->SetValue(xui::TextBlock::FontWeightProperty(), weights->Box(*weights->ValueOf(u"SemiBold")));
    EXPECT_EQ(text->FontWeight().Weight, 600);

    // Every enumeration a layer property is typed with has a table.
    for (auto name : {u"Microsoft.UI.Xaml.HorizontalAlignment", u"Microsoft.UI.Xaml.VerticalAlignment",
                      u"Microsoft.UI.Xaml.Controls.Orientation", u"Microsoft.UI.Xaml.Media.Stretch",
                      u"Microsoft.UI.Xaml.Controls.StretchDirection", u"Microsoft.UI.Xaml.TextWrapping",
                      u"Microsoft.UI.Xaml.TextTrimming", u"Microsoft.UI.Xaml.ElementTheme", u"Microsoft.UI.Xaml.TextAlignment"}) {
        // A missing table would leave the markup unable to set that property from text.
        EXPECT_NE(xui::FindEnum(name), nullptr);
    }
}

TEST(PropertyLookupTest, ClassTableKnowsBasesFactoriesAndContentProperties) {
    const auto* stack = xui::FindClass(u"Microsoft.UI.Xaml.Controls.StackPanel");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->BaseName, u"Microsoft.UI.Xaml.Controls.Panel");
    EXPECT_EQ(stack->ContentProperty, u"Children");
    // Activate is an empty function for classes that cannot be constructed, so it is tested before
    // being called.
    ASSERT_TRUE(stack->Activate);
    auto made = stack->Activate();
    // The cast checks the real type of the object, and the next line checks the name it reports.
    EXPECT_NE(std::dynamic_pointer_cast<xui::StackPanel>(made), nullptr);
    EXPECT_EQ(made->GetRuntimeClassName(), u"Microsoft.UI.Xaml.Controls.StackPanel");
    const auto* panel = xui::FindClass(u"Microsoft.UI.Xaml.Controls.Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->Activate);  // not constructible
    // IsInstance accepts derived classes, so a StackPanel counts as a Panel.
    EXPECT_TRUE(panel->IsInstance(*made));
    // Viewbox takes one Child where StackPanel takes a Children collection.
    EXPECT_EQ(xui::FindClass(u"Microsoft.UI.Xaml.Controls.Viewbox")->ContentProperty, u"Child");
}

TEST(PropertyTypeTest, AValueOfTheWrongTypeFailsWithInvalidArgumentAndChangesNothing) {
    auto text = std::make_shared<xui::TextBlock>();
    text->Text(u"kept");
    struct Row {
        const char* what;
        xui::DependencyPropertyPtr property;
        std::shared_ptr<xui::Object> value;
    };
    // Every row must fail, including two near misses: Int32 into Double is not widened, and a
    // string with four numbers is not parsed into a Thickness.
    const Row rows[] = {
        {"number into a String", xui::TextBlock::TextProperty(), box_value(3.0)},
        {"empty into a String", xui::TextBlock::TextProperty(), nullptr},
        {"Int32 into a Double", xui::FrameworkElement::WidthProperty(), box_value(std::int32_t{3})},
        {"text into a Thickness", xui::FrameworkElement::MarginProperty(), box_value(u"1,2,3,4")},
        {"wrong enum", xui::UIElement::VisibilityProperty(), box_value(xui::HorizontalAlignment::Left)},
        {"text into a brush", xui::TextBlock::ForegroundProperty(), box_value(u"#FF000000")},
        {"element into a brush", xui::TextBlock::ForegroundProperty(), std::make_shared<xui::TextBlock>()},
        {"program's Int32 property", Badge::LevelProperty(), box_value(u"50")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only hresult_error is caught, so any other exception type escapes and fails the test.
        try {
            text->SetValue(row.property, row.value);
            ADD_FAILURE() << "accepted";
        } catch (const xui::hresult_error& e) {
            EXPECT_EQ(e.code(), xui::E_INVALIDARG);
        }
    }
    // The failed sets left the stored values alone. Text keeps its value, Width keeps its NaN
    // default and Foreground stays null.
    EXPECT_EQ(text->Text(), u"kept");
    EXPECT_TRUE(std::isnan(text->Width()));
    EXPECT_EQ(text->Foreground(), nullptr);
}

TEST(PropertyTypeTest, BoxesCompareByValueObjectsByIdentity) {
    EXPECT_TRUE(xui::ValuesEqual(box_value(2.5), box_value(2.5)));
    // The type is part of equality: a Double of 2.5 and an Int32 of 2 differ by type as well as by
    // value.
    EXPECT_FALSE(xui::ValuesEqual(box_value(2.5), box_value(std::int32_t{2})));
    // A char16_t literal boxes as a String, so it equals the box made from an hstring.
    EXPECT_TRUE(xui::ValuesEqual(box_value(hstring(u"a")), box_value(u"a")));
    EXPECT_TRUE(xui::ValuesEqual(box_value(xui::Thickness{1, 2, 3, 4}), box_value(xui::Thickness{1, 2, 3, 4})));
    EXPECT_FALSE(xui::ValuesEqual(box_value(xui::Thickness{1, 2, 3, 4}), box_value(xui::Thickness{1, 2, 3, 5})));
    EXPECT_TRUE(xui::ValuesEqual(box_value(xui::Visibility::Collapsed), box_value(xui::Visibility::Collapsed)));
    auto a = std::make_shared<xui::SolidColorBrush>(xui::Colors::Black);
    auto b = std::make_shared<xui::SolidColorBrush>(xui::Colors::Black);
    // Two brushes with the same colour are still different objects, so reference types compare by
    // identity.
    EXPECT_FALSE(xui::ValuesEqual(a, b));
    EXPECT_TRUE(xui::ValuesEqual(a, a));
    EXPECT_TRUE(xui::ValuesEqual(nullptr, nullptr));
    EXPECT_FALSE(xui::ValuesEqual(nullptr, box_value(0.0)));

    try {
        unbox_value<double>(box_value(hstring(u"x")));
        ADD_FAILURE();
    } catch (const xui::hresult_error& e) {
        // A box of the wrong type fails with E_NOINTERFACE, not with the E_INVALIDARG that
        // SetValue uses.
        EXPECT_EQ(e.code(), xui::E_NOINTERFACE);
    }
    // For a value type an empty box throws, while unbox_value_or below returns the fallback
    // instead.
    EXPECT_THROW(unbox_value<hstring>(nullptr), xui::hresult_no_interface);
    EXPECT_EQ(xui::unbox_value_or<double>(nullptr, 4.0), 4.0);
    EXPECT_EQ(xui::unbox_value_or<double>(box_value(1.5), 4.0), 1.5);
    // For a reference type such as Brush, an empty box unboxes to null.
    EXPECT_EQ(unbox_value<xui::Brush>(nullptr), nullptr);
    EXPECT_THROW(unbox_value<xui::Brush>(box_value(1.0)), xui::hresult_no_interface);
    EXPECT_EQ(box_value(1.0)->GetRuntimeClassName(), u"Double");
}

TEST(PropertyTypeTest, CoercionRunsBeforeTheChangeTestAndCanBeRerun) {
    // A property kept within [0, limit] the way a range keeps its value.
    static double limit = 100;
    // The static local means the property is registered once per process.
    static auto percent = xui::DependencyProperty::Register(
        u"Percent", xui::TypeName{u"Double", xui::TypeKind::Primitive}, xui::TypeName{u"test_app.Meter", xui::TypeKind::Metadata},
        xui::PropertyMetadata(box_value(0.0), [](xui::DependencyObject& d, const xui::DependencyPropertyChangedEventArgs& e) {
            static_cast<Badge&>(d).changes.push_back({e.OldValue(), e.NewValue()});
        }).Coerce([](xui::DependencyObject&, const std::shared_ptr<xui::Object>& v) {
            return box_value(std::clamp(unbox_value<double>(v), 0.0, limit));
        }));
    auto meter = std::make_shared<Badge>();
    // 150 is clamped to 100 before the change test, so the callback receives 0 as old and 100 as
    // new.
    meter->SetValue(percent, box_value(150.0));
    EXPECT_EQ(unbox_value<double>(meter->GetValue(percent)), 100.0);
    // 120 is also clamped to 100, which equals the current value, so no callback runs.
    meter->SetValue(percent, box_value(120.0));  // coerced to the same 100: no second callback
    EXPECT_EQ(meter->changes.size(), 1u);
    limit = 40;
    // CoerceValue runs the coerce function again with the new limit. The value becomes 40, and the
    // callback reports 100 as old and 40 as new.
    meter->CoerceValue(percent);
    EXPECT_EQ(unbox_value<double>(meter->GetValue(percent)), 40.0);
    ASSERT_EQ(meter->changes.size(), 2u);
    EXPECT_EQ(unbox_value<double>(meter->changes[1].oldValue), 100.0);
}

TEST(PropertyTypeTest, ACallbackMaySetPropertiesAgainAndItsExceptionReachesTheCaller) {
    static auto echo = xui::DependencyProperty::Register(
        u"Echo", xui::TypeName{u"Int32", xui::TypeKind::Primitive}, xui::TypeName{u"test_app.Echo", xui::TypeKind::Metadata},
        xui::PropertyMetadata(box_value(std::int32_t{0}), [](xui::DependencyObject& d, const xui::DependencyPropertyChangedEventArgs& e) {
            int v = unbox_value<std::int32_t>(e.NewValue());
            if (v == 13) throw std::runtime_error("unlucky");
            // Set from inside the callback: 5 is stored, the callback sets 6, and the nested
            // callback sees an even value and stops. The final value is therefore 6.
            if (v % 2 == 1) d.SetValue(e.Property(), box_value(std::int32_t{v + 1}));  // settles on an even value
        }));
    auto element = std::make_shared<xui::TextBlock>();
    element->SetValue(echo, box_value(std::int32_t{5}));
    EXPECT_EQ(unbox_value<std::int32_t>(element->GetValue(echo)), 6);
    EXPECT_THROW(element->SetValue(echo, box_value(std::int32_t{13})), std::runtime_error);
    // The exception leaves SetValue, but 13 was stored before the callback threw.
    EXPECT_EQ(unbox_value<std::int32_t>(element->GetValue(echo)), 13);  // stored before the callback ran
}

// ---------------------------------------------------------------------------
// Events

TEST(EventTest, TokensRevokersAndChangesWhileRaising) {
    xui::event<void(int)> changed;
    std::vector<std::string> log;
    // Declared before the first handler so that handler can refer to the token assigned on the
    // next line.
    xui::event_token second;
    auto first = changed.add([&](int v) {
        log.push_back("first " + std::to_string(v));
        // The first raise still calls second, so removal only affects later raises. Raise 2
        // removes the same token again, which must do no harm.
        changed.remove(second);  // takes effect from the next raise
    });
    second = changed.add([&](int v) { log.push_back("second " + std::to_string(v)); });
    {
        // The revoker removes its handler when it is destroyed at the end of this block, so only
        // raise 1 reaches "scoped".
        auto revoker = changed.add_revoker([&](int v) { log.push_back("scoped " + std::to_string(v)); });
        changed(1);
    }
    changed(2);
    changed.remove(first);
    changed(3);
    // Raise 2 reaches only first, and raise 3 reaches nothing because first was removed.
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "second 1", "scoped 1", "first 2"}));
    EXPECT_TRUE(changed.empty());
}

TEST(EventTest, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
    xui::event<void()> ping;
    int after = 0;
    ping.add([] { throw std::runtime_error("handler fault"); });
    ping.add([] { throw 42; });
    ping.add([&] { ++after; });
    // The event catches both a std exception and a thrown int and goes on to the next handler.
    EXPECT_NO_THROW(ping());
    EXPECT_EQ(after, 1);
    // InvokeGuarded reports a throwing job by returning false instead of letting the exception
    // out.
    EXPECT_FALSE(xui::InvokeGuarded("test job", [] { throw xui::hresult_invalid_argument(); }));
    EXPECT_TRUE(xui::InvokeGuarded("test job", [] {}));
}

TEST(EventTest, ARevokerOutlivingItsEventAndAWeakHandlerOutlivingItsTarget) {
    xui::event_revoker revoker;
    {
        auto panel = std::make_shared<xui::StackPanel>();
        // The auto_revoke overload returns a revoker that converts to true while it holds a
        // registration.
        revoker = panel->SizeChanged(xui::auto_revoke, [](const auto&, const auto&) {});
        EXPECT_TRUE(revoker);
    }
    EXPECT_NO_THROW(revoker.revoke());  // the element is gone: nothing to do

    struct Target {
        int calls = 0;
        void OnPing(int v) { calls += v; }
    };
    auto target = std::make_shared<Target>();
    xui::event<void(int)> ping;
    // weak_handler keeps only a weak reference to the target and calls the member function while
    // the target is alive.
    ping.add(xui::weak_handler(target, &Target::OnPing));
    ping(2);
    EXPECT_EQ(target->calls, 2);
    std::weak_ptr<Target> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired());  // the handler held no strong reference
    // Once the target is gone, raising the event skips the call, and calls is never touched.
    EXPECT_NO_THROW(ping(5));     // and does nothing now
}

}  // namespace
