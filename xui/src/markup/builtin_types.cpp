// The built-in registry: type and member objects for the layer's classes,
// value types and enumerations, made from the class, enumeration and
// property registries of dependency.h.

#include <map>
#include <mutex>

#include "markup_internal.h"
#include "xui/application.h"
#include "xui/element.h"
#include "xui/metadata.h"
#include "xui/panels.h"
#include "xui/window.h"

namespace xui {

namespace {

// Marked noreturn, so callers that throw through it need no return statement afterwards.
[[noreturn]] void NotImplemented(std::u16string_view what) { throw hresult_not_implemented(hstring(what)); }

// ---------------------------------------------------------------------------
// Members that are not dependency properties

struct PlainMember {
    // Compared with each class name up the base chain in GetMember, so a row owned by Panel also
    // serves every class derived from it.
    std::u16string_view owner;
    std::u16string_view name;
    // Resolved through TypeOrOpaque, so a type name the registry does not know still gives a type
    // object.
    std::u16string_view type;
    std::shared_ptr<Object> (*get)(const std::shared_ptr<Object>& instance);
    void (*set)(Object& instance, const std::shared_ptr<Object>& value);  // nullptr: read-only
};

template <class T>
T& As(Object& instance) {
    // Throws instead of returning null, so the table's lambdas can use the result without checking
    // it.
    auto* cast = dynamic_cast<T*>(&instance);
    if (cast == nullptr) throw hresult_no_interface();
    return *cast;
}

// What the markup gets for a collection property whose collection is not an
// object of its own (a panel's children, a grid's rows): the object that
// holds it. Lives only while markup adds items.
class CollectionHolder final : public Object {
public:
    // Owns its owner, which keeps the panel or grid alive while the holder lives. typeName_ is
    // only a view, and all callers here pass the namespace-scope constants.
    CollectionHolder(std::shared_ptr<Object> owner, std::u16string_view typeName)
        : owner_(std::move(owner)), typeName_(typeName) {}
    Object& Owner() const { return *owner_; }
    // Reports the collection's type name instead of its own class name.
    hstring GetRuntimeClassName() const override { return hstring(typeName_); }

private:
    std::shared_ptr<Object> owner_;
    std::u16string_view typeName_;
};

template <class T>
T& HolderOwner(Object& collection) {
    // Throws no_interface if the object is not a holder, or if its owner is not a T.
    return As<T>(As<CollectionHolder>(collection).Owner());
}

constexpr std::u16string_view kUIElementCollection = u"Microsoft.UI.Xaml.Controls.UIElementCollection";
constexpr std::u16string_view kRowDefinitionCollection = u"Microsoft.UI.Xaml.Controls.RowDefinitionCollection";
constexpr std::u16string_view kColumnDefinitionCollection = u"Microsoft.UI.Xaml.Controls.ColumnDefinitionCollection";

template <class T>
std::shared_ptr<Object> HolderOf(const std::shared_ptr<Object>& instance, std::u16string_view typeName) {
    (void)As<T>(*instance);
    return std::make_shared<CollectionHolder>(instance, typeName);
}

// Each read of a holder-backed collection member makes a new holder. Rows with a null setter are
// read-only.
const PlainMember kPlainMembers[] = {
    {u"Microsoft.UI.Xaml.Application", u"Resources", u"Microsoft.UI.Xaml.ResourceDictionary",
     [](const std::shared_ptr<Object>& o) -> std::shared_ptr<Object> { return As<Application>(*o).Resources(); },
     [](Object& o, const std::shared_ptr<Object>& v) { As<Application>(o).Resources(unbox_value<ResourceDictionary>(v)); }},
    {u"Microsoft.UI.Xaml.Controls.Panel", u"Children", kUIElementCollection,
     [](const std::shared_ptr<Object>& o) { return HolderOf<Panel>(o, kUIElementCollection); }, nullptr},
    {u"Microsoft.UI.Xaml.Controls.Grid", u"RowDefinitions", kRowDefinitionCollection,
     [](const std::shared_ptr<Object>& o) { return HolderOf<Grid>(o, kRowDefinitionCollection); }, nullptr},
    {u"Microsoft.UI.Xaml.Controls.Grid", u"ColumnDefinitions", kColumnDefinitionCollection,
     [](const std::shared_ptr<Object>& o) { return HolderOf<Grid>(o, kColumnDefinitionCollection); }, nullptr},
    {u"Microsoft.UI.Xaml.Window", u"Content", u"Microsoft.UI.Xaml.UIElement",
     [](const std::shared_ptr<Object>& o) -> std::shared_ptr<Object> { return As<Window>(*o).Content(); },
     [](Object& o, const std::shared_ptr<Object>& v) { As<Window>(o).Content(unbox_value<UIElement>(v)); }},
    {u"Microsoft.UI.Xaml.Window", u"Title", u"String",
     [](const std::shared_ptr<Object>& o) -> std::shared_ptr<Object> { return box_value(As<Window>(*o).Title()); },
     [](Object& o, const std::shared_ptr<Object>& v) { As<Window>(o).Title(unbox_value<hstring>(v)); }},
    {u"Microsoft.UI.Xaml.Controls.TreeViewNode", u"Children",
     u"Windows.Foundation.Collections.IVector`1<Microsoft.UI.Xaml.Controls.TreeViewNode>",
     [](const std::shared_ptr<Object>& o) -> std::shared_ptr<Object> { return As<TreeViewNode>(*o).Children(); }, nullptr},
    {u"Microsoft.UI.Xaml.Controls.TreeViewNode", u"HasUnrealizedChildren", u"Boolean",
     [](const std::shared_ptr<Object>& o) -> std::shared_ptr<Object> { return box_value(As<TreeViewNode>(*o).HasUnrealizedChildren()); },
     [](Object& o, const std::shared_ptr<Object>& v) { As<TreeViewNode>(o).HasUnrealizedChildren(unbox_value<bool>(v)); }},
    {u"Microsoft.UI.Xaml.Controls.TreeViewNode", u"Depth", u"Int32",
     [](const std::shared_ptr<Object>& o) -> std::shared_ptr<Object> { return box_value(As<TreeViewNode>(*o).Depth()); }, nullptr},
    {u"Microsoft.UI.Xaml.Controls.TreeViewNode", u"HasChildren", u"Boolean",
     [](const std::shared_ptr<Object>& o) -> std::shared_ptr<Object> { return box_value(As<TreeViewNode>(*o).HasChildren()); }, nullptr},
    {u"Microsoft.UI.Xaml.Controls.TreeViewNode", u"Parent", u"Microsoft.UI.Xaml.Controls.TreeViewNode",
     [](const std::shared_ptr<Object>& o) -> std::shared_ptr<Object> { return As<TreeViewNode>(*o).Parent(); }, nullptr},
};

// Collections markup adds items to.
struct CollectionKind {
    std::u16string_view name;
    void (*add)(Object& collection, const std::shared_ptr<Object>& item);
};

// Each name is matched exactly in MakeBuiltinType, and the add function becomes that type's
// AddToVector.
const CollectionKind kCollections[] = {
    {kUIElementCollection,
     [](Object& c, const std::shared_ptr<Object>& item) {
         auto element = unbox_value<UIElement>(item);
         // Only panel children reject an empty item here; the other adds pass the unboxed item on
         // without checking it.
         if (!element) throw hresult_invalid_argument(u"A panel's child cannot be empty.");
         HolderOwner<Panel>(c).Children().Append(element);
     }},
    {kRowDefinitionCollection,
     [](Object& c, const std::shared_ptr<Object>& item) {
         HolderOwner<Grid>(c).RowDefinitions().Append(unbox_value<RowDefinition>(item));
     }},
    {kColumnDefinitionCollection,
     [](Object& c, const std::shared_ptr<Object>& item) {
         HolderOwner<Grid>(c).ColumnDefinitions().Append(unbox_value<ColumnDefinition>(item));
     }},
    {u"Windows.Foundation.Collections.IVector`1<Microsoft.UI.Xaml.Controls.TreeViewNode>",
     [](Object& c, const std::shared_ptr<Object>& item) {
         // Tree node children are a real vector object returned by the Children getter, so the
         // cast goes to the vector itself instead of through a holder.
         As<TreeViewNodeVector>(c).Append(unbox_value<TreeViewNode>(item));
     }},
};

// Events of the layer's classes, by the class that declares them.
struct EventList {
    std::u16string_view owner;
    std::initializer_list<std::u16string_view> events;
};

// IsLayerEvent walks the base chain through this table, so, for example, a ToggleButton accepts
// Click from ButtonBase and PointerPressed from UIElement.
const EventList kEvents[] = {
    {u"Microsoft.UI.Xaml.UIElement",
     {u"PointerPressed", u"PointerMoved", u"PointerReleased", u"PointerEntered", u"PointerExited",
      u"PointerCaptureLost", u"PointerWheelChanged", u"KeyDown", u"KeyUp", u"GotFocus", u"LostFocus"}},
    {u"Microsoft.UI.Xaml.FrameworkElement", {u"SizeChanged", u"ActualThemeChanged"}},
    {u"Microsoft.UI.Xaml.Controls.Primitives.ButtonBase", {u"Click"}},
    {u"Microsoft.UI.Xaml.Controls.Primitives.ToggleButton", {u"Checked", u"Unchecked"}},
    {u"Microsoft.UI.Xaml.Controls.Primitives.RangeBase", {u"ValueChanged"}},
    {u"Microsoft.UI.Xaml.Controls.ToggleSwitch", {u"Toggled"}},
    {u"Microsoft.UI.Xaml.Window", {u"Closed", u"Activated"}},
};

// Forward declarations: the member classes need type lookups, and the type class builds member
// objects.
class BuiltinType;
std::shared_ptr<IXamlType> FindBuiltinType(std::u16string_view name);

// ---------------------------------------------------------------------------
// Member objects

class DependencyPropertyMember final : public IXamlMember {
public:
    explicit DependencyPropertyMember(DependencyPropertyPtr property) : property_(std::move(property)) {}

