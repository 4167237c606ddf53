// The component machinery every control and the main window use: the
// once-only load, Connect by table, named elements, weak event delegates and
// nested components.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/markup.h"
#include "xui/media.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {
namespace {

// Runs the callable and turns an xui::hresult_error it throws into that error's code. A normal
// return gives S_OK_CODE, and any other exception type passes on to the test.
xui::hresult CodeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const xui::hresult_error& e) {
        return e.code();
    }
    return xui::S_OK_CODE;
}

// Namespace attributes pasted into every test markup root. The local prefix maps to the
// quor_component_tests namespace that the test classes' runtime names use, so markup can name them
// as local:Badge and local:Loop.
constexpr const char* kHeader =
    R"(xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:local="using:quor_component_tests")";

// Markup files in a scratch application folder, for the test's life.
class AppFolder {
public:
    AppFolder() : previous_(xui::AppFolder()) {
        path_ = std::filesystem::temp_directory_path() / ("tray-components-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_ / "components");
        xui::SetAppFolder(path_.string());
    }
    // Restores the previous folder first, then removes the scratch tree with errors ignored, since
    // a destructor must not throw. It then clears the markup cache so a later test cannot reuse
    // files parsed from this folder.
    ~AppFolder() {
        xui::SetAppFolder(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        xui::ClearMarkupCache();
    }
    // Truncates and rewrites the named file under components. Binary mode keeps the markup bytes
    // exactly as given.
    void Write(const std::string& name, const std::string& body) const {
        std::ofstream out(path_ / "components" / name, std::ios::binary | std::ios::trunc);
        out << body;
    }

private:
    std::string previous_;
    std::filesystem::path path_;
};

// The probe: a slider row much like the program's, with the handlers
// counting what reaches them.
struct Counters {
    // Counts every Connect call, listed id or not, because Probe's override counts before it
    // forwards to the base.
    int connects = 0;
    int valueChanged = 0;
    int sizeChanged = 0;
    int clicks = 0;
    // NewValue of the most recent ValueChanged that reached the handler.
    double lastNewValue = 0;
    // Sender of the most recent ValueChanged, compared with the slider element to show the
    // delegate passes the event source through.
    std::shared_ptr<xui::Object> lastSender;
    // When set, onValueChanged throws an invalid-argument error after counting, so a test can see
    // what the delegate does with a handler failure.
    bool throwFromHandler = false;
};
// One global shared by every Probe. The fixture's SetUp resets it before each test, so counts
// start at zero.
Counters counters;

// The table binds markup ids to members. Ids 2 to 6 each store an element, and ids 3, 4 and 5 also
// subscribe a handler through On, given the event's name, the element's event accessor and the
// member function. The markup's id 7 has no row.
class Probe final : public XamlComponent<Probe, xui::UserControl> {
public:
    // Same text as the x:Class in kProbeMarkup, and what ComponentClassEntry expects XamlClass and
    // GetRuntimeClassName to report.
    static constexpr std::u16string_view kRuntimeClassName = u"quor_component_tests.Probe";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/Probe.xaml";
    // The table is a function-local static: it is built on the first call and shared by every
    // Probe after that.
    static const ConnectionTable<Probe>& Connections() {
        static const ConnectionTable<Probe> table{
            {2, &Probe::grid_},
            {3, &Probe::panel_, On(u"SizeChanged", &xui::FrameworkElement::SizeChanged, &Probe::onSizeChanged)},
            {4, &Probe::slider_, On(u"ValueChanged", &xui::RangeBase::ValueChanged, &Probe::onValueChanged)},
            {5, &Probe::button_, On(u"Click", &xui::ButtonBase::Click, &Probe::onClick)},
            {6, &Probe::text_},
        };
        return table;
    }

    // `setValueInConstructor`: the constructor changes the slider after the
    // load, as some controls do.
    explicit Probe(bool setValueInConstructor = false) {
        // Loads before the slider is touched, so slider_ is already stored (or null if id 4 never
        // connected). The change to 42 then reaches onValueChanged.
        InitializeComponent();
        if (setValueInConstructor && slider_) slider_->Value(42);
    }

    // Counts each id the loader passes before the base stores the element and subscribes. A full
    // Probe load passes ids 2 to 7, giving 6.
    void Connect(std::int32_t id, const std::shared_ptr<xui::Object>& target) override {
        ++counters.connects;
        XamlComponent::Connect(id, target);
    }

    // Views of the stored elements. Each is null until a load connects its id.
    std::shared_ptr<xui::Grid> grid() const { return grid_; }
    std::shared_ptr<xui::StackPanel> panel() const { return panel_; }
    std::shared_ptr<xui::Slider> slider() const { return slider_; }
    std::shared_ptr<xui::Button> button() const { return button_; }
    std::shared_ptr<xui::TextBlock> text() const { return text_; }

private:
    // Records sender and value before the optional throw, so a test can see the handler ran even
    // when it fails.
    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args) {
        ++counters.valueChanged;
        counters.lastSender = sender;
        counters.lastNewValue = args.NewValue();
        if (counters.throwFromHandler) throw xui::hresult_invalid_argument(u"handler refused");
    }
    void onSizeChanged(const std::shared_ptr<xui::Object>&, const xui::SizeChangedEventArgs&) { ++counters.sizeChanged; }
    void onClick(const std::shared_ptr<xui::Object>&, const xui::RoutedEventArgs&) { ++counters.clicks; }

    // Filled by Connect from the table rows with ids 2 to 6. They stay null for ids that never
    // arrive.
    std::shared_ptr<xui::Grid> grid_;
    std::shared_ptr<xui::StackPanel> panel_;
    std::shared_ptr<xui::Slider> slider_;
    std::shared_ptr<xui::Button> button_;
    std::shared_ptr<xui::TextBlock> text_;
};

// A component whose constructor does not load (to call the operations by hand).
class Lazy final : public XamlComponent<Lazy, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_component_tests.Lazy";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/Lazy.xaml";
    // Two rows: id 2 stores a panel only, and id 3 stores a slider and subscribes onValueChanged.
    // ConnectByHand drives these rows directly.
    static const ConnectionTable<Lazy>& Connections() {
        static const ConnectionTable<Lazy> table{
            {2, &Lazy::panel_},
            {3, &Lazy::slider_, On(u"ValueChanged", &xui::RangeBase::ValueChanged, &Lazy::onValueChanged)},
        };
        return table;
    }
    // Public so the tests can check what Connect stored without accessors.
    std::shared_ptr<xui::StackPanel> panel_;
    std::shared_ptr<xui::Slider> slider_;
    // No constructor loads Lazy, so this stays zero until a test connects id 3 itself.
    int calls = 0;

private:
    void onValueChanged(const std::shared_ptr<xui::Object>&, const xui::RangeBaseValueChangedEventArgs&) { ++calls; }
};

