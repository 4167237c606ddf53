// The program's type metadata: the two tables, lookups, the fallback
// provider, the caches, the accessors and adders, and the activation function.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quor/system_tray/activation.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/xaml_component.h"
#include "quor/system_tray/xaml_type_info.h"
#include "utils/string.h"
#include "window_test_support.h"
#include "xui/headless.h"
#include "xui/image.h"
#include "xui/media.h"
#include "xui/metadata.h"
#include "xui/window.h"

namespace quor::system_tray {
namespace {

using utils::string::utf16ToUtf8;
using xui::hstring;

// Runs the callable and returns the code of an xui::hresult_error it throws, or S_OK_CODE if it
// returns. Other exceptions pass through.
xui::hresult CodeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const xui::hresult_error& e) {
        return e.code();
    }
    return xui::S_OK_CODE;
}

// A fallback provider that records what it is asked and answers from a
// small map of its own.
class RecordingProvider final : public xui::Object, public xui::IXamlMetadataProvider {
public:
    // Each overload logs the name it was asked for before answering. Tests can then tell which
    // lookup path reached the fallback, and how many times.
    std::shared_ptr<xui::IXamlType> GetXamlType(const xui::TypeName& type) override {
        byTypeName.push_back(type.Name);
        return Answer(type.Name);
    }
    std::shared_ptr<xui::IXamlType> GetXamlType(const hstring& name) override {
        byName.push_back(name);
        return Answer(name);
    }
    // Offers no namespace definitions.
    std::vector<xui::XmlnsDefinition> GetXmlnsDefinitions() override { return {}; }

    // Returns the mapped type or null. The map starts empty, so every name gets null until a test
    // adds an answer.
    std::shared_ptr<xui::IXamlType> Answer(const hstring& name) {
        auto it = answers.find(name);
        return it == answers.end() ? nullptr : it->second;
    }

    std::vector<hstring> byName;
    std::vector<hstring> byTypeName;
    std::map<hstring, std::shared_ptr<xui::IXamlType>> answers;
};

// The fallback every test provider gets (reset by the fixture).
std::shared_ptr<RecordingProvider> gFallback;
// Counts calls to MakeRecordingFallback, that is, how often a provider tried to fill its fallback
// list.
int gFallbackActivations = 0;
// Makes the maker throw class-not-available instead of returning the recording provider.
bool gFallbackFails = false;

// The fallback factory given to each XamlMetaDataProvider under test. It counts every call, then
// either throws or returns the shared recording provider.
std::shared_ptr<xui::IXamlMetadataProvider> MakeRecordingFallback() {
    ++gFallbackActivations;
    if (gFallbackFails) throw xui::hresult_class_not_available(u"the controls' provider is missing");
    return gFallback;
}

// A constructible type object another provider could offer.
class ForeignType final : public xui::IXamlType {
public:
    // Only the name and the constructible flag are set. Every other query answers false, null or
    // nothing, so tests recognise this object by identity alone.
    explicit ForeignType(hstring name, bool constructible) : name_(std::move(name)), constructible_(constructible) {}
    std::shared_ptr<xui::IXamlType> BaseType() const override { return nullptr; }
    std::shared_ptr<xui::IXamlMember> ContentProperty() const override { return nullptr; }
    hstring FullName() const override { return name_; }
    bool IsArray() const override { return false; }
    bool IsCollection() const override { return false; }
    bool IsConstructible() const override { return constructible_; }
    bool IsDictionary() const override { return false; }
    bool IsMarkupExtension() const override { return false; }
    bool IsBindable() const override { return false; }
    std::shared_ptr<xui::IXamlType> ItemType() const override { return nullptr; }
    std::shared_ptr<xui::IXamlType> KeyType() const override { return nullptr; }
    std::shared_ptr<xui::IXamlType> BoxedType() const override { return nullptr; }
    xui::TypeName UnderlyingType() const override { return {name_, xui::TypeKind::Metadata}; }
    // Returns null even when constructible is true; the tests compare this object by identity
    // only.
    std::shared_ptr<xui::Object> ActivateInstance() const override { return nullptr; }
    std::shared_ptr<xui::Object> CreateFromString(const hstring&) const override { return nullptr; }
    std::shared_ptr<xui::IXamlMember> GetMember(const hstring&) const override { return nullptr; }
    void AddToVector(const std::shared_ptr<xui::Object>&, const std::shared_ptr<xui::Object>&) const override {}
    void AddToMap(const std::shared_ptr<xui::Object>&, const std::shared_ptr<xui::Object>&,
                  const std::shared_ptr<xui::Object>&) const override {}
    void RunInitializer() const override {}

private:
    hstring name_;
    bool constructible_;
};

class XamlTypeInfoTest : public ::testing::Test {
protected:
    // Each test gets a fresh recording fallback, zeroed counters, and a provider whose table
    // misses go through MakeRecordingFallback to gFallback.
    void SetUp() override {
        gFallback = std::make_shared<RecordingProvider>();
        gFallbackActivations = 0;
        gFallbackFails = false;
        metadata = std::make_shared<XamlMetaDataProvider>(&MakeRecordingFallback);
    }
    // Drops the global's strong reference so the recording provider does not outlive the test.
    void TearDown() override { gFallback.reset(); }

    // The table provider inside the metadata provider, whose caches and member lookups the tests
    // inspect.
    XamlTypeInfoProvider& provider() { return *metadata->Provider(); }

    std::shared_ptr<XamlMetaDataProvider> metadata;
};

// ---------------------------------------------------------------------------
// The tables

