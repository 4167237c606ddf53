// The program's type table and member table, and the functions behind their
// rows: activators, the two adders and the property accessors.

#include <array>
#include <mutex>

#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/xaml_component.h"
#include "quor/system_tray/xaml_type_info.h"
#include "xui/image.h"
#include "xui/media.h"
#include "xui/metadata.h"

namespace quor::system_tray {

namespace {

using xui::Object;
using ObjectPtr = std::shared_ptr<xui::Object>;

// Rows the functions below refer to.
constexpr std::int32_t kRowInt32 = 0;
// Each constant must equal the position of the row of that name in TypeInfos below. If a row moves
// without its constant changing, base types, member types and CheckValue will point at the wrong
// row.
constexpr std::int32_t kRowObject = 1;
constexpr std::int32_t kRowDouble = 2;
constexpr std::int32_t kRowString = 3;
constexpr std::int32_t kRowBoolean = 4;
constexpr std::int32_t kRowWindow = 5;
constexpr std::int32_t kRowDependencyObject = 24;
constexpr std::int32_t kRowImageSource = 25;
constexpr std::int32_t kRowResourceDictionary = 26;
// Every quor_system_tray component row except MainWindow, which derives from Window, uses this row
// as its base.
constexpr std::int32_t kRowUserControl = 30;
constexpr std::int32_t kRowIconElement = 31;
constexpr std::int32_t kRowTreeViewNode = 32;
// The type of TreeViewNode's Children member; its row carries the collection adder and is flagged
// as a return-type stub.
constexpr std::int32_t kRowTreeViewNodeVector = 36;

// The row whose member range holds member row `m`.
const TypeInfo& OwnerOf(std::int32_t m) {
    // A linear scan over the rows' member ranges, using the terminator row for the last range's
    // end. For m = 0, row 6 has the empty range [0, 0) and is skipped, and row 7 (FKCStatus, [0,
    // 2)) owns it. For m = 10, the owner is row 15, SliderControl, whose range is [7, 13). An
    // index outside every range throws out-of-bounds.
    for (std::int32_t i = 0; i < kTypeInfoCount; ++i) {
        if (m >= TypeInfos[i].firstMemberIndex && m < TypeInfos[i + 1].firstMemberIndex) return TypeInfos[i];
    }
    throw xui::hresult_out_of_bounds();
}

// A null instance also fails the cast, so both a null and a wrong class throw no-interface.
template <class T>
T& View(const ObjectPtr& instance) {
    auto* cast = dynamic_cast<T*>(instance.get());
    if (cast == nullptr) throw xui::hresult_no_interface();
    return *cast;
}

// ---------------------------------------------------------------------------
// Activators

// The program's own components (and the main window): built by their Parts'
// classes, found in ComponentClasses().
template <std::int32_t Row>
ObjectPtr ActivateLocal() {
    // Row is the row's own index. The row's type name has to match a runtime class name in
    // ComponentClasses(), otherwise ActivateComponent throws class-not-available.
    return ActivateComponent(TypeInfos[Row].typeName);
}

// The platform classes in the table are built directly, not through ComponentClasses().
ObjectPtr ActivateImageIcon() { return std::make_shared<xui::ImageIcon>(); }
ObjectPtr ActivateTreeViewNode() { return std::make_shared<xui::TreeViewNode>(); }
ObjectPtr ActivateXamlControlsResources() { return std::make_shared<xui::XamlControlsResources>(); }

// ---------------------------------------------------------------------------
// Adders

void AddTreeViewNode(const ObjectPtr& instance, const ObjectPtr& item) {
    // Both the item and the instance are checked: the item must be a TreeViewNode and the instance
    // a TreeViewNodeVector, and either mismatch throws no-interface.
    auto node = std::dynamic_pointer_cast<xui::TreeViewNode>(item);
    if (!node) throw xui::hresult_no_interface();
    View<xui::TreeViewNodeVector>(instance).Append(node);
}

// The instance must be viewable as a ResourceDictionary; the key and the item are passed to Insert
// unchanged.
void AddResource(const ObjectPtr& instance, const ObjectPtr& key, const ObjectPtr& item) {
    View<xui::ResourceDictionary>(instance).Insert(key, item);
}

// ---------------------------------------------------------------------------
// Accessors of the components' members
//
// Dependency properties go through the property registry (owner's runtime
// class name + the member's short name); plain properties through the
// accessors the component lists (XamlPlainMembers).

// Views an instance as the owning row's runtime class.
void CheckOwner(const TypeInfo& owner, const ObjectPtr& instance) {
    // A null instance is rejected before the class lookup, which would otherwise dereference it.
    if (!instance) throw xui::hresult_no_interface();
    // The owner row's name selects the component class, and that class's isInstance predicate
    // decides whether the instance qualifies. A name missing from ComponentClasses() falls through
    // to the error below.
    if (const XamlComponentClass* c = FindComponentClass(owner.typeName); c != nullptr && c->isInstance(*instance)) return;
    throw xui::hresult_no_interface(u"The instance is a " + instance->GetRuntimeClassName() + u", not a " +
                                    xui::hstring(owner.typeName) + u".");
}

// Properties are looked up once per member row and kept in a static array indexed by the member
// index, under one mutex for all rows.
const xui::DependencyPropertyPtr& PropertyOf(std::int32_t m) {
    static std::mutex mutex;
    static std::array<xui::DependencyPropertyPtr, kMemberInfoCount> properties;
    std::lock_guard lock(mutex);
    auto& property = properties[static_cast<std::size_t>(m)];
    if (!property) {
        // A component's property as it declared it for its XAML member (the
        // registered name may differ: ButtonControl's Text is "Label").
        property = findComponentProperty(OwnerOf(m).typeName, MemberInfos[m].shortName);
        if (!property) property = xui::DependencyProperty::Find(OwnerOf(m).typeName, MemberInfos[m].shortName);
        // A lookup failure is not stored, so each later call looks again and throws again until
        // the property is registered.
        if (!property) {
            throw xui::hresult_not_implemented(xui::hstring(OwnerOf(m).typeName) + u"." +
                                               xui::hstring(MemberInfos[m].shortName) + u" is not registered.");
        }
    }
    return property;
}

// The member's value as its type: Boolean, Int32, Double and String unboxed
// (the wrong box: no-interface), object types viewed as their class.
ObjectPtr CheckValue(std::int32_t m, const ObjectPtr& value) {
    // The branch follows the member row's typeIndex. A Double member such as SliderControl's Min
    // (member 11) unboxes as double, so a boxed string fails here before any setter runs.
    switch (MemberInfos[m].typeIndex) {
        case kRowBoolean: return xui::box_value(xui::unbox_value<bool>(value));
        case kRowInt32: return xui::box_value(xui::unbox_value<std::int32_t>(value));
        case kRowDouble: return xui::box_value(xui::unbox_value<double>(value));
        case kRowString: return xui::box_value(xui::unbox_value<xui::hstring>(value));
        case kRowImageSource: return xui::unbox_value<xui::ImageSource>(value);
        default: return value;
    }
}

template <std::int32_t M>
ObjectPtr GetComponentProperty(const ObjectPtr& instance) {
    // OwnerOf throws for an index outside every range, before the instance is examined.
    const TypeInfo& owner = OwnerOf(M);
    CheckOwner(owner, instance);
    // Dependency properties are read through the DependencyObject view with the cached property
    // for this member.
    if (MemberInfos[M].isDependencyProperty) return View<xui::DependencyObject>(instance).GetValue(PropertyOf(M));
    // CheckOwner has already found this class, so FindComponentClass cannot return null here. The
    // plain accessor is found by the member's short name.
    const XamlPlainMember* plain = FindComponentClass(owner.typeName)->FindPlainMember(MemberInfos[M].shortName);
    if (plain == nullptr || !plain->get) {
        throw xui::hresult_not_implemented(xui::hstring(MemberInfos[M].shortName) + u" has no accessor.");
    }
    return plain->get(*instance);
}

template <std::int32_t M>
void SetComponentProperty(const ObjectPtr& instance, const ObjectPtr& value) {
    const TypeInfo& owner = OwnerOf(M);
    CheckOwner(owner, instance);
    // The value is checked before either path is chosen, so a value of the wrong type throws
    // without changing the instance.
    ObjectPtr checked = CheckValue(M, value);
    if (MemberInfos[M].isDependencyProperty) {
        View<xui::DependencyObject>(instance).SetValue(PropertyOf(M), checked);
        return;
    }
    const XamlPlainMember* plain = FindComponentClass(owner.typeName)->FindPlainMember(MemberInfos[M].shortName);
    if (plain == nullptr || !plain->set) {
        throw xui::hresult_not_implemented(xui::hstring(MemberInfos[M].shortName) + u" has no accessor.");
    }
    // The plain setter receives the normalised value from CheckValue, not the caller's original
    // box.
    plain->set(*instance, checked);
}

// ---------------------------------------------------------------------------
// Accessors of the platform classes' members

ObjectPtr GetImageIconSource(const ObjectPtr& i) { return View<xui::ImageIcon>(i).Source(); }
// The source is unboxed as an ImageSource; any other value makes unbox_value fail before the icon
// is changed.
void SetImageIconSource(const ObjectPtr& i, const ObjectPtr& v) {
    auto& icon = View<xui::ImageIcon>(i);
    icon.Source(xui::unbox_value<xui::ImageSource>(v));
}

// The TreeViewNode accessors view the instance as a node and box bool and int results, so callers
// always get an Object.
ObjectPtr GetIsExpanded(const ObjectPtr& i) { return xui::box_value(View<xui::TreeViewNode>(i).IsExpanded()); }
void SetIsExpanded(const ObjectPtr& i, const ObjectPtr& v) {
    auto& node = View<xui::TreeViewNode>(i);
    node.IsExpanded(xui::unbox_value<bool>(v));
}
ObjectPtr GetHasUnrealizedChildren(const ObjectPtr& i) {
    return xui::box_value(View<xui::TreeViewNode>(i).HasUnrealizedChildren());
}
void SetHasUnrealizedChildren(const ObjectPtr& i, const ObjectPtr& v) {
    auto& node = View<xui::TreeViewNode>(i);
    node.HasUnrealizedChildren(xui::unbox_value<bool>(v));
}
ObjectPtr GetTreeContent(const ObjectPtr& i) { return View<xui::TreeViewNode>(i).Content(); }
void SetTreeContent(const ObjectPtr& i, const ObjectPtr& v) { View<xui::TreeViewNode>(i).Content(v); }
// Children, Depth, HasChildren and Parent have only getters, and their member rows give no setter.
ObjectPtr GetTreeChildren(const ObjectPtr& i) { return View<xui::TreeViewNode>(i).Children(); }
ObjectPtr GetTreeDepth(const ObjectPtr& i) { return xui::box_value(View<xui::TreeViewNode>(i).Depth()); }
ObjectPtr GetTreeHasChildren(const ObjectPtr& i) { return xui::box_value(View<xui::TreeViewNode>(i).HasChildren()); }
ObjectPtr GetTreeParent(const ObjectPtr& i) { return View<xui::TreeViewNode>(i).Parent(); }

// The same view-then-box pattern, applied to XamlControlsResources.
ObjectPtr GetUseCompactResources(const ObjectPtr& i) {
    return xui::box_value(View<xui::XamlControlsResources>(i).UseCompactResources());
}
void SetUseCompactResources(const ObjectPtr& i, const ObjectPtr& v) {
    auto& resources = View<xui::XamlControlsResources>(i);
    resources.UseCompactResources(xui::unbox_value<bool>(v));
}

// Short aliases that keep each table row on one line.
constexpr auto Metadata = xui::TypeKind::Metadata;
constexpr auto Custom = xui::TypeKind::Custom;
constexpr std::uint32_t kSystem = TypeInfoFlag_IsSystemType;
constexpr std::uint32_t kLocal = TypeInfoFlag_IsLocalType;

}  // namespace

// ---------------------------------------------------------------------------
// The tables

// clang-format off
const TypeInfo TypeInfos[kTypeInfoCount + 1] = {
    //   0
    {u"Int32", u"", nullptr, nullptr, nullptr, nullptr, -1, 0, 0, -1, Metadata, kSystem, -1},
    //   1
    {u"Object", u"", nullptr, nullptr, nullptr, nullptr, -1, 0, 0, -1, Metadata, kSystem, -1},
    //   2
    {u"Double", u"", nullptr, nullptr, nullptr, nullptr, -1, 0, 0, -1, Metadata, kSystem, -1},
    //   3
    {u"String", u"", nullptr, nullptr, nullptr, nullptr, -1, 0, 0, -1, Metadata, kSystem, -1},
    //   4
    {u"Boolean", u"", nullptr, nullptr, nullptr, nullptr, -1, 0, 0, -1, Metadata, kSystem, -1},
    //   5
    {u"Microsoft.UI.Xaml.Window", u"", nullptr, nullptr, nullptr, nullptr, -1, 0, 0, -1, Metadata, kSystem, -1},
    //   6
    {u"quor_system_tray.ListItem", u"", &ActivateLocal<6>, nullptr, nullptr, nullptr, kRowUserControl, 0, 0, -1, Custom, kLocal, -1},
    //   7
    {u"quor_system_tray.FKCStatus", u"", &ActivateLocal<7>, nullptr, nullptr, nullptr, kRowUserControl, 0, 0, -1, Custom, kLocal, -1},
    //   8
    {u"quor_system_tray.MainWindow", u"", &ActivateLocal<8>, nullptr, nullptr, nullptr, kRowWindow, 2, 0, -1, Custom, kLocal, -1},
    //   9
    {u"quor_system_tray.IconStatus", u"", &ActivateLocal<9>, nullptr, nullptr, nullptr, kRowUserControl, 2, 0, -1, Custom, kLocal, -1},
    //  10
    {u"quor_system_tray.TextStatus", u"", &ActivateLocal<10>, nullptr, nullptr, nullptr, kRowUserControl, 2, 0, -1, Custom, kLocal, -1},
    //  11
    {u"quor_system_tray.LabelControl", u"", &ActivateLocal<11>, nullptr, nullptr, nullptr, kRowUserControl, 2, 0, -1, Custom, kLocal, -1},
    //  12
    {u"quor_system_tray.BatteryStatus", u"", &ActivateLocal<12>, nullptr, nullptr, nullptr, kRowUserControl, 3, 0, -1, Custom, kLocal, -1},
    //  13
    {u"quor_system_tray.ButtonControl", u"", &ActivateLocal<13>, nullptr, nullptr, nullptr, kRowUserControl, 6, 0, -1, Custom, kLocal, -1},
    //  14
    {u"quor_system_tray.ControlLayout", u"", &ActivateLocal<14>, nullptr, nullptr, nullptr, kRowUserControl, 7, 0, -1, Custom, kLocal, -1},
    //  15
    {u"quor_system_tray.SliderControl", u"", &ActivateLocal<15>, nullptr, nullptr, nullptr, kRowUserControl, 7, 0, -1, Custom, kLocal, -1},
    //  16
    {u"quor_system_tray.ToggleControl", u"", &ActivateLocal<16>, nullptr, nullptr, nullptr, kRowUserControl, 13, 0, -1, Custom, kLocal, -1},
    //  17
    {u"quor_system_tray.ViewPresenter", u"", &ActivateLocal<17>, nullptr, nullptr, nullptr, kRowUserControl, 15, 0, -1, Custom, kLocal, -1},
    //  18
    {u"quor_system_tray.ListItemRender", u"", &ActivateLocal<18>, nullptr, nullptr, nullptr, kRowUserControl, 15, 0, -1, Custom, kLocal, -1},
    //  19
    {u"quor_system_tray.ConnectionStatus", u"", &ActivateLocal<19>, nullptr, nullptr, nullptr, kRowUserControl, 16, 0, -1, Custom, kLocal, -1},
    //  20
    {u"quor_system_tray.ReportRateStatus", u"", &ActivateLocal<20>, nullptr, nullptr, nullptr, kRowUserControl, 18, 0, -1, Custom, kLocal, -1},
    //  21
    {u"quor_system_tray.SeparatorControl", u"", &ActivateLocal<21>, nullptr, nullptr, nullptr, kRowUserControl, 20, 0, -1, Custom, kLocal, -1},
    //  22
    {u"quor_system_tray.AudioMixerControl", u"", &ActivateLocal<22>, nullptr, nullptr, nullptr, kRowUserControl, 20, 0, -1, Custom, kLocal, -1},
    //  23
    {u"quor_system_tray.IconButtonControl", u"", &ActivateLocal<23>, nullptr, nullptr, nullptr, kRowUserControl, 22, 0, -1, Custom, kLocal, -1},
    //  24
    {u"Microsoft.UI.Xaml.DependencyObject", u"", nullptr, nullptr, nullptr, nullptr, -1, 22, 0, -1, Metadata, kSystem, -1},
    //  25
    {u"Microsoft.UI.Xaml.Media.ImageSource", u"", nullptr, nullptr, nullptr, nullptr, -1, 22, 0, -1, Metadata, kSystem, -1},
    //  26
    {u"Microsoft.UI.Xaml.ResourceDictionary", u"", nullptr, nullptr, nullptr, nullptr, -1, 22, 0, -1, Metadata, kSystem, -1},
    //  27
    {u"Microsoft.UI.Xaml.Controls.ImageIcon", u"", &ActivateImageIcon, nullptr, nullptr, nullptr, kRowIconElement, 22, 0, -1, Metadata, TypeInfoFlag_None, -1},
    //  28
    {u"quor_system_tray.AnalogConflictStatus", u"", &ActivateLocal<28>, nullptr, nullptr, nullptr, kRowUserControl, 23, 0, -1, Custom, kLocal, -1},
    //  29
    {u"quor_system_tray.ColoredButtonControl", u"", &ActivateLocal<29>, nullptr, nullptr, nullptr, kRowUserControl, 24, 0, -1, Custom, kLocal, -1},
    //  30
    {u"Microsoft.UI.Xaml.Controls.UserControl", u"", nullptr, nullptr, nullptr, nullptr, -1, 25, 0, -1, Metadata, kSystem, -1},
    //  31
    {u"Microsoft.UI.Xaml.Controls.IconElement", u"", nullptr, nullptr, nullptr, nullptr, -1, 25, 0, -1, Metadata, kSystem, -1},
    //  32
    {u"Microsoft.UI.Xaml.Controls.TreeViewNode", u"", &ActivateTreeViewNode, nullptr, nullptr, nullptr, kRowDependencyObject, 25, 0, -1, Metadata, TypeInfoFlag_IsBindable, -1},
    //  33
    {u"quor_system_tray.AudioMatrixMixerControl", u"", &ActivateLocal<33>, nullptr, nullptr, nullptr, kRowUserControl, 32, 0, -1, Custom, kLocal, -1},
    //  34
    {u"quor_system_tray.AudioBalanceMixerControl", u"", &ActivateLocal<34>, nullptr, nullptr, nullptr, kRowUserControl, 38, 0, -1, Custom, kLocal, -1},
    //  35
    {u"Microsoft.UI.Xaml.Controls.XamlControlsResources", u"", &ActivateXamlControlsResources, nullptr, &AddResource, nullptr, kRowResourceDictionary, 45, 0, -1, Metadata, TypeInfoFlag_None, -1},
    //  36
    {u"Windows.Foundation.Collections.IVector`1<Microsoft.UI.Xaml.Controls.TreeViewNode>", u"", nullptr, &AddTreeViewNode, nullptr, nullptr, -1, 46, 0, -1, Metadata, TypeInfoFlag_IsReturnTypeStub, -1},
    //  37: the terminator supplies the end of row 36's members
    {u"", u"", nullptr, nullptr, nullptr, nullptr, -1, kMemberInfoCount, 0, -1, Metadata, TypeInfoFlag_None, -1},
};

// Entry L is the first row whose type name has L characters, so the rows must be sorted by name
// length. For example, "quor_system_tray.ListItem" has 25 characters; entries 25 and 26 hold 6 and
// 7, which selects row 6 alone. The final entry closes the last group at the terminator row.
const std::int32_t TypeNameLengthIndex[kTypeNameLengthIndexSize] = {
     0,  0,  0,  0,  0,  0,  1,  4,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  6,  7,  8,
    11, 11, 12, 18, 19, 19, 22, 25, 26, 28, 30, 32, 33, 34, 35, 35, 35, 35, 35, 35, 35, 36, 36, 36, 36, 36, 36, 36,
    36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 37,
};

// Each type's members are contiguous and ordered like the rows' firstMemberIndex values. The M in
// GetComponentProperty<M> and SetComponentProperty<M> must equal the row's own index, because
// those functions look up their owner, name and type by M.
const MemberInfo MemberInfos[kMemberInfoCount] = {
    //   0 FKCStatus
    {u"TextVisible", &GetComponentProperty<0>, &SetComponentProperty<0>, kRowBoolean, -1, false, true, false},
    //   1
    {u"FKCEnable", &GetComponentProperty<1>, &SetComponentProperty<1>, kRowBoolean, -1, false, true, false},
    //   2 LabelControl
    {u"Label", &GetComponentProperty<2>, &SetComponentProperty<2>, kRowString, -1, false, true, false},
    //   3 BatteryStatus
    {u"Value", &GetComponentProperty<3>, &SetComponentProperty<3>, kRowDouble, -1, false, true, false},
    //   4
    {u"Label", &GetComponentProperty<4>, &SetComponentProperty<4>, kRowString, -1, false, true, false},
    //   5
    {u"IsCharging", &GetComponentProperty<5>, &SetComponentProperty<5>, kRowBoolean, -1, false, true, false},
    //   6 ButtonControl
    {u"Text", &GetComponentProperty<6>, &SetComponentProperty<6>, kRowString, -1, false, true, false},
    //   7 SliderControl
    {u"Value", &GetComponentProperty<7>, &SetComponentProperty<7>, kRowDouble, -1, false, false, false},
    //   8
    {u"Unit", &GetComponentProperty<8>, &SetComponentProperty<8>, kRowString, -1, false, true, false},
    //   9
    {u"Text", &GetComponentProperty<9>, &SetComponentProperty<9>, kRowString, -1, false, true, false},
    //  10
    {u"Step", &GetComponentProperty<10>, &SetComponentProperty<10>, kRowDouble, -1, false, false, false},
    //  11
    {u"Min", &GetComponentProperty<11>, &SetComponentProperty<11>, kRowDouble, -1, false, false, false},
    //  12
    {u"Max", &GetComponentProperty<12>, &SetComponentProperty<12>, kRowDouble, -1, false, false, false},
    //  13 ToggleControl
    {u"Value", &GetComponentProperty<13>, &SetComponentProperty<13>, kRowBoolean, -1, false, false, false},
    //  14
    {u"Text", &GetComponentProperty<14>, &SetComponentProperty<14>, kRowString, -1, false, true, false},
    //  15 ListItemRender
    {u"Text", &GetComponentProperty<15>, &SetComponentProperty<15>, kRowString, -1, false, true, false},
    //  16 ConnectionStatus
    {u"TextVisible", &GetComponentProperty<16>, &SetComponentProperty<16>, kRowBoolean, -1, false, true, false},
    //  17
    {u"ConnectionType", &GetComponentProperty<17>, &SetComponentProperty<17>, kRowInt32, -1, false, true, false},
    //  18 ReportRateStatus
    {u"TextVisible", &GetComponentProperty<18>, &SetComponentProperty<18>, kRowBoolean, -1, false, true, false},
    //  19
    {u"ReportRate", &GetComponentProperty<19>, &SetComponentProperty<19>, kRowInt32, -1, false, true, false},
    //  20 AudioMixerControl
    {u"Value", &GetComponentProperty<20>, &SetComponentProperty<20>, kRowDouble, -1, false, false, false},
    //  21
    {u"Text", &GetComponentProperty<21>, &SetComponentProperty<21>, kRowString, -1, false, true, false},
    //  22 ImageIcon
    {u"Source", &GetImageIconSource, &SetImageIconSource, kRowImageSource, -1, false, true, false},
    //  23 AnalogConflictStatus
    {u"HasConflict", &GetComponentProperty<23>, &SetComponentProperty<23>, kRowBoolean, -1, false, true, false},
    //  24 ColoredButtonControl
    {u"Text", &GetComponentProperty<24>, &SetComponentProperty<24>, kRowString, -1, false, true, false},
    //  25 TreeViewNode
    {u"IsExpanded", &GetIsExpanded, &SetIsExpanded, kRowBoolean, -1, false, true, false},
    //  26
    {u"HasUnrealizedChildren", &GetHasUnrealizedChildren, &SetHasUnrealizedChildren, kRowBoolean, -1, false, false, false},
    //  27
    {u"Content", &GetTreeContent, &SetTreeContent, kRowObject, -1, false, true, false},
    //  28
    {u"Children", &GetTreeChildren, nullptr, kRowTreeViewNodeVector, -1, true, false, false},
    //  29
    {u"Depth", &GetTreeDepth, nullptr, kRowInt32, -1, true, true, false},
    //  30
    {u"HasChildren", &GetTreeHasChildren, nullptr, kRowBoolean, -1, true, true, false},
    //  31
    {u"Parent", &GetTreeParent, nullptr, kRowTreeViewNode, -1, true, false, false},
    //  32 AudioMatrixMixerControl
    {u"Value", &GetComponentProperty<32>, &SetComponentProperty<32>, kRowDouble, -1, false, false, false},
    //  33
    {u"Text", &GetComponentProperty<33>, &SetComponentProperty<33>, kRowString, -1, false, true, false},
    //  34
    {u"Step", &GetComponentProperty<34>, &SetComponentProperty<34>, kRowDouble, -1, false, false, false},
    //  35
    {u"Mute", &GetComponentProperty<35>, &SetComponentProperty<35>, kRowBoolean, -1, false, false, false},
    //  36
    {u"Min", &GetComponentProperty<36>, &SetComponentProperty<36>, kRowDouble, -1, false, false, false},
    //  37
    {u"Max", &GetComponentProperty<37>, &SetComponentProperty<37>, kRowDouble, -1, false, false, false},
    //  38 AudioBalanceMixerControl
    {u"Value", &GetComponentProperty<38>, &SetComponentProperty<38>, kRowDouble, -1, false, false, false},
    //  39
    {u"Text", &GetComponentProperty<39>, &SetComponentProperty<39>, kRowString, -1, false, true, false},
    //  40
    {u"Step", &GetComponentProperty<40>, &SetComponentProperty<40>, kRowDouble, -1, false, false, false},
    //  41
    {u"RightSource", &GetComponentProperty<41>, &SetComponentProperty<41>, kRowString, -1, false, true, false},
    //  42
    {u"Min", &GetComponentProperty<42>, &SetComponentProperty<42>, kRowDouble, -1, false, false, false},
    //  43
    {u"Max", &GetComponentProperty<43>, &SetComponentProperty<43>, kRowDouble, -1, false, false, false},
    //  44
    {u"LeftSource", &GetComponentProperty<44>, &SetComponentProperty<44>, kRowString, -1, false, true, false},
    //  45 XamlControlsResources
    {u"UseCompactResources", &GetUseCompactResources, &SetUseCompactResources, kRowBoolean, -1, false, true, false},
};
// clang-format on

}  // namespace quor::system_tray