// A badge nested in another component's markup, made through the class
// registry (as the program's provider falls back to it).
class Badge final : public XamlComponent<Badge, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_component_tests.Badge";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/Badge.xaml";
    static const ConnectionTable<Badge>& Connections() {
        // Only id 2, the badge's own TextBlock.
        static const ConnectionTable<Badge> table{{2, &Badge::text_}};
        return table;
    }
    // Loads in the constructor, so each Badge the holder's markup makes carries its own loaded
    // tree.
    Badge() { InitializeComponent(); }
    std::shared_ptr<xui::TextBlock> text_;
};

// Ids 2 and 4 are Badge elements in the markup and are stored as shared_ptr<Badge>. Id 3 between
// them is a plain TextBlock. The nested test expects both badges stored and distinct.
class Holder final : public XamlComponent<Holder, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_component_tests.Holder";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/Holder.xaml";
    static const ConnectionTable<Holder>& Connections() {
        static const ConnectionTable<Holder> table{{2, &Holder::first_}, {3, &Holder::text_}, {4, &Holder::second_}};
        return table;
    }
    Holder() { InitializeComponent(); }
    std::shared_ptr<Badge> first_;
    std::shared_ptr<xui::TextBlock> text_;
    std::shared_ptr<Badge> second_;
};

// Copies Badge's class entry (both names, the instance test and the activator) into the xui class
// registry, so the markup loader can make local:Badge elements through it.
void RegisterBadgeClass() {
    const auto& info = Badge::XamlClass();
    xui::ClassInfo entry;
    entry.Name = xui::hstring(info.runtimeClassName);
    entry.BaseName = xui::hstring(info.baseClassName);
    entry.IsInstance = info.isInstance;
    entry.Activate = info.activate;
    xui::RegisterClass(std::move(entry));
}

