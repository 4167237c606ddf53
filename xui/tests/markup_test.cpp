// The markup loader: attribute conversion, the loader's features, the parse
// cache, components, and bad input.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "utils/string.h"
#include "xui/application.h"
#include "xui/controls.h"
#include "xui/headless.h"
#include "xui/image.h"
#include "xui/markup.h"
#include "xui/media.h"
#include "xui/metadata.h"
#include "xui/panels.h"
#include "xui/shapes.h"
#include "xui/text.h"
#include "xui/window.h"

namespace xui {
namespace {

using utils::string::utf16ToUtf8;

// ---------------------------------------------------------------------------
// Helpers

// Records the error lines written while it lives.
class ErrorLog {
public:
    // Replaces the process-wide default logger with one that writes only to this object's sink, so
    // the loader's error lines land in errors. The level is trace, so the logger passes everything
    // and the sink does the filtering.
    ErrorLog() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
        auto logger = std::make_shared<spdlog::logger>("markup-test", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(std::move(logger));
    }
    // Puts the previous default logger back. Nested ErrorLog objects therefore restore correctly
    // only when destroyed in reverse order of creation, as scoped locals are.
    ~ErrorLog() { spdlog::set_default_logger(previous_); }

    // Returns a copy of the lines, taken under the sink's own mutex.
    std::vector<std::string> Errors() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->errors;
    }

private:
    // base_sink locks its own mutex around sink_it_. The separate member mutex also guards errors
    // for Errors(), which reads from outside any logging call.
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::vector<std::string> errors;
        std::mutex mutex;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            // Only err and critical messages are kept. Lower levels reach the sink but are dropped
            // here.
            if (msg.level < spdlog::level::err) return;
            std::lock_guard lock(mutex);
            // The payload is a view that is not null-terminated, so it is copied by pointer and
            // size.
            errors.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}
    };
    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