TEST(XamlTypeInfoTables, CountsOrderIndexAndMemberRanges) {
    // The 38 type rows are 37 named types plus a trailing row. The 83 index entries cover name
    // lengths 0 to 82, one past the longest name of 81. There are 46 member rows.
    EXPECT_EQ(std::size(TypeInfos), 38u);
    EXPECT_EQ(std::size(TypeNameLengthIndex), 83u);
    EXPECT_EQ(std::size(MemberInfos), 46u);

    // Ordered by name length; the index counts shorter names; at most six
    // rows share a length.
    std::map<std::size_t, int> perLength;
    // kTypeInfoCount leaves out the trailing row; the loops read row i + 1 as the end of row i.
    for (int i = 0; i < kTypeInfoCount; ++i) {
        std::u16string_view name = TypeInfos[i].typeName;
        if (i > 0) {
            EXPECT_LE(std::u16string_view(TypeInfos[i - 1].typeName).size(), name.size()) << i;
        }
        ++perLength[name.size()];
    }
    // TypeNameLengthIndex[n] counts the rows whose name is shorter than n, so names of length n
    // lie from index[n] up to index[n+1]. For example, index[81] is 36 and index[82] is 37, which
    // leaves row 36 as the only 81-character name.
    for (int length = 0; length < kTypeNameLengthIndexSize; ++length) {
        int shorter = 0;
        for (int i = 0; i < kTypeInfoCount; ++i) shorter += std::u16string_view(TypeInfos[i].typeName).size() < std::size_t(length);
        EXPECT_EQ(TypeNameLengthIndex[length], shorter) << "length " << length;
    }
    EXPECT_EQ(TypeNameLengthIndex[82], 37);
    EXPECT_EQ(std::u16string_view(TypeInfos[36].typeName).size(), 81u);
    // Six rows share length 30, the most any length holds, as the loop after this checks.
    EXPECT_EQ(perLength[30], 6);
    for (const auto& [length, count] : perLength) EXPECT_LE(count, 6) << length;

    // The trailing row has an empty name and firstMemberIndex 46, the member count, so row 36's
    // member run ends at the table's end.
    EXPECT_EQ(std::u16string_view(TypeInfos[37].typeName), u"");
    EXPECT_EQ(TypeInfos[37].firstMemberIndex, 46);
    // firstMemberIndex never decreases, so each row's members are the run from its own index up to
    // the next row's.
    for (int i = 0; i < kTypeInfoCount; ++i) EXPECT_LE(TypeInfos[i].firstMemberIndex, TypeInfos[i + 1].firstMemberIndex) << i;
}

TEST(XamlTypeInfoTables, RowsAsListed) {
    struct Row {
        int index;
        std::u16string_view name;
        xui::TypeKind kind;
        std::uint32_t flags;
        int base;
        bool constructible;
        std::vector<std::u16string_view> members;
    };
    using K = xui::TypeKind;
    // Each row fixes the kind, flags, base row (-1 for none), whether an activator exists, and its
    // own member names in table order. Components name row 30, UserControl, as their base.
    // MainWindow names row 5, Window.
    const std::vector<Row> rows = {
        {0, u"Int32", K::Metadata, 2, -1, false, {}},
        {1, u"Object", K::Metadata, 2, -1, false, {}},
        {2, u"Double", K::Metadata, 2, -1, false, {}},
        {3, u"String", K::Metadata, 2, -1, false, {}},
        {4, u"Boolean", K::Metadata, 2, -1, false, {}},
        {5, u"Microsoft.UI.Xaml.Window", K::Metadata, 2, -1, false, {}},
        {6, u"quor_system_tray.ListItem", K::Custom, 1, 30, true, {}},
        {7, u"quor_system_tray.FKCStatus", K::Custom, 1, 30, true, {u"TextVisible", u"FKCEnable"}},
        {8, u"quor_system_tray.MainWindow", K::Custom, 1, 5, true, {}},
        {9, u"quor_system_tray.IconStatus", K::Custom, 1, 30, true, {}},
        {10, u"quor_system_tray.TextStatus", K::Custom, 1, 30, true, {}},
        {11, u"quor_system_tray.LabelControl", K::Custom, 1, 30, true, {u"Label"}},
        {12, u"quor_system_tray.BatteryStatus", K::Custom, 1, 30, true, {u"Value", u"Label", u"IsCharging"}},
        {13, u"quor_system_tray.ButtonControl", K::Custom, 1, 30, true, {u"Text"}},
        {14, u"quor_system_tray.ControlLayout", K::Custom, 1, 30, true, {}},
        {15, u"quor_system_tray.SliderControl", K::Custom, 1, 30, true, {u"Value", u"Unit", u"Text", u"Step", u"Min", u"Max"}},
        {16, u"quor_system_tray.ToggleControl", K::Custom, 1, 30, true, {u"Value", u"Text"}},
        {17, u"quor_system_tray.ViewPresenter", K::Custom, 1, 30, true, {}},
        {18, u"quor_system_tray.ListItemRender", K::Custom, 1, 30, true, {u"Text"}},
        {19, u"quor_system_tray.ConnectionStatus", K::Custom, 1, 30, true, {u"TextVisible", u"ConnectionType"}},
        {20, u"quor_system_tray.ReportRateStatus", K::Custom, 1, 30, true, {u"TextVisible", u"ReportRate"}},
        {21, u"quor_system_tray.SeparatorControl", K::Custom, 1, 30, true, {}},
        {22, u"quor_system_tray.AudioMixerControl", K::Custom, 1, 30, true, {u"Value", u"Text"}},
        {23, u"quor_system_tray.IconButtonControl", K::Custom, 1, 30, true, {}},
        {24, u"Microsoft.UI.Xaml.DependencyObject", K::Metadata, 2, -1, false, {}},
        {25, u"Microsoft.UI.Xaml.Media.ImageSource", K::Metadata, 2, -1, false, {}},
        {26, u"Microsoft.UI.Xaml.ResourceDictionary", K::Metadata, 2, -1, false, {}},
        {27, u"Microsoft.UI.Xaml.Controls.ImageIcon", K::Metadata, 0, 31, true, {u"Source"}},
        {28, u"quor_system_tray.AnalogConflictStatus", K::Custom, 1, 30, true, {u"HasConflict"}},
        {29, u"quor_system_tray.ColoredButtonControl", K::Custom, 1, 30, true, {u"Text"}},
        {30, u"Microsoft.UI.Xaml.Controls.UserControl", K::Metadata, 2, -1, false, {}},
        {31, u"Microsoft.UI.Xaml.Controls.IconElement", K::Metadata, 2, -1, false, {}},
        {32, u"Microsoft.UI.Xaml.Controls.TreeViewNode", K::Metadata, 8, 24, true,
         {u"IsExpanded", u"HasUnrealizedChildren", u"Content", u"Children", u"Depth", u"HasChildren", u"Parent"}},
        {33, u"quor_system_tray.AudioMatrixMixerControl", K::Custom, 1, 30, true, {u"Value", u"Text", u"Step", u"Mute", u"Min", u"Max"}},
        {34, u"quor_system_tray.AudioBalanceMixerControl", K::Custom, 1, 30, true,
         {u"Value", u"Text", u"Step", u"RightSource", u"Min", u"Max", u"LeftSource"}},
        {35, u"Microsoft.UI.Xaml.Controls.XamlControlsResources", K::Metadata, 0, 26, true, {u"UseCompactResources"}},
        {36, u"Windows.Foundation.Collections.IVector`1<Microsoft.UI.Xaml.Controls.TreeViewNode>", K::Metadata, 4, -1, false, {}},
    };
    // All 37 named rows are listed; the trailing row was checked in the previous test.
    ASSERT_EQ(rows.size(), 37u);
    for (const auto& row : rows) {
        const TypeInfo& info = TypeInfos[row.index];
        SCOPED_TRACE(utf16ToUtf8(row.name));
        EXPECT_EQ(std::u16string_view(info.typeName), row.name);
        EXPECT_EQ(std::u16string_view(info.contentPropertyName), u"");
        EXPECT_EQ(info.kindOfType, row.kind);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.baseTypeIndex, row.base);
        // An activator exists exactly where a row is marked constructible. Only row 36 has a
        // collection adder, and only row 35 a dictionary adder.
        EXPECT_EQ(info.activator != nullptr, row.constructible);
        EXPECT_EQ(info.collectionAdd != nullptr, row.index == 36);
        EXPECT_EQ(info.dictionaryAdd != nullptr, row.index == 35);
        EXPECT_EQ(info.fromStringConverter, nullptr);
        EXPECT_EQ(info.firstEnumValueIndex, 0);
        EXPECT_EQ(info.createFromStringIndex, -1);
        EXPECT_EQ(info.boxedTypeIndex, -1);
        std::vector<std::u16string_view> members;
        // A row's member run ends where the next row's begins; for row 36 that is the trailing
        // row's 46.
        for (int m = info.firstMemberIndex; m < TypeInfos[row.index + 1].firstMemberIndex; ++m) {
            members.push_back(MemberInfos[m].shortName);
        }
        EXPECT_EQ(members, row.members);
    }
}

