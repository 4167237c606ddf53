/*
 * A process-wide registry of dependency properties, class descriptions and enumeration
 * descriptions, plus the per-object value store that dependency objects use. Register hands each
 * property a dense numeric id, and objects key their local values by that id. The Find functions
 * resolve properties by name: through a class's BaseName chain, through an instance's IsInstance
 * tests, or by attached owner. SetValue, ClearValue and CoerceValue all end in StoreValue.
 * StoreValue updates the local value list and raises change notifications only when the effective
 * value really changes. The lookups first call EnsureBuiltInTypesRegistered, so the built-in types
 * are registered before the first query.
 */
#include "xui/dependency.h"

#include <map>
#include <mutex>

namespace xui {

namespace {

// One shared registry guarded by a single mutex. The mutex is recursive, so code that runs under
// the lock on the same thread can call back into the registry functions without deadlocking.
struct Registry {
    std::recursive_mutex mutex;
    std::vector<DependencyPropertyPtr> properties;
    // std::less<> enables heterogeneous lookup, so find() can take a u16string_view without
    // building an hstring. Entries are held through unique_ptr so that ClassInfo pointers handed
    // out stay at a fixed address.
    std::map<hstring, std::unique_ptr<ClassInfo>, std::less<>> classes;
    std::map<hstring, std::unique_ptr<EnumInfo>, std::less<>> enums;
};

Registry& registry() {
    // The registry is leaked on purpose, so that code running during static destruction can still
    // use it.
    static Registry* instance = new Registry();  // lives to process end: identifiers outlast every static
    return *instance;
}

class UnsetValueMarker final : public Object {
public:
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.DependencyProperty.UnsetValue"; }
};

std::u16string_view ShortName(std::u16string_view name) {
    auto dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? name : name.substr(dot + 1);
}

// Folds only ASCII A–Z; every other code unit compares exactly.
char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The check a property type name implies (see DependencyProperty).
bool AcceptsByTypeName(const TypeName& type, const Object* v) {
    const hstring& n = type.Name;
    if (n == u"Object") return true;
    if (n == u"String") return dynamic_cast<const Boxed<hstring>*>(v) != nullptr;
    if (n == u"Boolean") return dynamic_cast<const Boxed<bool>*>(v) != nullptr;
    if (n == u"Int32") return dynamic_cast<const Boxed<std::int32_t>*>(v) != nullptr;
    if (n == u"UInt32") return dynamic_cast<const Boxed<std::uint32_t>*>(v) != nullptr;
    if (n == u"Int64") return dynamic_cast<const Boxed<std::int64_t>*>(v) != nullptr;
    if (n == u"Double") return dynamic_cast<const Boxed<double>*>(v) != nullptr;
    if (n == u"Single") return dynamic_cast<const Boxed<float>*>(v) != nullptr;
    if (const EnumInfo* e = FindEnum(n)) return v != nullptr && e->Unbox && e->Unbox(v).has_value();
    if (const ClassInfo* c = FindClass(n)) return v == nullptr || !c->IsInstance || c->IsInstance(*v);
    return true;
}

// Set only while RegisterBuiltInTypes runs. Lookups made during that call then return at once
// instead of starting registration again.
bool registeringBuiltIns = false;

}  // namespace

// ---------------------------------------------------------------------------
// DependencyProperty

DependencyProperty::DependencyProperty(hstring name, TypeName type, TypeName owner, PropertyMetadata metadata,
                                       ValueCheck check, bool attached, std::uint32_t id)
    : name_(std::move(name)),
      type_(std::move(type)),
      owner_(std::move(owner)),
      metadata_(std::move(metadata)),
      check_(std::move(check)),
      attached_(attached),
      id_(id) {}

namespace {
// The id is the property's index in the registry list. Properties are never removed, so ids stay
// unique and dense: the first registered property gets 0, the next 1.
DependencyPropertyPtr DoRegister(hstring name, TypeName propertyType, TypeName ownerType, PropertyMetadata metadata,
                                 ValueCheck check, bool attached) {
    if (name.empty()) throw hresult_invalid_argument(u"A dependency property needs a name.");
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto id = static_cast<std::uint32_t>(r.properties.size());
    auto property = std::make_shared<DependencyProperty>(std::move(name), std::move(propertyType), std::move(ownerType),
                                                         std::move(metadata), std::move(check), attached, id);
    r.properties.push_back(property);
    return property;
}
}  // namespace

DependencyPropertyPtr DependencyProperty::Register(hstring name, TypeName propertyType, TypeName ownerType,
                                                   PropertyMetadata metadata) {
    return DoRegister(std::move(name), std::move(propertyType), std::move(ownerType), std::move(metadata), nullptr, false);
}
DependencyPropertyPtr DependencyProperty::Register(hstring name, TypeName propertyType, TypeName ownerType,
                                                   PropertyMetadata metadata, ValueCheck check) {
    return DoRegister(std::move(name), std::move(propertyType), std::move(ownerType), std::move(metadata),
                      std::move(check), false);
}
DependencyPropertyPtr DependencyProperty::RegisterAttached(hstring name, TypeName propertyType, TypeName ownerType,
                                                           PropertyMetadata metadata) {
    return DoRegister(std::move(name), std::move(propertyType), std::move(ownerType), std::move(metadata), nullptr, true);
}
DependencyPropertyPtr DependencyProperty::RegisterAttached(hstring name, TypeName propertyType, TypeName ownerType,
                                                           PropertyMetadata metadata, ValueCheck check) {
    return DoRegister(std::move(name), std::move(propertyType), std::move(ownerType), std::move(metadata),
                      std::move(check), true);
}

const std::shared_ptr<Object>& DependencyProperty::UnsetValue() {
    // Heap-allocated and never freed, like the registry. Callers compare against it by pointer
    // identity, so it must stay the same object for the life of the process.
    static const std::shared_ptr<Object>* marker = new std::shared_ptr<Object>(std::make_shared<UnsetValueMarker>());
    return *marker;
}

bool DependencyProperty::IsValueAcceptable(const Object* value) const {
    // Rejecting the marker means it can never be stored as a real value. SetValue turns it into
    // ClearValue before reaching this check.
    if (value == UnsetValue().get()) return false;
    // A custom check replaces the type-name check entirely; it is not combined with it.
    if (check_) return check_(value);
    return AcceptsByTypeName(type_, value);
}

// Looks for a non-attached property on the named class, then on its BaseName, and so on. Example:
// if class A has BaseName B, Find("A", "X") returns B's X when A declares none. The walk stops at
// an unregistered class, an empty base, or after 64 levels, which guards against a cycle.
DependencyPropertyPtr DependencyProperty::Find(std::u16string_view ownerClassName, std::u16string_view name) {
    EnsureBuiltInTypesRegistered();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    hstring owner(ownerClassName);
    for (int depth = 0; depth < 64 && !owner.empty(); ++depth) {
        for (const auto& p : r.properties) {
            if (!p->IsAttached() && p->OwnerType().Name == owner && p->Name() == name) return p;
        }
        auto it = r.classes.find(owner);
        if (it == r.classes.end()) break;
        owner = it->second->BaseName;
    }
    return nullptr;
}

DependencyPropertyPtr DependencyProperty::FindFor(const Object& instance, std::u16string_view name) {
    // The runtime class name path is tried first. The scan below is needed only when that name, or
    // one of its bases, is not registered.
    if (auto p = Find(instance.GetRuntimeClassName(), name)) return p;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The most derived owner class the instance belongs to wins: walk the
    // candidates and keep one whose owner derives from the others'.
    DependencyPropertyPtr best;
    for (const auto& p : r.properties) {
        if (p->IsAttached() || p->Name() != name) continue;
        auto it = r.classes.find(p->OwnerType().Name);
        // Only owners registered with an IsInstance test that accepts this instance are
        // candidates.
        if (it == r.classes.end() || !it->second->IsInstance || !it->second->IsInstance(instance)) continue;
        if (!best) {
            best = p;
            continue;
        }
        // Is p's owner a subclass of best's owner?
        hstring walk = it->second->BaseName;
        // p replaces best only when best's owner lies on p's BaseName chain. Two unrelated
        // candidates therefore keep whichever came first in registration order.
        for (int depth = 0; depth < 64 && !walk.empty(); ++depth) {
            if (walk == best->OwnerType().Name) {
                best = p;
                break;
            }
            auto b = r.classes.find(walk);
            if (b == r.classes.end()) break;
            walk = b->second->BaseName;
        }
    }
    return best;
}

DependencyPropertyPtr DependencyProperty::FindAttached(std::u16string_view ownerName, std::u16string_view name) {
    EnsureBuiltInTypesRegistered();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& p : r.properties) {
        if (!p->IsAttached() || p->Name() != name) continue;
        const hstring& owner = p->OwnerType().Name;
        // Accepts either the full owner name or its part after the last dot. An owner "N.Owner"
        // matches both "N.Owner" and "Owner", and the first registered match wins.
        if (owner == ownerName || ShortName(owner) == ownerName) return p;
    }
    return nullptr;
}