    // Attachability comes from how the property was registered.
    bool IsAttachable() const override { return property_->IsAttached(); }
    bool IsDependencyProperty() const override { return true; }
    bool IsReadOnly() const override { return false; }
    hstring Name() const override { return property_->Name(); }
    std::shared_ptr<IXamlType> TargetType() const override {
        // An attached property targets any DependencyObject; a plain property reports no target
        // type.
        return property_->IsAttached() ? FindBuiltinType(u"Microsoft.UI.Xaml.DependencyObject") : nullptr;
    }
    std::shared_ptr<IXamlType> Type() const override;
    std::shared_ptr<Object> GetValue(const std::shared_ptr<Object>& instance) const override {
        // Target throws no_interface for a null instance or any object that is not a
        // DependencyObject.
        return Target(instance).GetValue(property_);
    }
    void SetValue(const std::shared_ptr<Object>& instance, const std::shared_ptr<Object>& value) const override {
        Target(instance).SetValue(property_, value);
    }
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.XamlTypeInfo.DependencyPropertyMember"; }

private:
    static DependencyObject& Target(const std::shared_ptr<Object>& instance) {
        auto* target = dynamic_cast<DependencyObject*>(instance.get());
        if (target == nullptr) throw hresult_no_interface(u"The instance has no dependency properties.");
        return *target;
    }
    DependencyPropertyPtr property_;
};

class PlainMemberObject final : public IXamlMember {
public:
    // Keeps a reference to a row of the namespace-scope kPlainMembers array, which lives for the
    // whole program.
    explicit PlainMemberObject(const PlainMember& member) : member_(member) {}