TEST(XamlTypeInfoTables, MemberRowsAsListed) {
    // The rows whose flags are not "read-write dependency property".
    const std::set<int> plain = {7, 10, 11, 12, 13, 20, 26, 28, 31, 32, 34, 35, 36, 37, 38, 40, 42, 43};
    // Members 28 to 31 are TreeViewNode's Children, Depth, HasChildren and Parent, the only
    // read-only rows.
    const std::set<int> readOnly = {28, 29, 30, 31};
    const std::map<int, std::u16string_view> types = {
        {0, u"Boolean"}, {1, u"Boolean"}, {2, u"String"}, {3, u"Double"}, {4, u"String"}, {5, u"Boolean"},
        {6, u"String"}, {7, u"Double"}, {8, u"String"}, {9, u"String"}, {10, u"Double"}, {11, u"Double"},
        {12, u"Double"}, {13, u"Boolean"}, {14, u"String"}, {15, u"String"}, {16, u"Boolean"}, {17, u"Int32"},
        {18, u"Boolean"}, {19, u"Int32"}, {20, u"Double"}, {21, u"String"}, {22, u"Microsoft.UI.Xaml.Media.ImageSource"},
        {23, u"Boolean"}, {24, u"String"}, {25, u"Boolean"}, {26, u"Boolean"}, {27, u"Object"},
        {28, u"Windows.Foundation.Collections.IVector`1<Microsoft.UI.Xaml.Controls.TreeViewNode>"}, {29, u"Int32"},
        {30, u"Boolean"}, {31, u"Microsoft.UI.Xaml.Controls.TreeViewNode"}, {32, u"Double"}, {33, u"String"},
        {34, u"Double"}, {35, u"Boolean"}, {36, u"Double"}, {37, u"Double"}, {38, u"Double"}, {39, u"String"},
        {40, u"Double"}, {41, u"String"}, {42, u"Double"}, {43, u"Double"}, {44, u"String"}, {45, u"Boolean"},
    };
    for (int m = 0; m < kMemberInfoCount; ++m) {
        const MemberInfo& info = MemberInfos[m];
        SCOPED_TRACE(m);
        // typeIndex points back into TypeInfos. For example, member 8, SliderControl's Unit,
        // points at the String row.
        EXPECT_EQ(std::u16string_view(TypeInfos[info.typeIndex].typeName), types.at(m));
        EXPECT_EQ(info.isReadOnly, readOnly.count(m) == 1);
        EXPECT_EQ(info.isDependencyProperty, plain.count(m) == 0);
        EXPECT_NE(info.getter, nullptr);
        // A setter exists exactly where the member is writable.
        EXPECT_EQ(info.setter == nullptr, info.isReadOnly);
        EXPECT_EQ(info.targetTypeIndex, -1);
        EXPECT_FALSE(info.isAttachable);
    }
}

TEST(XamlTypeInfoTables, RowLookups) {
    EXPECT_EQ(FindTypeRow(u"quor_system_tray.SliderControl"), &TypeInfos[15]);
    EXPECT_EQ(FindTypeRow(u"Windows.Foundation.Collections.IVector`1<Microsoft.UI.Xaml.Controls.TreeViewNode>"), &TypeInfos[36]);
    // Matching is case-sensitive.
    EXPECT_EQ(FindTypeRow(u"quor_system_tray.slidercontrol"), nullptr);
    EXPECT_EQ(FindTypeRow(u""), nullptr);
    // Length 82 is past the longest name. Length 500, far beyond the 83-entry index, must still
    // give null.
    EXPECT_EQ(FindTypeRow(hstring(82, u'a')), nullptr);
    EXPECT_EQ(FindTypeRow(hstring(500, u'a')), nullptr);

    // Member lookups take the type's full name, a dot, then the short name. Unit is member 8, and
    // BatteryStatus's Label is member 4.
    EXPECT_EQ(FindMemberRow(u"quor_system_tray.SliderControl.Unit"), &MemberInfos[8]);
    EXPECT_EQ(FindMemberRow(u"quor_system_tray.BatteryStatus.Label"), &MemberInfos[4]);
    EXPECT_EQ(FindMemberRow(u"quor_system_tray.SliderControl.Label"), nullptr);  // only the type's own rows
    // A name with no dot, or with an unknown type part, finds nothing.
    EXPECT_EQ(FindMemberRow(u"NoDotAtAll"), nullptr);
    EXPECT_EQ(FindMemberRow(u"quor_system_tray.Nothing.Value"), nullptr);
}