// A scratch folder holding markup files.
class MarkupFolder {
public:
    // The folder name joins the process id with a counter, so each folder in one run, and in
    // parallel processes, is new. components is created up front because several tests write
    // there.
    MarkupFolder() {
        path_ = std::filesystem::temp_directory_path() /
                ("xui-markup-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(path_ / "components");
    }
    // remove_all takes an error_code, so a failed delete cannot throw from the destructor.
    ~MarkupFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Writes the text byte for byte and truncates any earlier contents. The cache test rewrites a
    // file this way.
    void Write(const std::string& relative, const std::string& text) const {
        std::ofstream out(path_ / relative, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const std::filesystem::path& Path() const { return path_; }
    MarkupLoadOptions Options() const {
        MarkupLoadOptions options;
        options.BaseFolder = path_;
        return options;
    }

private:
    // An inline static needs no separate definition. It numbers the folders within one process.
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// The default presentation namespace and the x: namespace, which Markup adds to every root
// element.
constexpr const char* kNs =
    R"(xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml")";

// Example: Markup("<Border", " Margin=\"4\"/>", "") gives "<Border " + kNs + " Margin=\"4\"/>".
// The body carries the root's remaining attributes, its closing bracket, the children and the
// start of the end tag, and rootClose finishes the end tag.
std::string Markup(const std::string& rootOpen, const std::string& body, const std::string& rootClose) {
    // rootOpen is "<Grid" (without the closing bracket): namespaces go in.
    return rootOpen + " " + kNs + body + rootClose;
}

// Records the Connect calls and what the element looked like then.
struct Recorder : IComponentConnector {
    // A snapshot of the element taken at the moment Connect is called, so anything added to it
    // later does not show.
    struct Call {
        std::int32_t id;
        std::shared_ptr<Object> target;
        hstring name;            // the element's Name when connected
        std::uint32_t children;  // its child count when connected (panels)
    };
    std::vector<Call> calls;

    // The name is read only from a FrameworkElement and the child count only from a Panel. Any
    // other target keeps an empty name and 0.
    void Connect(std::int32_t id, const std::shared_ptr<Object>& target) override {
        Call call{id, target, {}, 0};
        if (auto fe = std::dynamic_pointer_cast<FrameworkElement>(target)) call.name = fe->Name();
        if (auto panel = std::dynamic_pointer_cast<Panel>(target)) call.children = panel->Children().Size();
        calls.push_back(call);
    }
    std::shared_ptr<IComponentConnector> GetBindingConnector(std::int32_t, const std::shared_ptr<Object>&) override {
        return nullptr;
    }
};

// Runs fn and returns the code of any hresult_error it throws, or S_OK_CODE if it returns
// normally. Exceptions of any other type propagate to gtest.
hresult CodeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const hresult_error& e) {
        return e.code();
    }
    return S_OK_CODE;
}

// ---------------------------------------------------------------------------
// Conversion

TEST(MarkupConvert, AcceptedTextByType) {
    // Boolean text ignores case. Int32 trims surrounding spaces, while String keeps them. Double
    // accepts "Auto" as NaN.
    EXPECT_EQ(unbox_value<bool>(ConvertFromString(u"Boolean", u"True")), true);
    EXPECT_EQ(unbox_value<bool>(ConvertFromString(u"Boolean", u"false")), false);
    EXPECT_EQ(unbox_value<std::int32_t>(ConvertFromString(u"Int32", u"-3")), -3);
    EXPECT_EQ(unbox_value<std::int32_t>(ConvertFromString(u"Int32", u" 42 ")), 42);
    EXPECT_EQ(unbox_value<double>(ConvertFromString(u"Double", u"12.5")), 12.5);
    EXPECT_TRUE(std::isnan(unbox_value<double>(ConvertFromString(u"Double", u"Auto"))));
    EXPECT_EQ(unbox_value<hstring>(ConvertFromString(u"String", u"  kept as is ")), u"  kept as is ");

    struct ThicknessCase {
        std::u16string_view text;
        Thickness expected;
    };
    // One value sets all four sides. Two values are left/right then top/bottom, so "4,8" gives
    // {4,8,4,8}. Commas or spaces separate the values, and negative or fractional values are
    // accepted.
    for (const auto& c : {ThicknessCase{u"4", {4, 4, 4, 4}}, ThicknessCase{u"4,8", {4, 8, 4, 8}},
                          ThicknessCase{u"1,2,3,4", {1, 2, 3, 4}}, ThicknessCase{u"1 2 3 4", {1, 2, 3, 4}},
                          ThicknessCase{u"0,-2.5,0,0", {0, -2.5, 0, 0}}}) {
        EXPECT_EQ(unbox_value<Thickness>(ConvertFromString(u"Microsoft.UI.Xaml.Thickness", c.text)), c.expected)
            << utf16ToUtf8(c.text);
    }
    EXPECT_EQ(unbox_value<CornerRadius>(ConvertFromString(u"Microsoft.UI.Xaml.CornerRadius", u"8")),
              (CornerRadius{8, 8, 8, 8}));

    struct ColorCase {
        std::u16string_view text;
        Color expected;
    };
    // Color fields are alpha, red, green, blue, so "#80112233" has alpha 0x80. Six digits get
    // alpha FF. Three or four digits double each digit: "#123" gives 11,22,33, and "#8123" has
    // alpha 88. Names ignore case, and Transparent is white at zero alpha.
    for (const auto& c : {ColorCase{u"#80112233", {0x80, 0x11, 0x22, 0x33}}, ColorCase{u"#112233", {0xFF, 0x11, 0x22, 0x33}},
                          ColorCase{u"#123", {0xFF, 0x11, 0x22, 0x33}}, ColorCase{u"#8123", {0x88, 0x11, 0x22, 0x33}},
                          ColorCase{u"Transparent", {0x00, 0xFF, 0xFF, 0xFF}}, ColorCase{u"white", {0xFF, 0xFF, 0xFF, 0xFF}}}) {
        EXPECT_EQ(unbox_value<Color>(ConvertFromString(u"Windows.UI.Color", c.text)), c.expected) << utf16ToUtf8(c.text);
    }

    // "Auto", "*" as weight 1, "2.5*" as weight 2.5, and a plain number as pixels.
    EXPECT_EQ(unbox_value<GridLength>(ConvertFromString(u"Microsoft.UI.Xaml.GridLength", u"Auto")), GridLengthHelper::Auto());
    EXPECT_EQ(unbox_value<GridLength>(ConvertFromString(u"Microsoft.UI.Xaml.GridLength", u"*")),
              (GridLength{1, GridUnitType::Star}));
    EXPECT_EQ(unbox_value<GridLength>(ConvertFromString(u"Microsoft.UI.Xaml.GridLength", u"2.5*")),
              (GridLength{2.5, GridUnitType::Star}));
    EXPECT_EQ(unbox_value<GridLength>(ConvertFromString(u"Microsoft.UI.Xaml.GridLength", u"40")),
              GridLengthHelper::FromPixels(40));

    EXPECT_EQ(unbox_value<HorizontalAlignment>(ConvertFromString(u"Microsoft.UI.Xaml.HorizontalAlignment", u"Center")),
              HorizontalAlignment::Center);
    EXPECT_EQ(unbox_value<Visibility>(ConvertFromString(u"Microsoft.UI.Xaml.Visibility", u"collapsed")), Visibility::Collapsed);
    // SemiBold is weight 600.
    EXPECT_EQ(unbox_value<FontWeight>(ConvertFromString(u"Windows.UI.Text.FontWeight", u"SemiBold")).Weight, 600);

    // Brush-typed text gives a SolidColorBrush of that color. ImageSource-typed text gives a
    // BitmapImage that keeps the URI text unchanged.
    auto brush = unbox_value<SolidColorBrush>(ConvertFromString(u"Microsoft.UI.Xaml.Media.Brush", u"#FF0078D4"));
    ASSERT_TRUE(brush);
    EXPECT_EQ(brush->Color(), (Color{0xFF, 0x00, 0x78, 0xD4}));
    auto image = unbox_value<BitmapImage>(ConvertFromString(u"Microsoft.UI.Xaml.Media.ImageSource", u"ms-appx:///fkc_on.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->UriSource()->RawUri(), u"ms-appx:///fkc_on.png");
}

TEST(MarkupConvert, RefusedText) {
    struct Case {
        std::u16string_view type;
        std::u16string_view text;
    };
    // Every case must fail with E_INVALIDARG. The cases include an Int32 beyond its range, empty
    // numbers and thicknesses, a three-value thickness, five hex digits, a negative or non-numeric
    // grid length, a relative Uri, and StackPanel, which has no conversion from text.
    for (const auto& c : {
             Case{u"Boolean", u"yes"}, Case{u"Int32", u"4.5"}, Case{u"Int32", u"99999999999"}, Case{u"Int32", u""},
             Case{u"Double", u"abc"}, Case{u"Double", u"1.0px"}, Case{u"Microsoft.UI.Xaml.Thickness", u"1,2,3"},
             Case{u"Microsoft.UI.Xaml.Thickness", u""}, Case{u"Microsoft.UI.Xaml.Thickness", u"1,,2"},
             Case{u"Windows.UI.Color", u"#GG0000"}, Case{u"Windows.UI.Color", u"#12345"}, Case{u"Windows.UI.Color", u"Bluish"},
             Case{u"Microsoft.UI.Xaml.GridLength", u"-1"}, Case{u"Microsoft.UI.Xaml.GridLength", u"x*"},
             Case{u"Microsoft.UI.Xaml.HorizontalAlignment", u"Middle"}, Case{u"Windows.Foundation.Uri", u"relative.png"},
             Case{u"Microsoft.UI.Xaml.Controls.StackPanel", u"anything"},
         }) {
        EXPECT_EQ(CodeOf([&] { ConvertFromString(c.type, c.text); }), E_INVALIDARG)
            << utf16ToUtf8(c.type) << " \"" << utf16ToUtf8(c.text) << "\"";
    }
}

TEST(MarkupConvert, ValueBoxesAreSharedReferenceValuesAreNot) {
    // Value types such as Double, Thickness and Visibility have shareable boxes. Brush and
    // ImageSource do not, so each loaded instance gets its own object, as
    // ReferenceValuesAreNewForEveryInstance checks.
    EXPECT_TRUE(IsSharedValueType(u"Double"));
    EXPECT_TRUE(IsSharedValueType(u"Microsoft.UI.Xaml.Thickness"));
    EXPECT_TRUE(IsSharedValueType(u"Microsoft.UI.Xaml.Visibility"));
    EXPECT_FALSE(IsSharedValueType(u"Microsoft.UI.Xaml.Media.Brush"));
    EXPECT_FALSE(IsSharedValueType(u"Microsoft.UI.Xaml.Media.ImageSource"));
}

// ---------------------------------------------------------------------------
// The built-in registry

TEST(MarkupBuiltinRegistry, AnswersLayerClassesValueTypesAndActivation) {
    auto provider = BuiltinMetadataProvider();
    auto stack = provider->GetXamlType(u"Microsoft.UI.Xaml.Controls.StackPanel");
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->IsConstructible());
    EXPECT_EQ(stack->BaseType()->FullName(), u"Microsoft.UI.Xaml.Controls.Panel");
    EXPECT_EQ(stack->ContentProperty()->Name(), u"Children");
    EXPECT_TRUE(stack->ContentProperty()->Type()->IsCollection());
    // Margin is found on StackPanel through its base types and is a dependency property of type
    // Thickness.
    auto margin = stack->GetMember(u"Margin");  // from FrameworkElement
    ASSERT_TRUE(margin);
    EXPECT_TRUE(margin->IsDependencyProperty());
    EXPECT_EQ(margin->Type()->FullName(), u"Microsoft.UI.Xaml.Thickness");
    EXPECT_FALSE(stack->GetMember(u"NoSuchProperty"));
    EXPECT_TRUE(std::dynamic_pointer_cast<StackPanel>(stack->ActivateInstance()));

    auto grid = provider->GetXamlType(u"Microsoft.UI.Xaml.Controls.Grid");
    auto row = grid->GetMember(u"Row");
    ASSERT_TRUE(row);
    // Grid.Row is an attachable member.
    EXPECT_TRUE(row->IsAttachable());

    auto dbl = provider->GetXamlType(u"Double");
    ASSERT_TRUE(dbl);
    EXPECT_EQ(dbl->UnderlyingType().Kind, TypeKind::Primitive);
    EXPECT_EQ(unbox_value<double>(dbl->CreateFromString(u"2.5")), 2.5);
    // The built-in provider does not know types outside the layer's own classes, and it declares
    // no xmlns definitions.
    EXPECT_FALSE(provider->GetXamlType(u"quor_system_tray.SliderControl"));
    EXPECT_TRUE(provider->GetXmlnsDefinitions().empty());

    // The controls' provider by its runtime class name: a new object each time.
    auto a = ActivateInstance(kControlsMetadataProviderClass);
    auto b = ActivateInstance(kControlsMetadataProviderClass);
    ASSERT_TRUE(std::dynamic_pointer_cast<IXamlMetadataProvider>(a));
    // Two activations by the same class name give two distinct providers.
    EXPECT_NE(a, b);
    EXPECT_EQ(CodeOf([] { ActivateInstance(u"Microsoft.UI.Xaml.Controls.NoSuchThing"); }), CLASS_E_CLASSNOTAVAILABLE);
    // An abstract class like Panel is refused with the same code as an unknown name.
    EXPECT_EQ(CodeOf([] { ActivateInstance(u"Microsoft.UI.Xaml.Controls.Panel"); }), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(MarkupBuiltinRegistry, ResourceDictionaryAndTreeNodes) {
    auto provider = BuiltinMetadataProvider();
    auto resources = provider->GetXamlType(u"Microsoft.UI.Xaml.Controls.XamlControlsResources");
    ASSERT_TRUE(resources);
    EXPECT_TRUE(resources->IsDictionary());
    auto instance = resources->ActivateInstance();
    resources->AddToMap(instance, box_value(u"Accent"), box_value(3.0));
    // Adding under a key already present replaces the value: Size stays 1 and Lookup gives 4.0.
    resources->AddToMap(instance, box_value(u"Accent"), box_value(4.0));  // same key: replaced
    auto dictionary = std::dynamic_pointer_cast<ResourceDictionary>(instance);
    EXPECT_EQ(dictionary->Size(), 1u);
    EXPECT_EQ(unbox_value<double>(dictionary->Lookup(box_value(u"Accent"))), 4.0);

    auto root = std::make_shared<TreeViewNode>();
    auto child = std::make_shared<TreeViewNode>();
    auto grandchild = std::make_shared<TreeViewNode>();
    root->Children()->Append(child);
    child->Children()->Append(grandchild);
    // The root has depth -1, its child 0 and the grandchild 1.
    EXPECT_EQ(root->Depth(), -1);
    EXPECT_EQ(grandchild->Depth(), 1);
    EXPECT_EQ(grandchild->Parent(), child);
    // A node that already has a parent cannot be appended elsewhere. Appending an ancestor under
    // its own descendant would form a cycle and is refused with E_INVALIDARG.
    EXPECT_EQ(CodeOf([&] { root->Children()->Append(grandchild); }), E_ELEMENT_ALREADY_CHILD);
    EXPECT_EQ(CodeOf([&] { grandchild->Children()->Append(root); }), E_INVALIDARG);  // a cycle
    // Once root is released, child's Parent is empty and its depth falls back to -1, so the parent
    // link does not keep the parent alive.
    root.reset();
    EXPECT_FALSE(child->Parent());
    EXPECT_EQ(child->Depth(), -1);
}

// ---------------------------------------------------------------------------
// Loader features

TEST(MarkupLoader, BuildsTreesFromMarkupText) {
    // mc:Ignorable="d" makes the loader skip d:DesignWidth. The Grid.RowDefinitions and
    // Grid.ColumnDefinitions property elements fill the definitions rather than Children, which
    // leaves four children.
    const std::string text = Markup("<Grid",
                                    R"( x:Name="root" Margin="1,2,3,4" HorizontalAlignment="Center" mc:Ignorable="d"
      xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"
      xmlns:d="http://schemas.microsoft.com/expression/blend/2008" d:DesignWidth="300">
  <Grid.RowDefinitions>
    <RowDefinition Height="Auto"/>
    <RowDefinition Height="2*"/>
  </Grid.RowDefinitions>
  <Grid.ColumnDefinitions>
    <ColumnDefinition Width="40"/>
  </Grid.ColumnDefinitions>
  <StackPanel Grid.Row="1" Orientation="Horizontal" Visibility="Collapsed">
    <TextBlock Text="Volume" FontSize="16" FontWeight="SemiBold"/>
    <TextBlock>Inner text</TextBlock>
  </StackPanel>
  <Border Grid.Row="0" Background="#FF102030" CornerRadius="8" BorderThickness="1">
    <Rectangle Fill="Red" Width="10" Height="10"/>
  </Border>
  <Viewbox MaxHeight="15"><Ellipse Fill="#8000FF00"/></Viewbox>
  <ImageIcon Source="ms-appx:///status_info.png"/>
</)",
                                    "Grid>");
    auto root = std::dynamic_pointer_cast<Grid>(LoadMarkupFromString(text));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name(), u"root");
    EXPECT_EQ(root->Margin(), (Thickness{1, 2, 3, 4}));
    EXPECT_EQ(root->HorizontalAlignment(), HorizontalAlignment::Center);
    ASSERT_EQ(root->RowDefinitions().Size(), 2u);
    EXPECT_EQ(root->RowDefinitions().GetAt(0)->Height(), GridLengthHelper::Auto());
    EXPECT_EQ(root->RowDefinitions().GetAt(1)->Height(), (GridLength{2, GridUnitType::Star}));
    ASSERT_EQ(root->ColumnDefinitions().Size(), 1u);
    ASSERT_EQ(root->Children().Size(), 4u);

    auto stack = std::dynamic_pointer_cast<StackPanel>(root->Children().GetAt(0));
    ASSERT_TRUE(stack);
    EXPECT_EQ(Grid::GetRow(stack), 1);
    EXPECT_EQ(stack->Orientation(), Orientation::Horizontal);
    EXPECT_EQ(stack->Visibility(), Visibility::Collapsed);
    ASSERT_EQ(stack->Children().Size(), 2u);
    auto title = std::dynamic_pointer_cast<TextBlock>(stack->Children().GetAt(0));
    EXPECT_EQ(title->Text(), u"Volume");
    EXPECT_EQ(title->FontSize(), 16);
    EXPECT_EQ(title->FontWeight().Weight, 600);
    // Element text content sets Text.
    EXPECT_EQ(std::dynamic_pointer_cast<TextBlock>(stack->Children().GetAt(1))->Text(), u"Inner text");

    auto border = std::dynamic_pointer_cast<Border>(root->Children().GetAt(1));
    ASSERT_TRUE(border);
    EXPECT_EQ(BrushColor(border->Background()), (Color{0xFF, 0x10, 0x20, 0x30}));
    auto rectangle = std::dynamic_pointer_cast<Rectangle>(border->Child());
    ASSERT_TRUE(rectangle);
    // "Red" converts to {FF, FF, 0, 0}.
    EXPECT_EQ(BrushColor(rectangle->Fill()), (Color{0xFF, 0xFF, 0, 0}));
    // The rectangle's Parent is the border that holds it.
    EXPECT_EQ(rectangle->Parent(), border);

    auto viewbox = std::dynamic_pointer_cast<Viewbox>(root->Children().GetAt(2));
    ASSERT_TRUE(viewbox);
    EXPECT_TRUE(std::dynamic_pointer_cast<Ellipse>(viewbox->Child()));
    auto icon = std::dynamic_pointer_cast<ImageIcon>(root->Children().GetAt(3));
    ASSERT_TRUE(icon);
    auto source = std::dynamic_pointer_cast<BitmapImage>(icon->Source());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->UriSource()->RawUri(), u"ms-appx:///status_info.png");
}

TEST(MarkupLoader, ConnectsTaggedElementsInDocumentOrderWithTheirAttributesSetAndBeforeTheirChildren) {
    // The TextBlock inside the Button has no x:ConnectionId, so it is not connected: five tagged
    // elements give five calls. Event attributes are accepted on tagged elements.
    const std::string text = Markup("<Grid", R"( x:ConnectionId="2" x:Name="outer">
  <StackPanel x:ConnectionId="3" x:Name="first" SizeChanged="onSizeChanged">
    <TextBlock x:ConnectionId="4" x:Name="inner"/>
  </StackPanel>
  <Button x:ConnectionId="5" x:Name="button" Click="onClick">
    <TextBlock x:Name="untagged"/>
  </Button>
  <Slider x:ConnectionId="6" x:Name="slider" Minimum="0" Maximum="100" Value="30" ValueChanged="onValueChanged"/>
</)",
                                    "Grid>");
    Recorder recorder;
    auto root = LoadMarkupFromString(text, &recorder);
    ASSERT_EQ(recorder.calls.size(), 5u);
    std::vector<std::int32_t> ids;
    std::vector<hstring> names;
    for (const auto& call : recorder.calls) {
        ids.push_back(call.id);
        names.push_back(call.name);
    }
    // Connections follow document order, so each parent comes before its children.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(names, (std::vector<hstring>{u"outer", u"first", u"inner", u"button", u"slider"}));
    EXPECT_EQ(recorder.calls[0].target, root);
    // Each element is connected with its attributes, Name included, already set and its children
    // not yet added.
    EXPECT_EQ(recorder.calls[0].children, 0u);  // connected before its children were added
    EXPECT_EQ(recorder.calls[1].children, 0u);
    auto slider = std::dynamic_pointer_cast<Slider>(recorder.calls[4].target);
    ASSERT_TRUE(slider);
    // Value 30 holds inside the Minimum and Maximum given before it in the attribute list.
    EXPECT_EQ(slider->Value(), 30);
}