    bool IsAttachable() const override { return false; }
    bool IsDependencyProperty() const override { return false; }
    bool IsReadOnly() const override { return member_.set == nullptr; }
    hstring Name() const override { return hstring(member_.name); }
    std::shared_ptr<IXamlType> TargetType() const override { return nullptr; }
    std::shared_ptr<IXamlType> Type() const override;
    std::shared_ptr<Object> GetValue(const std::shared_ptr<Object>& instance) const override {
        if (!instance) throw hresult_no_interface();
        return member_.get(instance);
    }
    void SetValue(const std::shared_ptr<Object>& instance, const std::shared_ptr<Object>& value) const override {
        // The read-only check comes before the instance check, so a read-only member reports
        // not-implemented even for a null instance.
        if (member_.set == nullptr) NotImplemented(u"The member " + hstring(member_.name) + u" is read-only.");
        if (!instance) throw hresult_no_interface();
        member_.set(*instance, value);
    }
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.XamlTypeInfo.PlainMember"; }

private:
    const PlainMember& member_;
};

// ---------------------------------------------------------------------------
// Type objects

class BuiltinType final : public IXamlType {
public:
    // Class comes from the class registry, Value from primitive or text-convertible names,
    // Collection from kCollections, and Opaque for names known only as some member's type.
    enum class Shape { Class, Value, Collection, Opaque };

    BuiltinType(hstring name, Shape shape) : name_(std::move(name)), shape_(shape) {}

    // For classes: the registry's entry (copied; the registry may replace it).
    void SetClass(const ClassInfo& info) {
        baseName_ = info.BaseName;
        activate_ = info.Activate;
        isInstance_ = info.IsInstance;
        contentName_ = info.ContentProperty;
    }
    void SetCollectionAdd(void (*add)(Object&, const std::shared_ptr<Object>&)) { collectionAdd_ = add; }