// ---------------------------------------------------------------------------
// Type objects

TEST_F(XamlTypeInfoTest, OwnComponentTypeObject) {
    auto type = metadata->GetXamlType(u"quor_system_tray.SliderControl");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->FullName(), u"quor_system_tray.SliderControl");
    auto base = type->BaseType();
    ASSERT_TRUE(base);
    EXPECT_EQ(base->FullName(), u"Microsoft.UI.Xaml.Controls.UserControl");
    // The base of a table component carries only its name: its kind reads Primitive although row
    // 30 says Metadata, and other queries throw E_NOTIMPL.
    EXPECT_EQ(base->UnderlyingType().Kind, xui::TypeKind::Primitive);
    EXPECT_EQ(CodeOf([&] { base->IsConstructible(); }), xui::E_NOTIMPL);
    EXPECT_TRUE(type->IsConstructible());
    EXPECT_FALSE(type->IsCollection());
    EXPECT_FALSE(type->IsDictionary());
    EXPECT_FALSE(type->IsArray());
    EXPECT_FALSE(type->IsBindable());
    EXPECT_FALSE(type->IsMarkupExtension());
    // A component type reports its own name with Custom kind, taken from its row.
    EXPECT_EQ(type->UnderlyingType(), (xui::TypeName{u"quor_system_tray.SliderControl", xui::TypeKind::Custom}));
    EXPECT_FALSE(type->ContentProperty());
    EXPECT_FALSE(type->ItemType());
    EXPECT_FALSE(type->KeyType());
    EXPECT_FALSE(type->BoxedType());
    // The table's type objects implement IXamlUserType, which adds the local-type and stub flags.
    auto own = std::dynamic_pointer_cast<IXamlUserType>(type);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->IsLocalType());
    EXPECT_FALSE(own->IsReturnTypeStub());
    // RunInitializer succeeds for a component. String creation and both adders throw E_NOTIMPL,
    // matching a row with no converter and no adders.
    EXPECT_NO_THROW(type->RunInitializer());
    EXPECT_EQ(CodeOf([&] { type->CreateFromString(u"x"); }), xui::E_NOTIMPL);
    EXPECT_EQ(CodeOf([&] { type->AddToVector(nullptr, nullptr); }), xui::E_NOTIMPL);
    EXPECT_EQ(CodeOf([&] { type->AddToMap(nullptr, nullptr, nullptr); }), xui::E_NOTIMPL);

    // MainWindow's base is Window, row 5. ImageIcon, a constructible Metadata row, keeps Metadata
    // kind, unlike the name-only base objects.
    EXPECT_EQ(metadata->GetXamlType(u"quor_system_tray.MainWindow")->UnderlyingType().Kind, xui::TypeKind::Custom);
    EXPECT_EQ(metadata->GetXamlType(u"quor_system_tray.MainWindow")->BaseType()->FullName(), u"Microsoft.UI.Xaml.Window");
    EXPECT_EQ(metadata->GetXamlType(u"Microsoft.UI.Xaml.Controls.ImageIcon")->UnderlyingType().Kind, xui::TypeKind::Metadata);
    EXPECT_TRUE(metadata->GetXamlType(u"Microsoft.UI.Xaml.Controls.TreeViewNode")->IsBindable());
    EXPECT_TRUE(metadata->GetXmlnsDefinitions().empty());
}

TEST_F(XamlTypeInfoTest, NameOnlyTypeObjects) {
    // These three rows yield objects that carry only their name, reported with Primitive kind, and
    // none is an IXamlUserType.
    for (std::u16string_view name : {u"Int32", u"Microsoft.UI.Xaml.Window", u"Microsoft.UI.Xaml.Controls.UserControl"}) {
        SCOPED_TRACE(utf16ToUtf8(name));
        auto type = metadata->GetXamlType(hstring(name));
        ASSERT_TRUE(type);
        EXPECT_FALSE(std::dynamic_pointer_cast<IXamlUserType>(type));
        EXPECT_EQ(type->FullName(), name);
        EXPECT_EQ(type->UnderlyingType(), (xui::TypeName{hstring(name), xui::TypeKind::Primitive}));
        // Every other query throws E_NOTIMPL, BaseType included. A walk up a base chain therefore
        // ends here with an error, not with null.
        for (auto call : std::vector<std::function<void()>>{
                 [&] { type->BaseType(); }, [&] { type->IsConstructible(); }, [&] { type->ActivateInstance(); },
                 [&] { type->GetMember(u"Value"); }, [&] { type->ContentProperty(); }, [&] { type->IsCollection(); },
                 [&] { type->CreateFromString(u"1"); }, [&] { type->RunInitializer(); },
                 [&] { type->AddToVector(nullptr, nullptr); }}) {
            EXPECT_EQ(CodeOf(call), xui::E_NOTIMPL);
        }
    }
    EXPECT_TRUE(gFallback->byName.empty());  // table rows never ask the fallback
}

TEST_F(XamlTypeInfoTest, TypeCacheIsWeak) {
    auto first = metadata->GetXamlType(u"quor_system_tray.ToggleControl");
    auto second = metadata->GetXamlType(u"quor_system_tray.ToggleControl");
    // While a caller holds it, the cache hands out the same object.
    EXPECT_EQ(first, second);
    first.reset();
    second.reset();
    // Once no holder is left, a new object is built from the row under the same name.
    auto third = metadata->GetXamlType(u"quor_system_tray.ToggleControl");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->FullName(), u"quor_system_tray.ToggleControl");
    // A new object (possibly at the same address): the old one died.
    std::weak_ptr<xui::IXamlType> weak = third;
    third.reset();
    // The provider keeps no strong reference of its own to a type object.
    EXPECT_TRUE(weak.expired());
}

