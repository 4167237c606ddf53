// Every markup file of the tray against what the code needs of it: the root
// and its class, the named elements (kinds, connection ids from 2 in
// document order) and the event subscriptions with their handlers. Each file
// is checked as written (its XML) and as loaded (what the loader hands to
// Connect), and each component built into the program is made once from it.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quor/system_tray/xaml_component.h"
#include "quor/system_tray/xaml_type_info.h"
#include "support/scratch.h"
#include "utils/string.h"
#include "xui/application.h"
#include "xui/headless.h"
#include "xui/markup.h"
#include "xui/metadata.h"
#include "xui/panels.h"
#include "xui/window.h"

namespace quor::system_tray {
namespace {

using utils::string::utf16ToUtf8;
using utils::string::utf8ToUtf16;

// The XML is read from the source tree, under the folder QUOR_TRAY_SOURCE_DIR gives at build time.
const std::filesystem::path kMarkupFolder = std::filesystem::path(QUOR_TRAY_SOURCE_DIR) / "markup";

// The default element namespace; TypeOf resolves elements in it by trying several framework
// namespaces in turn.
constexpr std::string_view kPresentation = "http://schemas.microsoft.com/winfx/2006/xaml/presentation";
// The x: namespace; XamlAttribute matches Class, Name and ConnectionId only under this URI,
// whatever prefix a file binds to it.
constexpr std::string_view kXaml = "http://schemas.microsoft.com/winfx/2006/xaml";

// Kinds that are not one class.
constexpr std::string_view kRootElement = "(the root's content)";
// As a kind it matches any type whose base chain reaches this name (see KindMatches), so any
// concrete shape passes.
constexpr std::string_view kShape = "Microsoft.UI.Xaml.Shapes.Shape";

// An attribute name with its handler value as written; vectors of these are compared in attribute
// order.
struct Event {
    std::string name;
    std::string handler;
    bool operator==(const Event&) const = default;
};

// One expected tagged element; `id` is its expected ConnectionId.
struct Named {
    int id;
    std::string kind;  // a full type name, kRootElement, or kShape (any shape)
    std::vector<Event> events;
    std::string name;  // a required x:Name, or empty
};

struct FileSpec {
    std::string file;       // relative to the markup folder
    std::string className;  // x:Class of the root
    std::string rootKind;   // the root element's type
    std::vector<Named> named;
};

const std::string kGrid = "Microsoft.UI.Xaml.Controls.Grid";
const std::string kStack = "Microsoft.UI.Xaml.Controls.StackPanel";
const std::string kText = "Microsoft.UI.Xaml.Controls.TextBlock";
const std::string kSlider = "Microsoft.UI.Xaml.Controls.Slider";
const std::string kButton = "Microsoft.UI.Xaml.Controls.Button";
const std::string kBitmapIcon = "Microsoft.UI.Xaml.Controls.BitmapIcon";
const std::string kImageIcon = "Microsoft.UI.Xaml.Controls.ImageIcon";
const std::string kToggleSwitch = "Microsoft.UI.Xaml.Controls.ToggleSwitch";
const std::string kToggleButton = "Microsoft.UI.Xaml.Controls.Primitives.ToggleButton";
const std::string kImage = "Microsoft.UI.Xaml.Controls.Image";
const std::string kConnectionStatus = "quor_system_tray.ConnectionStatus";
const std::string kUserControl = "Microsoft.UI.Xaml.Controls.UserControl";

// The usual event and handler pairs; other pairs are written out where they are used.
const Event kValueChanged{"ValueChanged", "onValueChanged"};
const Event kSizeChanged{"SizeChanged", "onSizeChanged"};
const Event kClick{"Click", "onClick"};

// Ids `from`..`to` of one kind.
void Add(std::vector<Named>& named, int from, int to, const std::string& kind) {
    // Inclusive on both ends: Add(n, 3, 6, kStack) appends ids 3, 4, 5 and 6, and from > to
    // appends nothing.
    for (int id = from; id <= to; ++id) named.push_back({id, kind, {}, {}});
}

FileSpec Component(const std::string& name, std::vector<Named> named) {
    // For "TextStatus" this gives file "components/TextStatus.xaml", class
    // "quor_system_tray.TextStatus" and a UserControl root.
    return {"components/" + name + ".xaml", "quor_system_tray." + name, kUserControl, std::move(named)};
}

std::vector<FileSpec> Specs() {
    // The tests pair found and expected elements by index, so each list must follow the file's
    // document order.
    std::vector<FileSpec> specs;
    auto build = [](std::initializer_list<std::function<void(std::vector<Named>&)>> parts) {
        std::vector<Named> named;
        // Runs the parts in the order given, so ranges and single entries interleave as listed.
        for (const auto& part : parts) part(named);
        return named;
    };
    auto range = [](int from, int to, const std::string& kind) {
        return [=](std::vector<Named>& n) { Add(n, from, to, kind); };
    };
    // An empty name means the element's x:Name is not checked.
    auto one = [](int id, const std::string& kind, std::vector<Event> events = {}, std::string name = {}) {
        return [=](std::vector<Named>& n) { n.push_back({id, kind, events, name}); };
    };

    // This single tagged element is checked by position, as a direct child of the root, not by its
    // type.
    specs.push_back(Component("AnalogConflictStatus", build({one(2, std::string(kRootElement))})));
    specs.push_back(Component("AudioBalanceMixerControl",
                              build({one(2, kGrid), range(3, 6, kStack), one(7, kSlider, {kValueChanged}),
                                     one(8, kStack, {kSizeChanged}), range(9, 11, kText), one(12, kStack)})));
    specs.push_back(Component("AudioMatrixMixerControl",
                              build({one(2, kGrid), range(3, 6, kStack), one(7, kStack, {kSizeChanged}),
                                     one(8, kToggleButton, {{"Click", "onMuteClick"}}), one(9, kSlider, {kValueChanged}),
                                     range(10, 11, kText), one(12, kStack)})));
    specs.push_back(Component("AudioMixerControl",
                              build({one(2, kGrid), range(3, 6, kStack), one(7, kStack, {kSizeChanged}),
                                     one(8, kSlider, {kValueChanged}), one(9, kConnectionStatus), one(10, kText),
                                     one(11, kConnectionStatus), range(12, 13, kText), one(14, kStack)})));
    specs.push_back(Component("BatteryStatus", build({one(2, kStack), one(3, kText), one(4, kBitmapIcon), one(5, kText)})));
    specs.push_back(Component("ButtonControl", build({one(2, kButton, {kClick}), range(3, 5, kStack), one(6, kBitmapIcon),
                                                      range(7, 8, kStack), one(9, kText), one(10, kBitmapIcon)})));
    specs.push_back(Component("ColoredButtonControl", build({one(2, kButton, {kClick}), range(3, 6, kStack), one(7, kText),
                                                             one(8, kBitmapIcon), one(9, kImageIcon)})));
    // The four badge components share one layout: a panel, an icon and a text.
    for (const char* badge : {"ConnectionStatus", "FKCStatus", "ReportRateStatus", "IconStatus"}) {
        specs.push_back(Component(badge, build({one(2, kStack), one(3, kBitmapIcon), one(4, kText)})));
    }
    specs.push_back(Component("ControlLayout", build({one(2, kGrid), range(3, 7, kStack)})));
    specs.push_back(Component("IconButtonControl", build({one(2, kButton, {kClick}), one(3, kBitmapIcon)})));
    specs.push_back(Component("LabelControl", build({one(2, kGrid), range(3, 7, kStack), one(8, kText)})));
    specs.push_back(Component("ListItemRender", build({one(2, kStack), one(3, std::string(kShape)), one(4, kText)})));
    specs.push_back(Component("ListItem", build({one(2, kButton, {kClick}), range(3, 7, kStack), one(8, std::string(kShape))})));
    // The main window's root is a Window rather than a UserControl, and its third tagged element
    // must also be named contentGrid.
    specs.push_back(FileSpec{"MainWindow.xaml", "quor_system_tray.MainWindow", "Microsoft.UI.Xaml.Window",
                             build({one(2, kGrid, {{"KeyDown", "onKeyDown"}, {"PointerPressed", "onPointerPressed"}}),
                                    one(3, kImage),
                                    one(4, kGrid, {{"SizeChanged", "contentGrid_SizeChanged"}}, "contentGrid")})});
    specs.push_back(Component("SeparatorControl", build({one(2, kGrid)})));
    specs.push_back(Component("SliderControl", build({one(2, kGrid), range(3, 6, kStack), one(7, kStack, {kSizeChanged}),
                                                      one(8, kSlider, {kValueChanged}), range(9, 10, kText), one(11, kStack)})));
    specs.push_back(Component("TextStatus", build({one(2, kStack), one(3, kText)})));
    specs.push_back(Component("ToggleControl", build({one(2, kGrid), range(3, 7, kStack),
                                                      one(8, kToggleSwitch, {{"Toggled", "onToggled"}}), one(9, kText),
                                                      one(10, kStack)})));
    specs.push_back(Component("ViewPresenter", build({range(2, 5, kGrid)})));
    // App.xaml tags nothing; it still counts toward the known files and has its root and class
    // checked, but the load test skips it.
    specs.push_back(FileSpec{"App.xaml", "quor_system_tray.App", "Microsoft.UI.Xaml.Application", {}});
    return specs;
}

// Every event name any element of the layer has: an attribute of one of
// these names is a subscription.
const std::set<std::string> kEventNames = {
    "PointerPressed", "PointerMoved",  "PointerReleased", "PointerEntered", "PointerExited", "PointerCaptureLost",
    "PointerWheelChanged", "KeyDown",  "KeyUp",           "GotFocus",       "LostFocus",     "SizeChanged",
    "ActualThemeChanged", "Click",     "Checked",         "Unchecked",      "ValueChanged",  "Toggled",
    "Loaded",          "Unloaded",     "Closed",          "Activated",
};

// ---------------------------------------------------------------------------
// Reading the XML

std::string NamespaceOf(const pugi::xml_node& element, std::string_view prefix) {
    // An unprefixed name looks up the default xmlns, a prefixed one xmlns:prefix.
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // Walks from the element up through its ancestors, as XML scoping does, and stops at the
    // document node; an undeclared prefix gives an empty string.
    for (pugi::xml_node walk = element; walk && walk.type() == pugi::node_element; walk = walk.parent()) {
        if (auto a = walk.attribute(attribute.c_str())) return a.value();
    }
    return {};
}

// The full type name of an element, resolved as the loader does.
std::string TypeOf(const pugi::xml_node& element) {
    // With xmlns:local="using:quor_system_tray", "local:ConnectionStatus" gives the single
    // candidate "quor_system_tray.ConnectionStatus"; a presentation "Grid" is tried in six
    // framework namespaces in order.
    std::string_view qualified = element.name();
    auto colon = qualified.find(':');
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
    std::string local(colon == std::string_view::npos ? qualified : qualified.substr(colon + 1));
    const std::string ns = NamespaceOf(element, prefix);
    std::vector<std::string> candidates;
    if (ns == kPresentation) {
        for (const char* space : {"Microsoft.UI.Xaml.Controls.", "Microsoft.UI.Xaml.Controls.Primitives.", "Microsoft.UI.Xaml.",
                                  "Microsoft.UI.Xaml.Shapes.", "Microsoft.UI.Xaml.Media.", "Microsoft.UI.Xaml.Media.Imaging."}) {
            candidates.push_back(space + local);
        }
    } else if (ns.rfind("using:", 0) == 0) {
        candidates.push_back(ns.substr(6) + "." + local);
    }
    for (const auto& name : candidates) {
        const auto wide = utf8ToUtf16(name);
        // The first candidate known to the program's type rows or to the built-in provider wins.
        if (FindTypeRow(wide) != nullptr || xui::BuiltinMetadataProvider()->GetXamlType(wide)) return name;
    }
    // An unresolved name still yields a string, so the mismatch shows up in the failure message
    // instead of matching nothing silently.
    return "(unresolved " + std::string(qualified) + ")";
}

// Follows BaseName links up the chain; an unknown class gives false, an empty base ends the walk,
// and the 32-step cap bounds a chain that loops.
bool DerivesFrom(std::string type, std::string_view base) {
    for (int depth = 0; depth < 32 && !type.empty(); ++depth) {
        if (type == base) return true;
        const xui::ClassInfo* info = xui::FindClass(utf8ToUtf16(type));
        if (info == nullptr) return false;
        type = utf16ToUtf8(info->BaseName);
    }
    return false;
}

// Only prefixed attributes count, and their prefix is resolved through NamespaceOf; an absent
// attribute and an empty value both give an empty string.
std::string XamlAttribute(const pugi::xml_node& element, std::string_view local) {
    for (auto a : element.attributes()) {
        std::string_view name = a.name();
        auto colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != local) continue;
        if (NamespaceOf(element, name.substr(0, colon)) == kXaml) return a.value();
    }
    return {};
}

struct Found {
    int id;
    std::string type;
    std::vector<Event> events;
    std::string name;
    pugi::xml_node node;
};

// Depth-first preorder, so `tagged` comes out in document order, the order Specs lists.
void Collect(const pugi::xml_node& element, std::vector<Found>& tagged, std::vector<std::string>& strayEvents) {
    std::vector<Event> events;
    for (auto a : element.attributes()) {
        // Attribute names are matched exactly, so a prefixed attribute never counts as an event.
        if (kEventNames.count(a.name()) != 0) events.push_back({a.name(), a.value()});
    }
    const std::string id = XamlAttribute(element, "ConnectionId");
    if (!id.empty()) {
        // std::stoi throws on a non-numeric id, and the exception fails the test.
        tagged.push_back({std::stoi(id), TypeOf(element), events, XamlAttribute(element, "Name"), element});
    } else if (!events.empty()) {
        // An event on an element without a connection id can never be wired to its handler, so it
        // is recorded by element name and first event.
        strayEvents.push_back(std::string(element.name()) + " " + events.front().name);
    }
    for (auto child : element.children()) {
        if (child.type() == pugi::node_element) Collect(child, tagged, strayEvents);
    }
}

bool KindMatches(const std::string& kind, const std::string& type) {
    if (kind == kShape) return DerivesFrom(type, kShape);
    return kind == type;
}

// ---------------------------------------------------------------------------
// Loading

// Receives the tagged elements of a component's markup.
template <class Base>
class Probe : public Base, public xui::IComponentConnector {
public:
    // Keeps each (id, target) pair in call order, which the load test compares with the spec by
    // index.
    void Connect(std::int32_t id, const std::shared_ptr<xui::Object>& target) override { connected.emplace_back(id, target); }
    std::shared_ptr<xui::IComponentConnector> GetBindingConnector(std::int32_t, const std::shared_ptr<xui::Object>&) override {
        return nullptr;
    }
    std::vector<std::pair<std::int32_t, std::shared_ptr<xui::Object>>> connected;
};

std::string RuntimeTypeOf(const xui::Object& object) { return utf16ToUtf8(object.GetRuntimeClassName()); }

class MarkupConformance : public ::testing::Test {
protected:
    // The app folder is process-wide; SetUp points it at QUOR_TRAY_APP_DIR and TearDown restores
    // the previous value.
    void SetUp() override {
        previousFolder = xui::AppFolder();
        xui::SetAppFolder(QUOR_TRAY_APP_DIR);
    }
    void TearDown() override { xui::SetAppFolder(previousFolder); }