    std::shared_ptr<IXamlType> BaseType() const override {
        return baseName_.empty() ? nullptr : FindBuiltinType(baseName_);
    }
    std::shared_ptr<IXamlMember> ContentProperty() const override {
        // The nearest class up the chain that names one.
        hstring walk = name_;
        hstring content = contentName_;
        for (int depth = 0; content.empty() && depth < 64; ++depth) {
            walk = markup::RegisteredBaseName(walk);
            if (walk.empty()) break;
            if (const ClassInfo* info = FindClass(walk)) content = info->ContentProperty;
        }
        return content.empty() ? nullptr : GetMember(content);
    }
    hstring FullName() const override { return name_; }
    bool IsArray() const override { return false; }
    // Only Collection-shaped types get an add function, so only they report being collections.
    bool IsCollection() const override { return collectionAdd_ != nullptr; }
    bool IsConstructible() const override { return static_cast<bool>(activate_); }
    bool IsDictionary() const override { return IsDictionaryClass(); }
    bool IsMarkupExtension() const override { return false; }
    bool IsBindable() const override { return false; }
    std::shared_ptr<IXamlType> ItemType() const override { return nullptr; }
    std::shared_ptr<IXamlType> KeyType() const override { return nullptr; }
    std::shared_ptr<IXamlType> BoxedType() const override { return nullptr; }
    TypeName UnderlyingType() const override {
        // A Value type counts as primitive when its name has no dot: Double is Primitive, while a
        // dotted name such as Microsoft.UI.Xaml.Thickness is Metadata.
        bool primitive = shape_ == Shape::Value && name_.find(u'.') == hstring::npos;
        return TypeName{name_, primitive ? TypeKind::Primitive : TypeKind::Metadata};
    }
    std::shared_ptr<Object> ActivateInstance() const override {
        if (!activate_) NotImplemented(u"The type " + name_ + u" cannot be constructed.");
        return activate_();
    }
    std::shared_ptr<Object> CreateFromString(const hstring& value) const override {
        // Delegates to the registered string converters, checking first so that unsupported names
        // raise not-implemented.
        if (!CanConvertFromString(name_)) NotImplemented(u"The type " + name_ + u" cannot be made from text.");
        return ConvertFromString(name_, value);
    }
    std::shared_ptr<IXamlMember> GetMember(const hstring& name) const override;
    void AddToVector(const std::shared_ptr<Object>& instance, const std::shared_ptr<Object>& value) const override {
        if (collectionAdd_ == nullptr) NotImplemented(u"The type " + name_ + u" is not a collection.");
        if (!instance) throw hresult_no_interface();
        collectionAdd_(*instance, value);
    }
    void AddToMap(const std::shared_ptr<Object>& instance, const std::shared_ptr<Object>& key,
                  const std::shared_ptr<Object>& value) const override {
        // Needs both a class chain that reaches ResourceDictionary by name and an instance that
        // really is a ResourceDictionary.
        if (!IsDictionaryClass()) NotImplemented(u"The type " + name_ + u" is not a dictionary.");
        auto* dictionary = dynamic_cast<ResourceDictionary*>(instance.get());
        if (dictionary == nullptr) throw hresult_no_interface();
        dictionary->Insert(key, value);
    }
    void RunInitializer() const override {}

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.XamlTypeInfo.BuiltinType"; }

private:
    bool IsDictionaryClass() const {
        hstring walk = name_;
        // At most 64 base steps, and the walk stops at the first class that has no registered
        // base.
        for (int depth = 0; depth < 64 && !walk.empty(); ++depth) {
            if (walk == u"Microsoft.UI.Xaml.ResourceDictionary") return true;
            walk = markup::RegisteredBaseName(walk);
        }
        return false;
    }

    hstring name_;
    Shape shape_;
    hstring baseName_;
    std::function<std::shared_ptr<Object>()> activate_;
    std::function<bool(const Object&)> isInstance_;
    hstring contentName_;
    void (*collectionAdd_)(Object&, const std::shared_ptr<Object>&) = nullptr;