TEST_F(XamlTypeInfoTest, EmptyUnknownAndCaseVariantNames) {
    // An empty name is turned away before any cache entry or fallback activation happens.
    EXPECT_FALSE(metadata->GetXamlType(u""));
    EXPECT_EQ(provider().TypeCacheSize(), 0u);
    EXPECT_EQ(provider().MemberCacheSize(), 0u);
    EXPECT_EQ(gFallbackActivations, 0);

    // Length 82 has no entry in the length index, so the table misses this name and the fallback
    // is asked.
    const hstring tooLong(82, u'q');
    for (const hstring& name : {hstring(u"quor_system_tray.slidercontrol"), tooLong, hstring(u"Nothing.Such")}) {
        SCOPED_TRACE(utf16ToUtf8(name));
        gFallback->byName.clear();
        EXPECT_FALSE(metadata->GetXamlType(name));
        EXPECT_FALSE(metadata->GetXamlType(name));
        // Nothing is cached for a null answer: the fallback is asked every time.
        EXPECT_EQ(gFallback->byName, (std::vector<hstring>{name, name}));
    }
    EXPECT_EQ(provider().TypeCacheSize(), 0u);
    EXPECT_EQ(gFallbackActivations, 1);  // the list is filled once

    // What the fallback answers is the result, and is cached under its name.
    auto foreign = std::make_shared<ForeignType>(tooLong, true);
    gFallback->answers[tooLong] = foreign;
    EXPECT_EQ(metadata->GetXamlType(tooLong), foreign);
    gFallback->byName.clear();
    EXPECT_EQ(metadata->GetXamlType(tooLong), foreign);
    // The log stays empty, so the second lookup was served from the cache.
    EXPECT_TRUE(gFallback->byName.empty());
}

TEST_F(XamlTypeInfoTest, FallbackThatCannotBeActivated) {
    gFallbackFails = true;
    // The maker's class-not-available error leaves GetXamlType unchanged, and does so on each try.
    EXPECT_EQ(CodeOf([&] { metadata->GetXamlType(u"Unknown.Type"); }), xui::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CodeOf([&] { metadata->GetXamlType(u"Unknown.Type"); }), xui::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(gFallbackActivations, 2);  // the list stayed empty, so it was tried again
    // Table rows need no fallback.
    EXPECT_TRUE(metadata->GetXamlType(u"quor_system_tray.ListItem"));
    gFallbackFails = false;
    // Once the maker succeeds, the fallback answers null for the unknown name.
    EXPECT_FALSE(metadata->GetXamlType(u"Unknown.Type"));
    EXPECT_EQ(gFallbackActivations, 3);
    // The failed attempts added nothing, so only the third activation put a provider in the list.
    EXPECT_EQ(provider().FallbackProviders().size(), 1u);
}

TEST_F(XamlTypeInfoTest, LookupByTypeNameAsksTheFallbackWithTheTypeNameAndCachesNothingFromIt) {
    const hstring name = u"Controls.Only.ByTypeName";
    // A lookup by TypeName reaches the fallback's TypeName overload, not the string one.
    auto type = metadata->GetXamlType(xui::TypeName{name, xui::TypeKind::Metadata});
    EXPECT_FALSE(type);
    EXPECT_EQ(gFallback->byTypeName, (std::vector<hstring>{name}));

    // Table rows are matched by name alone: a Primitive kind still finds the Custom slider row.
    auto slider = metadata->GetXamlType(xui::TypeName{u"quor_system_tray.SliderControl", xui::TypeKind::Primitive});
    ASSERT_TRUE(slider);  // the kind is not consulted
    EXPECT_EQ(slider->FullName(), u"quor_system_tray.SliderControl");
}

TEST_F(XamlTypeInfoTest, VectorStubYieldsToAConstructibleFallbackType) {
    const hstring vectorName = u"Windows.Foundation.Collections.IVector`1<Microsoft.UI.Xaml.Controls.TreeViewNode>";
    {
        auto stub = metadata->GetXamlType(vectorName);
        ASSERT_TRUE(stub);
        // The vector row has no activator, so its object is a return-type stub: a collection that
        // cannot be constructed.
        EXPECT_TRUE(std::dynamic_pointer_cast<IXamlUserType>(stub)->IsReturnTypeStub());
        EXPECT_TRUE(stub->IsCollection());
        EXPECT_FALSE(stub->IsConstructible());
        EXPECT_EQ(CodeOf([&] { stub->ActivateInstance(); }), xui::E_NOTIMPL);
        EXPECT_EQ(gFallback->byName, (std::vector<hstring>{vectorName}));  // asked, answered nothing

        // Its adder appends a node to a node's children.
        auto node = std::make_shared<xui::TreeViewNode>();
        auto child = std::make_shared<xui::TreeViewNode>();
        // Appending through the stub adds the child to the node's Children, and the child's Parent
        // then reads the node.
        stub->AddToVector(node->Children(), child);
        EXPECT_EQ(node->Children()->Size(), 1u);
        EXPECT_EQ(child->Parent(), node);
        // A value that is not a TreeViewNode is refused with E_NOINTERFACE.
        EXPECT_EQ(CodeOf([&] { stub->AddToVector(node->Children(), std::make_shared<xui::ResourceDictionary>()); }),
                  xui::E_NOINTERFACE);

        // Children of a tree node: read-only, no dependency property, of the stub's type.
        auto children = metadata->GetXamlType(u"Microsoft.UI.Xaml.Controls.TreeViewNode")->GetMember(u"Children");
        ASSERT_TRUE(children);
        EXPECT_TRUE(children->IsReadOnly());
        EXPECT_FALSE(children->IsDependencyProperty());
        // While the stub is held in this scope, Children's type is that same stub object.
        EXPECT_EQ(children->Type(), stub);
        EXPECT_EQ(children->GetValue(node), node->Children());
        // Read-only, matching member row 28's null setter, so SetValue throws E_NOTIMPL.
        EXPECT_EQ(CodeOf([&] { children->SetValue(node, nullptr); }), xui::E_NOTIMPL);
    }
    // A fresh provider whose fallback offers a constructible type of that name.
    auto offered = std::make_shared<ForeignType>(vectorName, true);
    gFallback->answers[vectorName] = offered;
    auto other = std::make_shared<XamlMetaDataProvider>(&MakeRecordingFallback);
    // A new provider has its own caches. It asks the fallback for the vector name, and the
    // constructible type now offered replaces the stub.
    EXPECT_EQ(other->GetXamlType(vectorName), offered);
    auto children = other->GetXamlType(u"Microsoft.UI.Xaml.Controls.TreeViewNode")->GetMember(u"Children");
    // The member's type follows the lookup: Children now reports the offered type.
    EXPECT_EQ(children->Type(), offered);
}

// ---------------------------------------------------------------------------
// Members

TEST_F(XamlTypeInfoTest, MembersOfTheSliderType) {
    auto slider = metadata->GetXamlType(u"quor_system_tray.SliderControl");
    auto value = slider->GetMember(u"Value");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->Name(), u"Value");
    EXPECT_FALSE(value->IsReadOnly());
    // Value is member 7, a plain row, so it is not a dependency property. Unit, member 8, is one.
    EXPECT_FALSE(value->IsDependencyProperty());
    EXPECT_FALSE(value->IsAttachable());
    EXPECT_FALSE(value->TargetType());
    ASSERT_TRUE(value->Type());
    // The type comes from the member's row, here the name-only Double, which answers E_NOTIMPL
    // beyond its name.
    EXPECT_EQ(value->Type()->FullName(), u"Double");
    EXPECT_EQ(CodeOf([&] { value->Type()->IsConstructible(); }), xui::E_NOTIMPL);

    auto unit = slider->GetMember(u"Unit");
    ASSERT_TRUE(unit);
    EXPECT_TRUE(unit->IsDependencyProperty());
    // SliderControl has no Label row, and member names are case-sensitive.
    EXPECT_FALSE(slider->GetMember(u"Label"));
    EXPECT_FALSE(slider->GetMember(u"value"));

    // The member cache is strong: the same object for the provider's life.
    EXPECT_EQ(slider->GetMember(u"Value"), value);
    std::weak_ptr<xui::IXamlMember> weak = unit;
    unit.reset();
    slider.reset();
    // With every outside reference dropped the member is still alive, because the cache holds it.
    EXPECT_FALSE(weak.expired());
    // The long name is the type name, a dot, then the short name.
    EXPECT_EQ(provider().FindMemberByLongName(u"quor_system_tray.SliderControl.Unit"), weak.lock());
    // Empty, dotless and unknown-type names give null.
    EXPECT_FALSE(provider().FindMemberByLongName(u""));
    EXPECT_FALSE(provider().FindMemberByLongName(u"NoDot"));
    EXPECT_FALSE(provider().FindMemberByLongName(u"Not.A.Row.Value"));
    // Only Value and Unit are cached; the misses for Label, value and the three long names left no
    // entry.
    EXPECT_EQ(provider().MemberCacheSize(), 2u);
}