std::vector<DependencyPropertyPtr> DependencyProperty::PropertiesOf(std::u16string_view ownerClassName) {
    EnsureBuiltInTypesRegistered();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<DependencyPropertyPtr> result;
    for (const auto& p : r.properties) {
        // Matches the exact owner name, attached properties included; base classes are not
        // searched.
        if (p->OwnerType().Name == ownerClassName) result.push_back(p);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Classes and enumerations

void RegisterClass(ClassInfo info) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.classes[info.Name];
    // Re-registering a name overwrites the existing ClassInfo in place. Pointers returned earlier
    // by FindClass keep pointing at the current description.
    if (slot) {
        *slot = std::move(info);
    } else {
        slot = std::make_unique<ClassInfo>(std::move(info));
    }
}

const ClassInfo* FindClass(std::u16string_view name) {
    EnsureBuiltInTypesRegistered();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    // The pointer stays valid after the lock is released, because entries are never erased.
    return it == r.classes.end() ? nullptr : it->second.get();
}

std::vector<const ClassInfo*> RegisteredClasses() {
    EnsureBuiltInTypesRegistered();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<const ClassInfo*> result;
    for (const auto& [name, info] : r.classes) result.push_back(info.get());
    return result;
}

void RegisterEnumInfo(EnumInfo info) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Keyed by the enum's type name. A repeat registration replaces the contents in place, as
    // RegisterClass does.
    auto& slot = r.enums[info.Type.Name];
    if (slot) {
        *slot = std::move(info);
    } else {
        slot = std::make_unique<EnumInfo>(std::move(info));
    }
}