TEST(MarkupLoader, ResourceDictionariesTakeKeyedItems) {
    const std::string text = Markup("<ResourceDictionary", R"(>
  <SolidColorBrush x:Key="Accent" Color="#FF0078D4"/>
  <x:Double x:Key="Unused">3</x:Double>
</)",
                                    "ResourceDictionary>");
    // x:Double is not a type the loader makes: the whole text fails.
    EXPECT_EQ(CodeOf([&] { LoadMarkupFromString(text); }), E_XAMLPARSEFAILED);

    // The nested XamlControlsResources is itself a keyed item, with its own keyed item and a
    // Boolean attribute.
    const std::string good = Markup("<ResourceDictionary", R"(>
  <SolidColorBrush x:Key="Accent" Color="#FF0078D4"/>
  <XamlControlsResources x:Key="Nested" UseCompactResources="True">
    <SolidColorBrush x:Key="Inner" Color="Black"/>
  </XamlControlsResources>
</)",
                                    "ResourceDictionary>");
    auto dictionary = std::dynamic_pointer_cast<ResourceDictionary>(LoadMarkupFromString(good));
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->Size(), 2u);
    auto accent = std::dynamic_pointer_cast<SolidColorBrush>(dictionary->Lookup(box_value(u"Accent")));
    ASSERT_TRUE(accent);
    EXPECT_EQ(accent->Color(), (Color{0xFF, 0x00, 0x78, 0xD4}));
    auto nested = std::dynamic_pointer_cast<XamlControlsResources>(dictionary->Lookup(box_value(u"Nested")));
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested->UseCompactResources());
    EXPECT_TRUE(nested->HasKey(box_value(u"Inner")));
}