    mutable std::mutex membersMutex_;
    // Member objects are cached per name, guarded by membersMutex_, so repeated lookups return the
    // same object.
    mutable std::map<hstring, std::shared_ptr<IXamlMember>, std::less<>> members_;
};

std::shared_ptr<IXamlMember> BuiltinType::GetMember(const hstring& name) const {
    // Only class types have members; value, collection and opaque types always return null.
    if (shape_ != Shape::Class) return nullptr;
    {
        std::lock_guard lock(membersMutex_);
        if (auto it = members_.find(name); it != members_.end()) return it->second;
    }
    // Lookup happens outside the lock because the registries take their own locks.
    std::shared_ptr<IXamlMember> member;
    // Members that are not properties of the registry, up the class chain.
    hstring walk = name_;
    // The most derived class that lists a plain member wins, since the loop stops at the first
    // match.
    for (int depth = 0; depth < 64 && !walk.empty() && !member; ++depth) {
        for (const auto& plain : kPlainMembers) {
            if (plain.owner == walk && plain.name == name) {
                member = std::make_shared<PlainMemberObject>(plain);
                break;
            }
        }
        walk = markup::RegisteredBaseName(walk);
    }
    // Dependency properties are consulted only when no plain member matched, plain ones first,
    // then attached ones.
    if (!member) {
        if (auto property = DependencyProperty::Find(name_, name)) {
            member = std::make_shared<DependencyPropertyMember>(std::move(property));
        } else if (auto attached = DependencyProperty::FindAttached(name_, name)) {
            member = std::make_shared<DependencyPropertyMember>(std::move(attached));
        }
    }
    if (!member) return nullptr;
    std::lock_guard lock(membersMutex_);
    // If another thread cached the same name first, emplace keeps that object and returns it, so
    // every caller shares one member.
    return members_.emplace(name, member).first->second;
}

// A name the registry only knows as some member's type.
std::shared_ptr<IXamlType> TypeOrOpaque(std::u16string_view name) {
    if (auto type = FindBuiltinType(name)) return type;
    // Opaque types are not cached, so each call makes a new object.
    return std::make_shared<BuiltinType>(hstring(name), BuiltinType::Shape::Opaque);
}

std::shared_ptr<IXamlType> DependencyPropertyMember::Type() const { return TypeOrOpaque(property_->PropertyType().Name); }
std::shared_ptr<IXamlType> PlainMemberObject::Type() const { return TypeOrOpaque(member_.type); }

// The same eight names RegisterLayerProperty treats as primitive.
bool IsPrimitiveName(std::u16string_view name) {
    return name == u"Boolean" || name == u"Int32" || name == u"UInt32" || name == u"Int64" || name == u"Double" ||
           name == u"Single" || name == u"String" || name == u"Object";
}

struct TypeCache {
    std::mutex mutex;
    std::map<hstring, std::shared_ptr<IXamlType>, std::less<>> types;
};
// Allocated once and never freed.
TypeCache& typeCache() {
    static TypeCache* cache = new TypeCache();  // lives to process end: type objects outlast every static
    return *cache;
}

// Collection names take precedence, then registered classes, then value names. Anything else gives
// null, which FindBuiltinType does not cache.
std::shared_ptr<IXamlType> MakeBuiltinType(std::u16string_view name) {
    for (const auto& collection : kCollections) {
        if (collection.name == name) {
            auto type = std::make_shared<BuiltinType>(hstring(name), BuiltinType::Shape::Collection);
            type->SetCollectionAdd(collection.add);
            return type;
        }
    }
    if (const ClassInfo* info = FindClass(name)) {
        auto type = std::make_shared<BuiltinType>(hstring(name), BuiltinType::Shape::Class);
        type->SetClass(*info);
        return type;
    }
    if (IsPrimitiveName(name) || CanConvertFromString(name)) {
        return std::make_shared<BuiltinType>(hstring(name), BuiltinType::Shape::Value);
    }
    return nullptr;
}

void RegisterMetadataClasses();

std::shared_ptr<IXamlType> FindBuiltinType(std::u16string_view name) {
    if (name.empty()) return nullptr;
    // Both registries are filled before the first lookup, so every cache miss sees the built-in
    // classes.
    EnsureBuiltInTypesRegistered();
    RegisterMetadataClasses();
    auto& cache = typeCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.types.find(name); it != cache.types.end()) return it->second;
    }
    auto type = MakeBuiltinType(name);  // outside the lock: the registries take their own
    if (!type) return nullptr;
    // Two threads may build the same type at once; emplace keeps the first one cached and returns
    // it to both.
    std::lock_guard lock(cache.mutex);
    return cache.types.emplace(hstring(name), type).first->second;
}

// ---------------------------------------------------------------------------
// The provider