// Member objects hold their provider and the member cache holds them: the
// provider still goes with its last holder.
TEST_F(XamlTypeInfoTest, TheProviderGoesWithItsLastHolder) {
    std::weak_ptr<XamlTypeInfoProvider> weak = metadata->Provider();
    auto member = metadata->GetXamlType(u"quor_system_tray.SliderControl")->GetMember(u"Unit");
    ASSERT_TRUE(member);
    // Drops the metadata provider; the table provider survives only through the member held below.
    metadata.reset();
    EXPECT_FALSE(weak.expired());  // the member a caller holds keeps it
    // The member still resolves its type through the provider it holds.
    EXPECT_EQ(member->Type()->FullName(), u"String");
    member.reset();
    // Releasing the member ends the provider, even though the provider's cache held that member.
    EXPECT_TRUE(weak.expired());
}

TEST_F(XamlTypeInfoTest, AccessorsOfPlatformClassesAndWrongInstances) {
    auto iconType = metadata->GetXamlType(u"Microsoft.UI.Xaml.Controls.ImageIcon");
    // ImageIcon's row has an activator, so the type object makes a real ImageIcon.
    auto icon = iconType->ActivateInstance();
    ASSERT_TRUE(std::dynamic_pointer_cast<xui::ImageIcon>(icon));
    auto source = iconType->GetMember(u"Source");
    auto image = std::make_shared<xui::BitmapImage>(std::make_shared<xui::Uri>(u"ms-appx:///status_info.png"));
    // Source's setter and getter act on the icon's own property.
    source->SetValue(icon, image);
    EXPECT_EQ(source->GetValue(icon), image);
    EXPECT_EQ(source->Type()->FullName(), u"Microsoft.UI.Xaml.Media.ImageSource");

    // The wrong instance or value: no-interface, and the member stays usable.
    auto node = std::make_shared<xui::TreeViewNode>();
    // A TreeViewNode is not an ImageIcon and a boxed double is not an image source. Both throw
    // E_NOINTERFACE, and the earlier value stays set.
    EXPECT_EQ(CodeOf([&] { source->GetValue(node); }), xui::E_NOINTERFACE);
    EXPECT_EQ(CodeOf([&] { source->SetValue(icon, xui::box_value(3.0)); }), xui::E_NOINTERFACE);
    EXPECT_EQ(source->GetValue(icon), image);

    auto nodeType = metadata->GetXamlType(u"Microsoft.UI.Xaml.Controls.TreeViewNode");
    auto expanded = nodeType->GetMember(u"IsExpanded");
    expanded->SetValue(node, xui::box_value(true));
    EXPECT_TRUE(xui::unbox_value<bool>(expanded->GetValue(node)));
    // A boxed string is refused for the Boolean IsExpanded.
    EXPECT_EQ(CodeOf([&] { expanded->SetValue(node, xui::box_value(u"yes")); }), xui::E_NOINTERFACE);
    // A fresh node reads Depth -1, no children and no parent through the read-only members.
    EXPECT_EQ(xui::unbox_value<std::int32_t>(nodeType->GetMember(u"Depth")->GetValue(node)), -1);
    EXPECT_FALSE(xui::unbox_value<bool>(nodeType->GetMember(u"HasChildren")->GetValue(node)));
    EXPECT_EQ(nodeType->GetMember(u"Parent")->GetValue(node), nullptr);

    // A component's accessor given another class's instance.
    auto text = metadata->GetXamlType(u"quor_system_tray.ButtonControl")->GetMember(u"Text");
    EXPECT_EQ(CodeOf([&] { text->GetValue(node); }), xui::E_NOINTERFACE);
    EXPECT_EQ(CodeOf([&] { text->SetValue(icon, xui::box_value(u"x")); }), xui::E_NOINTERFACE);
}