TEST(MarkupLoader, ReferenceValuesAreNewForEveryInstance) {
    MarkupFolder folder;
    // The body closes the root tag itself, so rootClose is empty.
    folder.Write("brush.xaml", Markup("<Border", R"( Background="#FF112233" Margin="4"/>)", ""));
    auto a = std::dynamic_pointer_cast<Border>(LoadMarkup(u"ms-appx:///brush.xaml", nullptr, folder.Options()));
    auto b = std::dynamic_pointer_cast<Border>(LoadMarkup(u"ms-appx:///brush.xaml", nullptr, folder.Options()));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Two loads of the same file give each tree its own brush object.
    EXPECT_NE(a->Background(), b->Background());  // changing one brush must not change the other
    std::dynamic_pointer_cast<SolidColorBrush>(a->Background())->Color(Colors::White);
    // Changing a's brush leaves b's at the parsed #FF112233.
    EXPECT_EQ(BrushColor(b->Background()), (Color{0xFF, 0x11, 0x22, 0x33}));
}

// ---------------------------------------------------------------------------
// Files, URIs and the cache

// A program's provider that answers every name with a type object knowing
// only that name (as a program does for the platform's own classes): every
// question to it fails, as the interface says, and is counted.
class NameOnlyProvider final : public IXamlMetadataProvider {
public:
    // Counts calls to failing members across every type object this provider returns, since each
    // NameOnly refers to this field.
    int asked = 0;

    std::shared_ptr<IXamlType> GetXamlType(const TypeName& type) override { return GetXamlType(type.Name); }
    std::shared_ptr<IXamlType> GetXamlType(const hstring& fullName) override {
        // Every name, known or not, gets a new NameOnly.
        return std::make_shared<NameOnly>(fullName, asked);
    }
    std::vector<XmlnsDefinition> GetXmlnsDefinitions() override { return {}; }

private:
    class NameOnly final : public IXamlType {
    public:
        // Holds asked_ by reference, so a NameOnly must not outlive the provider that made it.
        NameOnly(hstring name, int& asked) : name_(std::move(name)), asked_(asked) {}
        hstring FullName() const override { return name_; }
        // Besides FullName and UnderlyingType, this is the only member that answers instead of
        // failing.
        bool KnowsOnlyItsName() const override { return true; }
        std::shared_ptr<IXamlType> BaseType() const override { Fail(); }
        std::shared_ptr<IXamlMember> ContentProperty() const override { Fail(); }
        bool IsArray() const override { Fail(); }
        bool IsCollection() const override { Fail(); }
        bool IsConstructible() const override { Fail(); }
        bool IsDictionary() const override { Fail(); }
        bool IsMarkupExtension() const override { Fail(); }
        bool IsBindable() const override { Fail(); }
        std::shared_ptr<IXamlType> ItemType() const override { Fail(); }
        std::shared_ptr<IXamlType> KeyType() const override { Fail(); }
        std::shared_ptr<IXamlType> BoxedType() const override { Fail(); }
        TypeName UnderlyingType() const override { return {name_, TypeKind::Metadata}; }
        std::shared_ptr<Object> ActivateInstance() const override { Fail(); }
        std::shared_ptr<Object> CreateFromString(const hstring&) const override { Fail(); }
        std::shared_ptr<IXamlMember> GetMember(const hstring&) const override { Fail(); }
        void AddToVector(const std::shared_ptr<Object>&, const std::shared_ptr<Object>&) const override { Fail(); }
        void AddToMap(const std::shared_ptr<Object>&, const std::shared_ptr<Object>&,
                      const std::shared_ptr<Object>&) const override {
            Fail();
        }
        void RunInitializer() const override { Fail(); }

    private:
        // Being [[noreturn]] lets the value-returning overrides call Fail with no return
        // statement. It counts the call, then throws hresult_not_implemented carrying the type's
        // name.
        [[noreturn]] void Fail() const {
            ++asked_;
            throw hresult_not_implemented(name_);
        }
        hstring name_;
        int& asked_;
    };
};

TEST(MarkupLoader, TypesKnowingOnlyTheirNameAreNeverAskedAndTheLayersAnswerInstead) {
    auto provider = std::make_shared<NameOnlyProvider>();
    MarkupLoadOptions options;
    options.Provider = provider;
    auto root = std::dynamic_pointer_cast<StackPanel>(LoadMarkupFromString(Markup("<StackPanel", R"( Orientation="Horizontal">
  <TextBlock Text="Volume" FontSize="16"/>
  <Border Background="Red"><TextBlock>Inner</TextBlock></Border>
</)", "StackPanel>"), nullptr, options));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Orientation(), Orientation::Horizontal);
    ASSERT_EQ(root->Children().Size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<TextBlock>(root->Children().GetAt(0))->FontSize(), 16);
    auto border = std::dynamic_pointer_cast<Border>(root->Children().GetAt(1));
    ASSERT_TRUE(border);
    EXPECT_EQ(std::dynamic_pointer_cast<TextBlock>(border->Child())->Text(), u"Inner");
    // No failing member was called: the tree was built entirely from the built-in types.
    EXPECT_EQ(provider->asked, 0);
}

TEST(MarkupFiles, ResolvesAppUrisInsideTheFolderOnly) {
    const std::filesystem::path base = "/opt/app";
    EXPECT_EQ(ResolveMarkupUri(u"ms-appx:///components/Slider.xaml", base), "/opt/app/components/Slider.xaml");
    EXPECT_EQ(ResolveMarkupUri(u"MS-APPX:///App.xaml", base), "/opt/app/App.xaml");
    // An absolute path is used as it stands, with ".." resolved, and base is ignored.
    EXPECT_EQ(ResolveMarkupUri(u"/tmp/a/../b.xaml", base), "/tmp/b.xaml");
    for (std::u16string_view bad : {u"", u"ms-appx:///../secret.xaml", u"ms-appx:///a/../../b.xaml", u"ms-appx:///",
                                    u"http://example.invalid/a.xaml", u"relative.xaml"}) {
        EXPECT_EQ(CodeOf([&] { ResolveMarkupUri(bad, base); }), E_INVALIDARG) << utf16ToUtf8(bad);
    }
    // Without a base folder: the application folder.
    EXPECT_EQ(ResolveMarkupUri(u"ms-appx:///x.xaml"), std::filesystem::path(AppFolder()) / "x.xaml");
}

TEST(MarkupFiles, EachFileIsParsedOncePerProcess) {
    MarkupFolder folder;
    folder.Write("components/Panel.xaml", Markup("<StackPanel", R"(><TextBlock Text="a"/><TextBlock Text="b"/></)", "StackPanel>"));
    // The statistics are process-wide and other tests load markup too, so only the change across
    // these five loads is checked.
    const auto before = GetMarkupStatistics();
    std::vector<std::shared_ptr<Object>> trees;
    for (int i = 0; i < 5; ++i) {
        trees.push_back(LoadMarkup(u"ms-appx:///components/Panel.xaml", nullptr, folder.Options()));
    }
    const auto after = GetMarkupStatistics();
    // One read and one plan serve all five loads, while every load builds a fresh tree.
    EXPECT_EQ(after.FilesParsed - before.FilesParsed, 1u);
    EXPECT_EQ(after.PlansBuilt - before.PlansBuilt, 1u);
    EXPECT_EQ(after.TreesLoaded - before.TreesLoaded, 5u);
    EXPECT_NE(trees[0], trees[1]);
    EXPECT_EQ(std::dynamic_pointer_cast<StackPanel>(trees[4])->Children().Size(), 2u);

    // The parsed form is kept: a rewritten file is not read again until the
    // cache is cleared.
    folder.Write("components/Panel.xaml", Markup("<StackPanel", "/>", ""));
    auto again = std::dynamic_pointer_cast<StackPanel>(LoadMarkup(u"ms-appx:///components/Panel.xaml", nullptr, folder.Options()));
    // The cached parsed form still gives the two TextBlocks.
    EXPECT_EQ(again->Children().Size(), 2u);
}

// ---------------------------------------------------------------------------
// Components

// A component under construction loads its markup, as the program's do.
class Card final : public UserControl, public IComponentConnector {
public:
    // Loads the markup during construction with this object as the component, so Connect is called
    // during the load, before the constructor returns.
    Card(std::u16string_view uri, const MarkupLoadOptions& options) { LoadComponent(*this, uri, ComponentResourceLocation::Application, options); }
    void Connect(std::int32_t id, const std::shared_ptr<Object>& target) override {
        connected.emplace_back(id, target);
        // Connection id 3 is kept as the title TextBlock.
        if (id == 3) title = std::dynamic_pointer_cast<TextBlock>(target);
        // Connection id 9 must be a Button. Any other target throws hresult_no_interface, which
        // the bad-input table expects to surface as E_NOINTERFACE from the constructor.
        if (id == 9 && !std::dynamic_pointer_cast<Button>(target)) throw hresult_no_interface();
    }
    std::shared_ptr<IComponentConnector> GetBindingConnector(std::int32_t, const std::shared_ptr<Object>&) override {
        return nullptr;
    }
    std::vector<std::pair<std::int32_t, std::shared_ptr<Object>>> connected;
    std::shared_ptr<TextBlock> title;
};

TEST(MarkupComponents, RootAttributesAndContentGoToTheComponentItself) {
    MarkupFolder folder;
    folder.Write("components/Card.xaml", Markup("<UserControl", R"( x:Class="tests.Card" Margin="5" x:ConnectionId="1">
  <StackPanel x:ConnectionId="2">
    <TextBlock x:ConnectionId="3" Text="Title"/>
  </StackPanel>
</)",
                                                "UserControl>"));
    auto card = std::make_shared<Card>(u"ms-appx:///components/Card.xaml", folder.Options());
    // The root's Margin="5" went to the card itself.
    EXPECT_EQ(card->Margin(), (Thickness{5, 5, 5, 5}));
    auto panel = std::dynamic_pointer_cast<StackPanel>(card->Content());
    ASSERT_TRUE(panel);
    // The content's Parent is the card itself.
    EXPECT_EQ(panel->Parent().get(), card.get());
    ASSERT_EQ(card->connected.size(), 3u);
    EXPECT_EQ(card->connected[0].first, 1);
    EXPECT_EQ(card->connected[0].second.get(), card.get());  // the root is the component
    ASSERT_TRUE(card->title);
    EXPECT_EQ(card->title->Text(), u"Title");
}

// A window's markup: its content and title go to the window.
class ProbeWindow final : public Window, public IComponentConnector {
public:
    void Connect(std::int32_t id, const std::shared_ptr<Object>& target) override { connected.emplace_back(id, target); }
    std::shared_ptr<IComponentConnector> GetBindingConnector(std::int32_t, const std::shared_ptr<Object>&) override {
        return nullptr;
    }
    std::vector<std::pair<std::int32_t, std::shared_ptr<Object>>> connected;
};

TEST(MarkupComponents, WindowMarkupSetsTheWindowsContent) {
    // The session stays alive for the window's whole use, and the window is closed before the
    // session ends.
    headless::HeadlessSession session;
    auto window = std::make_shared<ProbeWindow>();
    // The Window root has no connection id, so only the three tagged elements are connected.
    LoadComponentFromString(*window, Markup("<Window", R"( Title="Flyout">
  <Grid x:ConnectionId="2" KeyDown="onKeyDown" PointerPressed="onPointerPressed">
    <Image x:ConnectionId="3" Stretch="UniformToFill"/>
    <Grid x:ConnectionId="4" x:Name="contentGrid" SizeChanged="contentGrid_SizeChanged"/>
  </Grid>
</)",
                                                    "Window>"));
    EXPECT_EQ(window->Title(), u"Flyout");
    auto grid = std::dynamic_pointer_cast<Grid>(window->Content());
    ASSERT_TRUE(grid);
    ASSERT_EQ(window->connected.size(), 3u);
    EXPECT_EQ(window->connected[0].second, grid);
    EXPECT_TRUE(std::dynamic_pointer_cast<Image>(window->connected[1].second));
    EXPECT_EQ(std::dynamic_pointer_cast<Grid>(window->connected[2].second)->Name(), u"contentGrid");
    window->Close();
}

TEST(MarkupComponents, MarkupWhoseRootDoesNotFitTheComponentFails) {
    MarkupFolder folder;
    // A StackPanel root cannot be the root of a UserControl component.
    folder.Write("components/Wrong.xaml", Markup("<StackPanel", "/>", ""));
    ErrorLog log;
    EXPECT_EQ(CodeOf([&] { std::make_shared<Card>(u"ms-appx:///components/Wrong.xaml", folder.Options()); }),
              E_XAMLPARSEFAILED);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("Wrong.xaml, line 1"), std::string::npos) << log.Errors()[0];
}

// ---------------------------------------------------------------------------
// Bad input

TEST(MarkupBadInput, FailsWithItsCodeAndOneLogLineNamingFileAndLine) {
    struct Case {
        const char* what;
        std::string text;  // empty: the file does not exist
        hresult code;
        int line;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"missing file", "", E_MARKUP_FILE_NOT_FOUND, 0, "cannot be read"},
        {"not well-formed", Markup("<StackPanel", ">\n<TextBlock>\n</", "StackPanel>"), E_XAMLPARSEFAILED, 3,
         "not well-formed"},
        {"unknown element", Markup("<StackPanel", ">\n  <Spinner/>\n</", "StackPanel>"), E_XAMLPARSEFAILED, 2,
         "unknown element Spinner"},
        {"unknown property", Markup("<StackPanel", ">\n  <TextBlock\n    Colour=\"Red\"/>\n</", "StackPanel>"),
         E_XAMLPARSEFAILED, 3, "unknown property Colour"},
        {"unconvertible attribute", Markup("<StackPanel", ">\n  <TextBlock FontSize=\"big\"/>\n</", "StackPanel>"),
         E_XAMLPARSEFAILED, 2, "FontSize does not convert"},
        {"unknown namespace", "<StackPanel xmlns=\"urn:nothing\"/>", E_XAMLPARSEFAILED, 1, "namespace urn:nothing"},
        {"undeclared prefix", Markup("<StackPanel", ">\n  <q:Thing/>\n</", "StackPanel>"), E_XAMLPARSEFAILED, 2,
         "prefix q is not declared"},
        {"event without connection id", Markup("<StackPanel", ">\n  <Button Click=\"onClick\"/>\n</", "StackPanel>"),
         E_XAMLPARSEFAILED, 2, "needs an x:ConnectionId"},
        {"bad connection id", Markup("<StackPanel", ">\n  <Button x:ConnectionId=\"two\"/>\n</", "StackPanel>"),
         E_XAMLPARSEFAILED, 2, "is not a number"},
        {"two children for one", Markup("<Border", ">\n  <TextBlock/>\n  <TextBlock/>\n</", "Border>"), E_XAMLPARSEFAILED,
         2, "takes one element"},
        {"text where elements go", Markup("<StackPanel", ">loose text</", "StackPanel>"), E_XAMLPARSEFAILED, 1,
         "cannot hold text"},
        {"dictionary item without key", Markup("<ResourceDictionary", ">\n  <SolidColorBrush/>\n</", "ResourceDictionary>"),
         E_XAMLPARSEFAILED, 2, "needs an x:Key"},
        {"markup extension", Markup("<StackPanel", ">\n  <TextBlock Foreground=\"{ThemeResource TextFill}\"/>\n</", "StackPanel>"),
         E_XAMLPARSEFAILED, 2, "markup extension"},
        {"read-only property", Markup("<StackPanel", " Children=\"x\"/>", ""), E_XAMLPARSEFAILED, 1, "read-only"},
        {"abstract element", Markup("<StackPanel", ">\n  <Panel/>\n</", "StackPanel>"), E_XAMLPARSEFAILED, 2,
         "cannot be created"},
        {"wrong kind to Connect", Markup("<UserControl", ">\n  <StackPanel>\n    <TextBlock x:ConnectionId=\"9\"/>\n  </StackPanel>\n</", "UserControl>"),
         E_NOINTERFACE, 3, "No such interface"},
    };
    MarkupFolder folder;
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets its own file name, so the parse cache never returns an earlier case's
        // result.
        const std::string name = "case" + std::to_string(index++) + ".xaml";
        if (!c.text.empty()) folder.Write(name, c.text);
        const std::u16string uri = u"ms-appx:///" + utils::string::utf8ToUtf16(name);
        // A new ErrorLog per case means each case counts only its own error lines.
        ErrorLog log;
        hresult code = CodeOf([&] {
            // The E_NOINTERFACE case loads through Card, whose Connect throws for id 9 on a
            // TextBlock.
            if (c.code == E_NOINTERFACE) {
                std::make_shared<Card>(uri, folder.Options());
            } else {
                LoadMarkup(uri, nullptr, folder.Options());
            }
        });
        EXPECT_EQ(code, c.code) << c.what;
        auto errors = log.Errors();
        ASSERT_EQ(errors.size(), 1u) << c.what;
        std::string where = (folder.Path() / name).string();
        // The expected location is the full file path, plus ", line N" when a line is given.
        if (c.line > 0) where += ", line " + std::to_string(c.line);
        EXPECT_NE(errors[0].find(where), std::string::npos) << c.what << ": " << errors[0];
        EXPECT_NE(errors[0].find(c.problem), std::string::npos) << c.what << ": " << errors[0];
    }
}