// Id 7 is tagged but has no table row. The slider's Value of 10 comes from the markup before
// ValueChanged is subscribed, so loading alone calls no handler.
const std::string kProbeMarkup = std::string("<UserControl x:Class=\"quor_component_tests.Probe\" ") + kHeader + R"(>
  <Grid x:ConnectionId="2">
    <StackPanel x:ConnectionId="3" SizeChanged="onSizeChanged">
      <Slider x:ConnectionId="4" Minimum="0" Maximum="100" Value="10" ValueChanged="onValueChanged"/>
      <Button x:ConnectionId="5" Click="onClick">
        <TextBlock x:ConnectionId="6" Text="Go"/>
      </Button>
      <TextBlock x:ConnectionId="7" Text="not listed by the class"/>
    </StackPanel>
  </Grid>
</UserControl>)";

class XamlComponentTest : public ::testing::Test {
protected:
    // Resets the global counters and writes Probe.xaml into this test's fresh scratch folder. The
    // folder member is constructed before SetUp runs.
    void SetUp() override {
        counters = Counters{};
        folder.Write("Probe.xaml", kProbeMarkup);
    }
    // One per fixture, so each test writes into its own folder and gets the previous folder back
    // at the end.
    AppFolder folder;
};

TEST_F(XamlComponentTest, DefaultCreationLoadsOnceAndStoresTheNamedElements) {
    // The markup statistics are process-wide, so the test compares differences from this snapshot
    // rather than absolute values.
    const auto before = xui::GetMarkupStatistics();
    auto probe = Probe::Create();  // the constructor's load, then the creator's call
    EXPECT_TRUE(probe->IsContentLoaded());
    EXPECT_EQ(counters.connects, 6);  // every tagged element once, the unlisted id 7 included
    ASSERT_TRUE(probe->grid() && probe->panel() && probe->slider() && probe->button() && probe->text());
    EXPECT_EQ(probe->Content(), probe->grid());
    EXPECT_EQ(probe->text()->Text(), u"Go");
    EXPECT_EQ(counters.valueChanged, 0);  // connected after its markup values were set

    // A second call after a completed load does nothing: connects stays 6, and only one tree was
    // loaded.
    probe->InitializeComponent();
    EXPECT_EQ(counters.connects, 6);
    const auto after = xui::GetMarkupStatistics();
    EXPECT_EQ(after.TreesLoaded - before.TreesLoaded, 1u);

    // One subscription per event: one handler call per change.
    probe->slider()->Value(55);
    EXPECT_EQ(counters.valueChanged, 1);
    EXPECT_EQ(counters.lastNewValue, 55);
    EXPECT_EQ(counters.lastSender, probe->slider());

    // A second instance shares the parsed file and has elements of its own.
    auto second = Probe::Create();
    EXPECT_NE(second->slider(), probe->slider());
    // Files parsed grew by one across both instances, so the second Create reused the first parse
    // of Probe.xaml.
    EXPECT_EQ(xui::GetMarkupStatistics().FilesParsed - before.FilesParsed, 1u);
}