// Every member row of every component built into the program: the getter
// gives a value of the member's type, the setter takes it back, and another
// class's instance is refused.
TEST_F(XamlTypeInfoTest, AccessorsOfEveryBuiltComponent) {
    // The main window is made too: its agent link and launches stay in here.
    e2e::Scratch scratch;
    xui::headless::HeadlessSession session;
    const std::string previous = xui::AppFolder();
    // Points markup loading at the program's application folder, so each activated component loads
    // its own markup. The old folder is put back after the loop.
    xui::SetAppFolder(QUOR_TRAY_APP_DIR);
    int checked = 0;
    for (int row = 0; row < kTypeInfoCount; ++row) {
        const TypeInfo& info = TypeInfos[row];
        // Only rows flagged as local types that also have a built-in component class are
        // activated.
        if ((info.flags & TypeInfoFlag_IsLocalType) == 0 || !FindComponentClass(info.typeName)) continue;
        SCOPED_TRACE(utf16ToUtf8(info.typeName));
        auto type = metadata->GetXamlType(hstring(info.typeName));
        auto instance = type->ActivateInstance();
        ASSERT_TRUE(instance);
        for (int m = info.firstMemberIndex; m < TypeInfos[row + 1].firstMemberIndex; ++m) {
            SCOPED_TRACE(utf16ToUtf8(MemberInfos[m].shortName));
            auto member = type->GetMember(MemberInfos[m].shortName);
            ASSERT_TRUE(member);
            auto value = member->GetValue(instance);
            ASSERT_TRUE(value);
            // The boxed value's runtime class name must equal the member's type row name, for
            // example Double for SliderControl's Value.
            EXPECT_EQ(utf16ToUtf8(value->GetRuntimeClassName()), utf16ToUtf8(TypeInfos[MemberInfos[m].typeIndex].typeName));
            // The read-only rows all belong to TreeViewNode, so every member reached here has a
            // setter, and writing back the value just read must succeed.
            EXPECT_EQ(CodeOf([&] { member->SetValue(instance, value); }), xui::S_OK_CODE);
            EXPECT_EQ(CodeOf([&] { member->GetValue(std::make_shared<xui::TreeViewNode>()); }), xui::E_NOINTERFACE);
            EXPECT_EQ(CodeOf([&] { member->SetValue(instance, std::make_shared<xui::TreeViewNode>()); }), xui::E_NOINTERFACE);
            ++checked;
        }
        // Closes the main window so it does not outlive its iteration.
        if (auto window = std::dynamic_pointer_cast<xui::Window>(instance)) window->Close();
    }
    xui::SetAppFolder(previous);
    // The number of members checked goes into the test's recorded properties.
    RecordProperty("members_checked", checked);
}

TEST_F(XamlTypeInfoTest, DictionaryAdderOfTheControlsResources) {
    auto type = metadata->GetXamlType(u"Microsoft.UI.Xaml.Controls.XamlControlsResources");
    ASSERT_TRUE(type);
    EXPECT_TRUE(type->IsDictionary());
    EXPECT_FALSE(type->IsCollection());
    EXPECT_EQ(type->BaseType()->FullName(), u"Microsoft.UI.Xaml.ResourceDictionary");
    auto resources = type->ActivateInstance();
    // AddToMap goes through row 35's dictionary adder, inserting a boxed key and value.
    type->AddToMap(resources, xui::box_value(u"Key"), xui::box_value(1.5));
    auto dictionary = std::dynamic_pointer_cast<xui::XamlControlsResources>(resources);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(xui::unbox_value<double>(dictionary->Lookup(xui::box_value(u"Key"))), 1.5);
    // A target that is not a XamlControlsResources is refused before anything is inserted.
    EXPECT_EQ(CodeOf([&] { type->AddToMap(std::make_shared<xui::TreeViewNode>(), xui::box_value(u"K"), nullptr); }),
              xui::E_NOINTERFACE);
    // UseCompactResources, member 45, is a plain writable property that sets the dictionary's
    // flag.
    auto compact = type->GetMember(u"UseCompactResources");
    compact->SetValue(resources, xui::box_value(true));
    EXPECT_TRUE(dictionary->UseCompactResources());
}

TEST_F(XamlTypeInfoTest, LayerTypesComeFromTheControlsProviderByDefault) {
    // Built without a fallback maker, so names outside the table go to the provider's default
    // fallback.
    auto defaultProvider = std::make_shared<XamlMetaDataProvider>();
    auto stack = defaultProvider->GetXamlType(u"Microsoft.UI.Xaml.Controls.StackPanel");
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->IsConstructible());
    // StackPanel is not a table row, so this object comes from the fallback: it is constructible
    // and is not an IXamlUserType.
    EXPECT_FALSE(std::dynamic_pointer_cast<IXamlUserType>(stack));
    EXPECT_EQ(defaultProvider->GetXamlType(u"Microsoft.UI.Xaml.Controls.StackPanel"), stack);  // cached while held
}

// ---------------------------------------------------------------------------
// Activation by name

struct NullFactory final : IActivationFactory {
    // Returns null. A non-null object of this type is put in the slot first, so the test can see a
    // failed lookup clear it.
    std::shared_ptr<xui::Object> ActivateInstance() override { return nullptr; }
};

// One name asked of the activation function: what the lookup answers, and
// where the class it names can be made only on the UI thread, what its
// activation answers on another thread.
struct ActivationCase {
    std::u16string_view name;
    // Expected result of GetActivationFactory; S_OK_CODE means the name is served.
    xui::hresult lookup = xui::S_OK_CODE;
    xui::hresult offUiThread = xui::S_OK_CODE;  // S_OK_CODE: not tried there
};