TEST(MarkupBadInput, HostileTextIsRefusedCleanly) {
    // Deep nesting, invalid UTF-8 and a huge attribute: refused or loaded, never a crash.
    std::string deep;
    // 400 nested Borders, opened and then closed.
    for (int i = 0; i < 400; ++i) deep += "<Border>";
    for (int i = 0; i < 400; ++i) deep += "</Border>";
    // Index 7 is just after "<Border", so only the outermost element gets the namespaces.
    deep.insert(7, std::string(" ") + kNs);
    EXPECT_EQ(CodeOf([&] { LoadMarkupFromString(deep); }), E_XAMLPARSEFAILED);

    std::string invalid = Markup("<TextBlock", " Text=\"\xC3\x28\"/>", "");
    EXPECT_EQ(CodeOf([&] { LoadMarkupFromString(invalid); }), E_XAMLPARSEFAILED);

    std::string huge = Markup("<TextBlock", " Text=\"" + std::string(1 << 20, 'a') + "\"/>", "");
    auto block = std::dynamic_pointer_cast<TextBlock>(LoadMarkupFromString(huge));
    ASSERT_TRUE(block);
    // Each ASCII byte becomes one UTF-16 unit, so Text holds 1 << 20 units.
    EXPECT_EQ(block->Text().size(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace xui