TEST_F(XamlComponentTest, HandlersRunForChangesMadeInTheConstructor) {
    // make_shared skips Create, so only the constructor's load runs. The change to 42 after it
    // reaches the handler exactly once.
    auto probe = std::make_shared<Probe>(/*setValueInConstructor=*/true);
    EXPECT_EQ(counters.valueChanged, 1);
    EXPECT_EQ(counters.lastNewValue, 42);
}

TEST_F(XamlComponentTest, ConnectByHand) {
    // Lazy's constructor does not load, so the content flag starts false.
    auto lazy = std::make_shared<Lazy>();
    EXPECT_FALSE(lazy->IsContentLoaded());

    // An unlisted id stores and subscribes nothing but marks the content loaded.
    auto slider = std::make_shared<xui::Slider>();
    // Id 99 is not in Lazy's table.
    lazy->Connect(99, slider);
    EXPECT_TRUE(lazy->IsContentLoaded());
    EXPECT_FALSE(lazy->panel_);
    EXPECT_FALSE(lazy->slider_);
    slider->Value(5);
    EXPECT_EQ(lazy->calls, 0);

    // A listed id replaces what was stored and subscribes.
    lazy->Connect(3, slider);
    EXPECT_EQ(lazy->slider_, slider);
    slider->Value(6);
    EXPECT_EQ(lazy->calls, 1);

    // The wrong kind: no-interface, nothing stored.
    EXPECT_EQ(CodeOf([&] { lazy->Connect(2, slider); }), xui::E_NOINTERFACE);
    EXPECT_FALSE(lazy->panel_);
    EXPECT_EQ(CodeOf([&] { lazy->Connect(2, nullptr); }), xui::E_NOINTERFACE);
    // Lazy's table has no bindings, so the connector lookup for id 2 gives nothing.
    EXPECT_FALSE(lazy->GetBindingConnector(2, slider));
}

TEST_F(XamlComponentTest, AFailedLoadLeavesTheFlagSetAndNoElementStored) {
    // Id 3 is not a slider: Connect fails with no-interface and the load with it.
    folder.Write("Lazy.xaml", std::string("<UserControl ") + kHeader + R"(>
  <StackPanel x:ConnectionId="2">
    <TextBlock x:ConnectionId="3"/>
  </StackPanel>
</UserControl>)");
    auto lazy = std::make_shared<Lazy>();
    // Id 2's panel is stored first, then id 3's TextBlock fails the slider row, and that error
    // leaves InitializeComponent.
    EXPECT_EQ(CodeOf([&] { lazy->InitializeComponent(); }), xui::E_NOINTERFACE);
    EXPECT_TRUE(lazy->IsContentLoaded());
    EXPECT_FALSE(lazy->panel_);  // stored by id 2, dropped with the failed load
    EXPECT_FALSE(lazy->Content());
    EXPECT_EQ(CodeOf([&] { lazy->InitializeComponent(); }), xui::S_OK_CODE);  // never tried again

    // A failure after the content was set takes the content back too.
    folder.Write("Lazy.xaml", std::string("<UserControl ") + kHeader + R"(>
  <StackPanel x:ConnectionId="2"/>
  <UserControl.Tag>
    <TextBlock x:ConnectionId="3"/>
  </UserControl.Tag>
</UserControl>)");
    // Clears the parsed markup so the next load reads the rewritten file.
    xui::ClearMarkupCache();
    auto late = std::make_shared<Lazy>();
    // Here the StackPanel becomes the content before id 3, inside the Tag property, fails. Both
    // panel_ and Content must then be null.
    EXPECT_EQ(CodeOf([&] { late->InitializeComponent(); }), xui::E_NOINTERFACE);
    EXPECT_FALSE(late->panel_);
    EXPECT_FALSE(late->Content());

    // A missing file fails the same way.
    std::filesystem::remove(std::filesystem::path(xui::AppFolder()) / "components" / "Lazy.xaml");
    xui::ClearMarkupCache();
    auto other = std::make_shared<Lazy>();
    EXPECT_EQ(CodeOf([&] { other->InitializeComponent(); }), xui::E_MARKUP_FILE_NOT_FOUND);
    // Lazy's constructor does not load, but Create runs the load itself, so it throws the same
    // code and returns nothing.
    EXPECT_EQ(CodeOf([] { Lazy::Create(); }), xui::E_MARKUP_FILE_NOT_FOUND);
}