// The served names are in ordinal character order, and kActivatableClassNames must match them
// entry for entry, XamlMetaDataProvider included.
const ActivationCase kActivationCases[] = {
    // The 23 names served, in the order they are tried.
    {u"quor_system_tray.AnalogConflictStatus"},
    {u"quor_system_tray.AudioBalanceMixerControl"},
    {u"quor_system_tray.AudioMatrixMixerControl"},
    {u"quor_system_tray.AudioMixerControl"},
    {u"quor_system_tray.BatteryStatus"},
    {u"quor_system_tray.ButtonControl"},
    {u"quor_system_tray.ColoredButtonControl"},
    {u"quor_system_tray.ConnectionStatus"},
    {u"quor_system_tray.ControlLayout"},
    {u"quor_system_tray.FKCStatus"},
    {u"quor_system_tray.IconButtonControl"},
    {u"quor_system_tray.IconStatus"},
    {u"quor_system_tray.LabelControl"},
    {u"quor_system_tray.ListItem"},
    {u"quor_system_tray.ListItemRender"},
    // A window is made on the UI thread only.
    {u"quor_system_tray.MainWindow", xui::S_OK_CODE, xui::E_ILLEGAL_METHOD_CALL},
    {u"quor_system_tray.ReportRateStatus"},
    {u"quor_system_tray.SeparatorControl"},
    {u"quor_system_tray.SliderControl"},
    {u"quor_system_tray.TextStatus"},
    {u"quor_system_tray.ToggleControl"},
    {u"quor_system_tray.ViewPresenter"},
    {u"quor_system_tray.XamlMetaDataProvider"},
    // Names that are not served: letter case counts, and so does every
    // character.
    {u"quor_system_tray.mainwindow", xui::CLASS_E_CLASSNOTAVAILABLE},
    {u"QUOR_SYSTEM_TRAY.MainWindow", xui::CLASS_E_CLASSNOTAVAILABLE},
    {u"quor_system_tray.MainWindow ", xui::CLASS_E_CLASSNOTAVAILABLE},
    {u"quor_system_tray.", xui::CLASS_E_CLASSNOTAVAILABLE},
    {u"", xui::CLASS_E_CLASSNOTAVAILABLE},
    {u"quor_system_tray.App", xui::CLASS_E_CLASSNOTAVAILABLE},
    {u"Microsoft.UI.Xaml.Controls.StackPanel", xui::CLASS_E_CLASSNOTAVAILABLE},
};

// Every name's factory makes a new object of the class it names, each time
// it is asked: a component with its markup loaded, a hidden main window on
// its default view, a metadata provider with a provider of its own.
TEST(Activation, EveryServedNameMakesItsClassAndNoOtherNameIsServed) {
    testing::World world;  // the UI thread's backend, scratch pipes and folders
    std::vector<std::u16string_view> served;
    for (const ActivationCase& c : kActivationCases) {
        if (c.lookup == xui::S_OK_CODE) served.push_back(c.name);
    }
    // The served names, in this table's order, must equal kActivatableClassNames exactly, so a
    // name added to one list but not the other fails here.
    EXPECT_EQ(served, std::vector<std::u16string_view>(kActivatableClassNames.begin(), kActivatableClassNames.end()));

    for (const ActivationCase& c : kActivationCases) {
        SCOPED_TRACE(utf16ToUtf8(c.name));
        // Starts non-null so a failed lookup can be seen emptying it.
        std::shared_ptr<IActivationFactory> factory = std::make_shared<NullFactory>();
        ASSERT_EQ(GetActivationFactory(c.name, factory), c.lookup);
        if (c.lookup != xui::S_OK_CODE) {
            EXPECT_FALSE(factory);
            continue;
        }
        ASSERT_TRUE(factory);

        std::shared_ptr<xui::Object> first;
        std::shared_ptr<xui::Object> second;
        // Two activations in a row must both succeed and must give distinct objects.
        ASSERT_EQ(CodeOf([&] {
                      first = factory->ActivateInstance();
                      second = factory->ActivateInstance();
                  }),
                  xui::S_OK_CODE);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second);
        // The object reports the exact name it was made from. Both sides are compared as UTF-8 so
        // a mismatch prints readably.
        EXPECT_EQ(utf16ToUtf8(first->GetRuntimeClassName()), utf16ToUtf8(c.name));
        // Where the name has a component class entry, that entry's isInstance must accept the
        // object.
        if (const XamlComponentClass* info = FindComponentClass(c.name)) {
            EXPECT_TRUE(info->isInstance(*first));
        }
        if (auto control = std::dynamic_pointer_cast<xui::UserControl>(first)) {
            EXPECT_TRUE(control->Content()) << "the markup was not loaded";
        }
        // A main window must come out with its markup loaded, not shown, with an invisible surface
        // and on the default view.
        if (auto window = std::dynamic_pointer_cast<MainWindow>(first)) {
            ASSERT_TRUE(window->contentGrid()) << "the markup was not loaded";
            EXPECT_FALSE(window->isShown());
            EXPECT_FALSE(world.session->surfaceOf(*window)->isVisible());
            EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
        }
        if (auto provider = std::dynamic_pointer_cast<XamlMetaDataProvider>(first)) {
            auto other = std::dynamic_pointer_cast<XamlMetaDataProvider>(second);
            ASSERT_TRUE(other);
            // The two provider activations hold different table providers.
            EXPECT_NE(provider->Provider(), other->Provider());
        }

        // Only MainWindow lists a code here. Activating it on a new thread must throw that code
        // and make nothing, and the join comes before the checks read code and made.
        if (c.offUiThread != xui::S_OK_CODE) {
            std::shared_ptr<xui::Object> made;
            xui::hresult code = xui::S_OK_CODE;
            std::thread([&] { code = CodeOf([&] { made = factory->ActivateInstance(); }); }).join();
            EXPECT_EQ(code, c.offUiThread);
            EXPECT_FALSE(made);
        }
        // Windows made in this case are closed before the next name is tried.
        for (const auto& object : {first, second}) {
            if (auto window = std::dynamic_pointer_cast<xui::Window>(object)) window->Close();
        }
    }
}

}  // namespace
}  // namespace quor::system_tray