    xui::headless::HeadlessSession session;
    std::string previousFolder;
};

TEST_F(MarkupConformance, EveryMarkupFileIsOneTheCodeKnows) {
    std::set<std::string> known;
    for (const auto& spec : Specs()) known.insert(spec.file);
    // The set drops duplicates, so a file listed twice in Specs would make the count fall short of
    // 23.
    ASSERT_EQ(known.size(), 23u);
    ASSERT_TRUE(std::filesystem::is_directory(kMarkupFolder));
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kMarkupFolder)) {
        if (!entry.is_regular_file()) continue;
        // generic_string uses forward slashes, so the relative path matches "components/X.xaml" on
        // every platform.
        const std::string relative = entry.path().lexically_relative(kMarkupFolder).generic_string();
        EXPECT_EQ(entry.path().extension(), ".xaml") << relative;
        EXPECT_EQ(known.count(relative), 1u) << "no class loads " << relative;
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST_F(MarkupConformance, NamedElementsAndEventsAsWritten) {
    for (const auto& spec : Specs()) {
        const auto path = kMarkupFolder / spec.file;
        // Files not yet on disk are skipped.
        if (!std::filesystem::exists(path)) continue;  // checked once the file lands
        SCOPED_TRACE(spec.file);
        pugi::xml_document document;
        auto result = document.load_file(path.c_str());
        ASSERT_TRUE(result) << result.description();
        auto root = document.document_element();
        EXPECT_EQ(TypeOf(root), spec.rootKind);
        EXPECT_EQ(XamlAttribute(root, "Class"), spec.className);

        std::vector<Found> tagged;
        std::vector<std::string> strayEvents;
        Collect(root, tagged, strayEvents);
        // The message after << is built only when the expectation fails, that is, when the vector
        // is not empty, so front() is then valid.
        EXPECT_TRUE(strayEvents.empty()) << "an event on an element without a connection id: " << strayEvents.front();

        // An ASSERT on the count comes first, so indexing both vectors below stays in range.
        ASSERT_EQ(tagged.size(), spec.named.size());
        for (std::size_t i = 0; i < tagged.size(); ++i) {
            const Found& found = tagged[i];
            const Named& wanted = spec.named[i];
            SCOPED_TRACE("connection id " + std::to_string(wanted.id));
            EXPECT_EQ(found.id, wanted.id);  // from 2, in document order
            if (wanted.kind == kRootElement) {
                // The root-content entry must be a direct child of the root element.
                EXPECT_EQ(found.node.parent(), root);
            } else {
                EXPECT_TRUE(KindMatches(wanted.kind, found.type)) << found.type << " is not a " << wanted.kind;
            }
            EXPECT_EQ(found.events, wanted.events);
            if (!wanted.name.empty()) {
                EXPECT_EQ(found.name, wanted.name);
            }
        }
    }
}

TEST_F(MarkupConformance, ComponentFilesLoadAndHandTheirElementsToConnect) {
    xui::MarkupLoadOptions options;
    options.Provider = ProgramMetadataProvider();
    options.BaseFolder = kMarkupFolder;
    for (const auto& spec : Specs()) {
        const auto path = kMarkupFolder / spec.file;
        // Files without tagged elements, App.xaml among them, have nothing to hand to Connect.
        if (!std::filesystem::exists(path) || spec.named.empty()) continue;
        SCOPED_TRACE(spec.file);
        // Nested components need their own classes to be built.
        bool nestedMissing = false;
        for (const auto& named : spec.named) {
            // A nested component whose class is not built into the program cannot be created by
            // the loader, so the whole file is skipped.
            if (named.kind.rfind("quor_system_tray.", 0) == 0 && !FindComponentClass(utf8ToUtf16(named.kind))) {
                nestedMissing = true;
            }
        }
        if (nestedMissing) continue;

        std::vector<std::pair<std::int32_t, std::shared_ptr<xui::Object>>> connected;
        std::shared_ptr<xui::Object> probeRoot;
        // Resolved against options.BaseFolder, the markup folder.
        const auto uri = u"ms-appx:///" + utf8ToUtf16(spec.file);
        if (spec.rootKind == "Microsoft.UI.Xaml.Window") {
            auto probe = std::make_shared<Probe<xui::Window>>();
            // The lambda turns a thrown hresult_error into its code, so the ASSERT reports the
            // failure and stops the test.
            ASSERT_EQ(xui::S_OK_CODE, [&] {
                try {
                    xui::LoadComponent(*probe, uri, xui::ComponentResourceLocation::Application, options);
                } catch (const xui::hresult_error& e) {
                    ADD_FAILURE() << e.what();
                    return e.code();
                }
                return xui::S_OK_CODE;
            }());
            connected = probe->connected;
            // The probe window is closed once its connections have been copied.
            probe->Close();
        } else {
            auto probe = std::make_shared<Probe<xui::UserControl>>();
            try {
                xui::LoadComponent(*probe, uri, xui::ComponentResourceLocation::Application, options);
            } catch (const xui::hresult_error& e) {
                ADD_FAILURE() << e.what();
                // A failed component load is recorded and the loop moves on to the next file.
                continue;
            }
            connected = probe->connected;
            // The probe's content is what a root-content entry must be.
            probeRoot = probe->Content();
        }
        ASSERT_EQ(connected.size(), spec.named.size());
        for (std::size_t i = 0; i < connected.size(); ++i) {
            const auto& [id, object] = connected[i];
            const Named& wanted = spec.named[i];
            EXPECT_EQ(id, wanted.id);
            ASSERT_TRUE(object);
            const std::string type = RuntimeTypeOf(*object);
            if (wanted.kind == kRootElement) {
                EXPECT_EQ(object, probeRoot);
            } else {
                EXPECT_TRUE(KindMatches(wanted.kind, type)) << "id " << id << ": " << type << " is not a " << wanted.kind;
            }
        }
    }
}

TEST_F(MarkupConformance, BuiltComponentsAreMadeFromTheirMarkup) {
    // The main window is made too: its agent link and launches stay in here.
    e2e::Scratch scratch;
    int built = 0;
    for (const auto& spec : Specs()) {
        const auto name = utf8ToUtf16(spec.className);
        const XamlComponentClass* info = FindComponentClass(name);
        // Only classes built into the program are made; the others are skipped.
        if (info == nullptr) continue;
        SCOPED_TRACE(spec.className);
        ++built;
        ASSERT_TRUE(std::filesystem::exists(kMarkupFolder / spec.file)) << "a built component needs its markup";
        std::shared_ptr<xui::Object> made;
        try {
            made = ActivateComponent(name);
        } catch (const xui::hresult_error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetRuntimeClassName(), name);
        EXPECT_TRUE(info->isInstance(*made));
        // A made window is closed so it does not stay open after the loop.
        if (auto window = std::dynamic_pointer_cast<xui::Window>(made)) window->Close();
    }
    // The count appears as a property in the test's XML output.
    RecordProperty("built_components", built);
}

TEST_F(MarkupConformance, ApplicationMarkupFillsTheResourcesThroughTheProgramsDictionaryAdder) {
    // Records which types the loader asks the program's provider for.
    struct Spy final : xui::Object, xui::IXamlMetadataProvider {
        // The program's own provider answers; the spy only records each answer by type name, and a
        // later answer for the same name replaces the earlier one.
        std::shared_ptr<XamlMetaDataProvider> inner = std::make_shared<XamlMetaDataProvider>();
        std::map<xui::hstring, std::shared_ptr<xui::IXamlType>> answers;
        std::shared_ptr<xui::IXamlType> GetXamlType(const xui::TypeName& t) override { return GetXamlType(t.Name); }
        std::shared_ptr<xui::IXamlType> GetXamlType(const xui::hstring& name) override {
            auto type = inner->GetXamlType(name);
            answers[name] = type;
            return type;
        }
        std::vector<xui::XmlnsDefinition> GetXmlnsDefinitions() override { return {}; }
    };
    auto spy = std::make_shared<Spy>();
    xui::MarkupLoadOptions options;
    options.Provider = spy;
    options.BaseFolder = kMarkupFolder;
    auto app = std::make_shared<xui::Application>();
    xui::LoadComponent(*app, u"ms-appx:///App.xaml", xui::ComponentResourceLocation::Application, options);

    auto resources = std::dynamic_pointer_cast<xui::XamlControlsResources>(app->Resources());
    ASSERT_TRUE(resources);
    EXPECT_FALSE(resources->UseCompactResources());
    EXPECT_GE(resources->Size(), 1u);
    // operator[] yields a null entry for a name never asked, so the ASSERT below then fails.
    auto type = spy->answers[u"Microsoft.UI.Xaml.Controls.XamlControlsResources"];
    ASSERT_TRUE(type);
    // A user type comes from the program's own type row, not from the built-in provider.
    EXPECT_TRUE(std::dynamic_pointer_cast<IXamlUserType>(type));  // the program's own row, with its adder
    EXPECT_TRUE(type->IsDictionary());
}

}  // namespace
}  // namespace quor::system_tray