TEST_F(XamlComponentTest, LateEventsReachNothingAndDelegatesDoNotKeepTheComponent) {
    auto probe = Probe::Create();
    auto slider = probe->slider();
    auto panel = probe->panel();
    // The weak reference shows whether dropping the only outside owner ends the component, even
    // though its elements are still alive here.
    std::weak_ptr<Probe> weak = probe;
    probe.reset();
    EXPECT_TRUE(weak.expired());  // the elements' delegates hold it weakly

    slider->Value(77);  // the event still has the delegate; it calls nothing
    // Laying the panel out in a 200 by 50 rect changes its size, giving SizeChanged a chance to
    // reach the gone component. The counter must stay at 0.
    panel->Measure({200, 200});
    panel->Arrange(xui::Rect(0, 0, 200, 50));
    EXPECT_EQ(counters.valueChanged, 0);
    EXPECT_EQ(counters.sizeChanged, 0);
    EXPECT_EQ(slider->Value(), 77);
}

TEST_F(XamlComponentTest, AHandlerErrorBecomesAFailureCodeAtTheDelegate) {
    auto probe = Probe::Create();
    // Set after Create, so the load itself runs no failing handler.
    counters.throwFromHandler = true;

    // The source's boundary takes the failure: the event goes on to its
    // other handlers and the value stays set.
    int later = 0;
    // Subscribed after the component's delegate. Its count shows the event went on past the
    // handler that threw.
    probe->slider()->ValueChanged([&](const auto&, const auto&) { ++later; });
    probe->slider()->Value(60);
    EXPECT_EQ(counters.valueChanged, 1);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(probe->slider()->Value(), 60);
}

TEST(XamlComponentDelegate, ReturnsTheHandlersFailureCodeAndNothingForAGoneTarget) {
    struct Target {
        void ok(int) {}
        void fails(int) { throw xui::hresult_out_of_bounds(); }
        void throwsOther(int) { throw std::runtime_error("boom"); }
    };
    // A stand-in component: an anchor pointing at an object owned by a shared_ptr.
    struct Owned : xui::Object, Target {};
    auto owned = std::make_shared<Owned>();
    // ComponentRef takes a shared_ptr holding a raw pointer. Resetting that anchor is what makes
    // the reference lose its target, while owned itself stays alive.
    auto anchor = std::make_shared<Owned*>(owned.get());
    ComponentRef<Owned> ref(anchor);
    using Delegate = EventDelegate<Owned, void (Target::*)(int)>;
    // Invoke maps a normal return to S_OK_CODE, an hresult error to its own code (E_BOUNDS here),
    // and any other exception to E_FAIL.
    EXPECT_EQ(Delegate(ref, &Target::ok).Invoke(1), xui::S_OK_CODE);
    EXPECT_EQ(Delegate(ref, &Target::fails).Invoke(1), xui::E_BOUNDS);
    EXPECT_EQ(Delegate(ref, &Target::throwsOther).Invoke(1), xui::E_FAIL);
    // Only the anchor goes and owned still lives, yet Invoke now calls nothing, so even the
    // throwing handler yields S_OK_CODE.
    anchor.reset();
    EXPECT_EQ(Delegate(ref, &Target::fails).Invoke(1), xui::S_OK_CODE);
}