class BuiltinProvider final : public Object, public IXamlMetadataProvider {
public:
    std::shared_ptr<IXamlType> GetXamlType(const TypeName& type) override { return FindBuiltinType(type.Name); }
    std::shared_ptr<IXamlType> GetXamlType(const hstring& fullName) override { return FindBuiltinType(fullName); }
    std::vector<XmlnsDefinition> GetXmlnsDefinitions() override { return {}; }
    hstring GetRuntimeClassName() const override { return hstring(kControlsMetadataProviderClass); }
};

// Runs once per process. Window and Application are registered only if nothing else registered
// them first, and neither gets an activator, so markup cannot construct them. Window is given
// Content as its content property. The closing property accessor calls force those properties'
// static registrations, so that property lookups can find them.
void RegisterMetadataClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto add = [](std::u16string_view name, std::u16string_view base, std::function<bool(const Object&)> test,
                      std::function<std::shared_ptr<Object>()> activate, std::u16string_view content = {}) {
            ClassInfo info;
            info.Name = hstring(name);
            info.BaseName = hstring(base);
            info.IsInstance = std::move(test);
            info.Activate = std::move(activate);
            info.ContentProperty = hstring(content);
            RegisterClass(std::move(info));
        };
        add(u"Microsoft.UI.Xaml.ResourceDictionary", u"Microsoft.UI.Xaml.DependencyObject",
            InstanceTest<ResourceDictionary>(), [] { return std::make_shared<ResourceDictionary>(); });
        add(u"Microsoft.UI.Xaml.Controls.XamlControlsResources", u"Microsoft.UI.Xaml.ResourceDictionary",
            InstanceTest<XamlControlsResources>(), [] { return std::make_shared<XamlControlsResources>(); });
        add(u"Microsoft.UI.Xaml.Controls.TreeViewNode", u"Microsoft.UI.Xaml.DependencyObject",
            InstanceTest<TreeViewNode>(), [] { return std::make_shared<TreeViewNode>(); });
        // The roots of window and application markup (made by code, not by markup).
        if (FindClass(u"Microsoft.UI.Xaml.Window") == nullptr) {
            add(u"Microsoft.UI.Xaml.Window", u"", InstanceTest<Window>(), nullptr, u"Content");
        }
        if (FindClass(u"Microsoft.UI.Xaml.Application") == nullptr) {
            add(u"Microsoft.UI.Xaml.Application", u"", InstanceTest<Application>(), nullptr);
        }
        XamlControlsResources::UseCompactResourcesProperty();
        TreeViewNode::IsExpandedProperty();
        TreeViewNode::ContentProperty();
    });
}

}  // namespace

namespace markup {

bool IsLayerEvent(std::u16string_view className, std::u16string_view eventName) {
    hstring walk(className);
    // The same 64-step base walk as the type lookups, so an event declared on any ancestor in
    // kEvents is accepted.
    for (int depth = 0; depth < 64 && !walk.empty(); ++depth) {
        for (const auto& list : kEvents) {
            if (list.owner != walk) continue;
            for (auto name : list.events) {
                if (name == eventName) return true;
            }
        }
        walk = RegisteredBaseName(walk);
    }
    return false;
}

hstring RegisteredBaseName(std::u16string_view className) {
    const ClassInfo* info = FindClass(className);
    // Unregistered names give an empty string, which ends every base-chain walk here.
    return info != nullptr ? info->BaseName : hstring();
}

}  // namespace markup

std::shared_ptr<IXamlMetadataProvider> BuiltinMetadataProvider() {
    RegisterMetadataClasses();
    // A heap-held provider that is never freed, so every call returns the same instance.
    static const std::shared_ptr<BuiltinProvider>* provider = new std::shared_ptr<BuiltinProvider>(std::make_shared<BuiltinProvider>());
    return *provider;
}

std::shared_ptr<Object> ActivateInstance(std::u16string_view runtimeClassName) {
    RegisterMetadataClasses();
    // Asking for the provider class by name makes a new provider each time, not the shared one.
    if (runtimeClassName == kControlsMetadataProviderClass) return std::make_shared<BuiltinProvider>();
    const ClassInfo* info = FindClass(runtimeClassName);
    // Unknown classes, and classes without an activator such as Window and Application, raise
    // class-not-available.
    if (info == nullptr || !info->Activate) {
        throw hresult_class_not_available(u"No runtime class " + hstring(runtimeClassName) + u" can be made.");
    }
    return info->Activate();
}

}  // namespace xui