const EnumInfo* FindEnum(std::u16string_view typeName) {
    EnsureBuiltInTypesRegistered();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.enums.find(typeName);
    return it == r.enums.end() ? nullptr : it->second.get();
}

std::optional<std::int64_t> EnumInfo::ValueOf(std::u16string_view name) const {
    for (const auto& [member, value] : Values) {
        // Case-insensitive, with the first match in Values order winning, so "red" finds a member
        // named "Red".
        if (EqualsIgnoreCase(member, name)) return value;
    }
    return std::nullopt;
}

hstring EnumInfo::NameOf(std::int64_t value) const {
    for (const auto& [member, v] : Values) {
        // Returns the first member with this value, so aliases resolve to the earliest name. An
        // unknown value yields an empty hstring.
        if (v == value) return member;
    }
    return {};
}

namespace detail {
void RegisterBuiltInTypes();  // builtins.cpp
}

// The flags are tested again under the lock so that only one thread runs the registration. The
// registeringBuiltIns flag makes nested calls from inside the registration return immediately.
void EnsureBuiltInTypesRegistered() {
    static bool done = false;
    if (done || registeringBuiltIns) return;
    std::lock_guard lock(registry().mutex);
    if (done || registeringBuiltIns) return;
    registeringBuiltIns = true;
    detail::RegisterBuiltInTypes();
    registeringBuiltIns = false;
    done = true;
}

// ---------------------------------------------------------------------------
// DependencyObject

DependencyObject::DependencyObject() = default;
DependencyObject::~DependencyObject() = default;

// Returns a borrowed pointer: the local value if one exists, else the metadata default. No
// reference count is taken, so it is valid only while that value is held elsewhere.
const Object* DependencyObject::PeekValue(const DependencyProperty& property) const noexcept {
    for (const Entry& e : values_) {
        if (e.id == property.Id()) return e.value.get();
    }
    return property.GetMetadata().DefaultValue().get();
}