TEST_F(XamlComponentTest, NestedComponentsLoadTheirOwnMarkupOncePerInstance) {
    // Registers Badge before the holder's markup is parsed, so its local:Badge elements can be
    // made.
    RegisterBadgeClass();
    folder.Write("Badge.xaml", std::string("<UserControl ") + kHeader + R"(>
  <TextBlock x:ConnectionId="2" Text="badge"/>
</UserControl>)");
    folder.Write("Holder.xaml", std::string("<UserControl ") + kHeader + R"(>
  <StackPanel>
    <local:Badge x:ConnectionId="2" Margin="1"/>
    <TextBlock x:ConnectionId="3" Text="between"/>
    <local:Badge x:ConnectionId="4"/>
  </StackPanel>
</UserControl>)");
    // Snapshot of the process-wide statistics; the checks below use differences from it.
    const auto before = xui::GetMarkupStatistics();
    auto holder = Holder::Create();
    ASSERT_TRUE(holder->first_ && holder->second_);
    EXPECT_NE(holder->first_, holder->second_);
    EXPECT_TRUE(holder->first_->IsContentLoaded());
    ASSERT_TRUE(holder->first_->text_);
    EXPECT_EQ(holder->first_->text_->Text(), u"badge");
    // Margin="1", set on the badge element in the holder's markup, applies 1 to all four sides.
    EXPECT_EQ(holder->first_->Margin(), (xui::Thickness{1, 1, 1, 1}));
    // The badge's parent is the holder's content, the StackPanel, so the badge sits inside the
    // holder's tree.
    EXPECT_EQ(holder->first_->Parent().get(), holder->Content().get());
    const auto after = xui::GetMarkupStatistics();
    EXPECT_EQ(after.TreesLoaded - before.TreesLoaded, 3u);  // the holder and each badge
    EXPECT_EQ(after.FilesParsed - before.FilesParsed, 2u);  // Holder.xaml and Badge.xaml, once each
}

// A component whose markup makes itself.
class Loop final : public XamlComponent<Loop, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_component_tests.Loop";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/Loop.xaml";
    static const ConnectionTable<Loop>& Connections() {
        static const ConnectionTable<Loop> table{};
        return table;
    }
    // Loads in the constructor, and its markup holds a local:Loop, so every load would start
    // another Loop.
    Loop() { InitializeComponent(); }
};

TEST_F(XamlComponentTest, AComponentThatContainsItselfFailsInsteadOfRecursingForEver) {
    // The same registration as RegisterBadgeClass, done inline for Loop, so the loader can make
    // local:Loop.
    const auto& info = Loop::XamlClass();
    xui::ClassInfo entry;
    entry.Name = xui::hstring(info.runtimeClassName);
    entry.BaseName = xui::hstring(info.baseClassName);
    entry.IsInstance = info.isInstance;
    entry.Activate = info.activate;
    xui::RegisterClass(std::move(entry));
    folder.Write("Loop.xaml", std::string("<UserControl ") + kHeader + R"(>
  <local:Loop/>
</UserControl>)");
    // The self-containing markup is reported as E_XAMLPARSEFAILED rather than nesting without end.
    EXPECT_EQ(CodeOf([] { Loop::Create(); }), xui::E_XAMLPARSEFAILED);
}

TEST_F(XamlComponentTest, ComponentClassEntry) {
    const XamlComponentClass& info = Probe::XamlClass();
    EXPECT_EQ(info.runtimeClassName, u"quor_component_tests.Probe");
    EXPECT_EQ(info.baseClassName, u"Microsoft.UI.Xaml.Controls.UserControl");
    // activate runs Probe's default constructor, which loads, so the object comes back with its
    // content loaded.
    auto made = info.activate();
    ASSERT_TRUE(std::dynamic_pointer_cast<Probe>(made));
    EXPECT_TRUE(std::dynamic_pointer_cast<Probe>(made)->IsContentLoaded());
    EXPECT_TRUE(info.isInstance(*made));
    EXPECT_FALSE(info.isInstance(xui::StackPanel()));
    EXPECT_EQ(made->GetRuntimeClassName(), u"quor_component_tests.Probe");
    EXPECT_EQ(FindComponentClass(u"quor_component_tests.Probe"), nullptr);  // not built into the program
    // With no built-in entry for the name, activation by name throws CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(CodeOf([] { ActivateComponent(u"quor_component_tests.Probe"); }), xui::CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
}  // namespace quor::system_tray