// Values live in a small unsorted list keyed by property id, so each lookup is a linear scan.
std::shared_ptr<Object> DependencyObject::GetValue(const DependencyPropertyPtr& property) const {
    if (!property) throw hresult_invalid_argument(u"No dependency property given.");
    for (const Entry& e : values_) {
        if (e.id == property->Id()) return e.value;
    }
    return property->GetMetadata().DefaultValue();
}

std::shared_ptr<Object> DependencyObject::ReadLocalValue(const DependencyPropertyPtr& property) const {
    if (!property) throw hresult_invalid_argument(u"No dependency property given.");
    for (const Entry& e : values_) {
        if (e.id == property->Id()) return e.value;
    }
    // Returns the UnsetValue marker rather than the default, so callers can tell "no local value"
    // apart from a local value equal to the default.
    return DependencyProperty::UnsetValue();
}

bool DependencyObject::HasLocalValue(const DependencyPropertyPtr& property) const noexcept {
    if (!property) return false;
    for (const Entry& e : values_) {
        if (e.id == property->Id()) return true;
    }
    return false;
}

// Validation runs twice: once on the given value and again on the coerce callback's result. Either
// failure throws before anything is stored.
void DependencyObject::SetValue(const DependencyPropertyPtr& property, const std::shared_ptr<Object>& value) {
    if (!property) throw hresult_invalid_argument(u"No dependency property given.");
    if (value == DependencyProperty::UnsetValue()) {
        ClearValue(property);
        return;
    }
    if (!property->IsValueAcceptable(value.get())) {
        throw hresult_invalid_argument(u"The value does not have the type of the property '" + property->Name() + u"'.");
    }
    std::shared_ptr<Object> stored = value;
    if (const auto& coerce = property->GetMetadata().CoerceCallback()) {
        stored = coerce(*this, value);
        if (!property->IsValueAcceptable(stored.get())) {
            throw hresult_invalid_argument(u"The coerced value does not have the type of the property '" +
                                           property->Name() + u"'.");
        }
    }
    StoreValue(property, std::move(stored), false);
}

void DependencyObject::ClearValue(const DependencyPropertyPtr& property) {
    if (!property) throw hresult_invalid_argument(u"No dependency property given.");
    if (!HasLocalValue(property)) return;
    // Passing the default as the new value makes the change event report old versus default. The
    // true flag removes the entry instead of storing the default locally.
    StoreValue(property, property->GetMetadata().DefaultValue(), true);
}

// Coerces the effective value, which may be the default, and stores the result as a local value. A
// result the property rejects is dropped silently rather than thrown.
void DependencyObject::CoerceValue(const DependencyPropertyPtr& property) {
    if (!property) throw hresult_invalid_argument(u"No dependency property given.");
    const auto& coerce = property->GetMetadata().CoerceCallback();
    if (!coerce) return;
    auto current = GetValue(property);
    auto stored = coerce(*this, current);
    if (!property->IsValueAcceptable(stored.get())) return;
    StoreValue(property, std::move(stored), false);
}

void DependencyObject::StoreValue(const DependencyPropertyPtr& property, std::shared_ptr<Object> value, bool clear) {
    // The validation hook runs before any change. If an override throws, the stored values are
    // left as they were.
    ValidatePropertyValue(*property, value);
    // The old effective value is read before the list is modified, so the event reports the true
    // previous value.
    std::shared_ptr<Object> old = GetValue(property);
    auto it = values_.begin();
    for (; it != values_.end(); ++it) {
        if (it->id == property->Id()) break;
    }
    if (clear) {
        if (it != values_.end()) values_.erase(it);
    } else if (it != values_.end()) {
        it->value = value;
    } else {
        values_.push_back(Entry{property->Id(), value});
    }
    // No notification when the effective value is unchanged, for example when clearing a local
    // value that equals the default.
    if (ValuesEqual(old, value)) return;
    DependencyPropertyChangedEventArgs args(property, std::move(old), std::move(value));
    // The object's own override is notified before the property's metadata callback.
    OnPropertyChanged(args);
    if (const auto& callback = property->GetMetadata().ChangedCallback()) callback(*this, args);
}

void DependencyObject::ValidatePropertyValue(const DependencyProperty&, const std::shared_ptr<Object>&) {}
void DependencyObject::OnPropertyChanged(const DependencyPropertyChangedEventArgs&) {}

}  // namespace xui
