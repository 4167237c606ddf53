/*
 * Turns the program's static type and member tables into XAML type and member objects on demand.
 * Names are looked up in TypeInfos and MemberInfos, and each row becomes a XamlUserType, a
 * XamlSystemBaseType or a XamlMember. XamlTypeInfoProvider caches types weakly by full name and
 * members strongly by long name ("Type.Member"). It asks fallback metadata providers when a type
 * is missing or is a non-local return-type stub. Types and members hold the provider and resolve
 * related types and members back through it by name, so the member cache and the provider keep
 * each other alive until ReleaseMemberCache runs. XamlMetaDataProvider creates that provider
 * lazily and releases its member cache on destruction, and ProgramMetadataProvider chooses between
 * an installed provider and the program's own.
 */
#include "quor/system_tray/xaml_type_info.h"

namespace quor::system_tray {

namespace {

// A negative index marks "no such row" and gives an empty name, which FindTypeByName answers with
// null without taking its lock.
std::u16string_view RowName(std::int32_t index) {
    return index < 0 ? std::u16string_view() : std::u16string_view(TypeInfos[index].typeName);
}

// Always throws; [[noreturn]] lets functions with a return type end in a call to it.
[[noreturn]] void NotImplemented(std::u16string_view what) {
    throw xui::hresult_not_implemented(xui::hstring(what));
}

}  // namespace

// ---------------------------------------------------------------------------
// Row lookups

const TypeInfo* FindTypeRow(std::u16string_view fullName) {
    // Rows are grouped by name length: names of length L occupy TypeInfos[TypeNameLengthIndex[L]]
    // up to, but not including, TypeNameLengthIndex[L + 1]. For example, "Int32" has length 5, the
    // index gives 0 and 1, and only row 0 is compared. An empty name gets an empty range, so the
    // terminator row is never matched.
    const std::size_t length = fullName.size();
    // The bound keeps length + 1 inside the index, so a name longer than every bucket is simply
    // not found.
    if (length >= static_cast<std::size_t>(kTypeNameLengthIndexSize - 1)) return nullptr;
    const std::int32_t first = TypeNameLengthIndex[length];
    const std::int32_t last = TypeNameLengthIndex[length + 1];
    for (std::int32_t i = first; i < last; ++i) {
        if (fullName == TypeInfos[i].typeName) return &TypeInfos[i];
    }
    return nullptr;
}

// The split is at the last dot because type names contain dots:
// "quor_system_tray.SliderControl.Min" gives the type "quor_system_tray.SliderControl" and the
// member "Min". A type's members run from its firstMemberIndex to the next row's, and the
// terminator row closes the last type's range.
const MemberInfo* FindMemberRow(std::u16string_view longName) {
    const auto dot = longName.rfind(u'.');
    if (dot == std::u16string_view::npos) return nullptr;
    const TypeInfo* row = FindTypeRow(longName.substr(0, dot));
    if (row == nullptr) return nullptr;
    const std::u16string_view shortName = longName.substr(dot + 1);
    for (std::int32_t m = row->firstMemberIndex; m < (row + 1)->firstMemberIndex; ++m) {
        if (shortName == MemberInfos[m].shortName) return &MemberInfos[m];
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// XamlUserType

XamlUserType::XamlUserType(std::shared_ptr<XamlTypeInfoProvider> provider, xui::hstring fullName,
                           std::shared_ptr<xui::IXamlType> baseType)
    : provider_(std::move(provider)), fullName_(std::move(fullName)), baseType_(std::move(baseType)) {}

// The stored name is a long name; when it is empty, FindMemberByLongName returns null.
std::shared_ptr<xui::IXamlMember> XamlUserType::ContentProperty() const {
    return provider_->FindMemberByLongName(contentPropertyName_);
}

std::shared_ptr<xui::IXamlType> XamlUserType::ItemType() const { return provider_->FindTypeByName(itemTypeName_); }

std::shared_ptr<xui::IXamlType> XamlUserType::KeyType() const { return provider_->FindTypeByName(keyTypeName_); }

// Rows without an activator, such as system types or the vector stub, throw instead of
// constructing.
std::shared_ptr<xui::Object> XamlUserType::ActivateInstance() const {
    if (activator_ == nullptr) NotImplemented(u"The type " + fullName_ + u" cannot be constructed.");
    return activator_();
}

std::shared_ptr<xui::Object> XamlUserType::CreateFromString(const xui::hstring& value) const {
    // No row of the table has a boxed type, a create-from-string function or
    // a converter; the chain is kept so that the answer follows the table.
    if (boxedType_) return boxedType_->CreateFromString(value);
    // The converter receives this type as well as the text.
    if (fromStringConverter_ != nullptr) return fromStringConverter_(*this, value);
    NotImplemented(u"The type " + fullName_ + u" cannot be made from text.");
}

// memberNames_ holds only this row's own members, mapped from short to long name in
// CreateTypeObject. Members of base types are not found here. The member object itself is built
// lazily and cached by the provider.
std::shared_ptr<xui::IXamlMember> XamlUserType::GetMember(const xui::hstring& name) const {
    auto it = memberNames_.find(name);
    if (it == memberNames_.end()) return nullptr;
    return provider_->FindMemberByLongName(it->second);
}

// Only rows that carry the matching adder accept items; every other type throws not-implemented
// here, and AddToMap does the same.
void XamlUserType::AddToVector(const std::shared_ptr<xui::Object>& instance,
                               const std::shared_ptr<xui::Object>& value) const {
    if (collectionAdd_ == nullptr) NotImplemented(u"The type " + fullName_ + u" is not a collection.");
    collectionAdd_(instance, value);
}

void XamlUserType::AddToMap(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& key,
                            const std::shared_ptr<xui::Object>& value) const {
    if (dictionaryAdd_ == nullptr) NotImplemented(u"The type " + fullName_ + u" is not a dictionary.");
    dictionaryAdd_(instance, key, value);
}

// ---------------------------------------------------------------------------
// XamlSystemBaseType: only the name is known.

std::shared_ptr<xui::IXamlType> XamlSystemBaseType::BaseType() const { NotImplemented(fullName_); }
// Like BaseType, each query on a system type throws not-implemented with only the type's name. A
// caller can hold the type and read its name, but cannot query anything else.
std::shared_ptr<xui::IXamlMember> XamlSystemBaseType::ContentProperty() const { NotImplemented(fullName_); }
bool XamlSystemBaseType::IsArray() const { NotImplemented(fullName_); }
bool XamlSystemBaseType::IsCollection() const { NotImplemented(fullName_); }
bool XamlSystemBaseType::IsConstructible() const { NotImplemented(fullName_); }
bool XamlSystemBaseType::IsDictionary() const { NotImplemented(fullName_); }
bool XamlSystemBaseType::IsMarkupExtension() const { NotImplemented(fullName_); }
bool XamlSystemBaseType::IsBindable() const { NotImplemented(fullName_); }
std::shared_ptr<xui::IXamlType> XamlSystemBaseType::ItemType() const { NotImplemented(fullName_); }
std::shared_ptr<xui::IXamlType> XamlSystemBaseType::KeyType() const { NotImplemented(fullName_); }
std::shared_ptr<xui::IXamlType> XamlSystemBaseType::BoxedType() const { NotImplemented(fullName_); }
std::shared_ptr<xui::Object> XamlSystemBaseType::ActivateInstance() const { NotImplemented(fullName_); }
std::shared_ptr<xui::Object> XamlSystemBaseType::CreateFromString(const xui::hstring&) const {
    NotImplemented(fullName_);
}
std::shared_ptr<xui::IXamlMember> XamlSystemBaseType::GetMember(const xui::hstring&) const {
    NotImplemented(fullName_);
}
void XamlSystemBaseType::AddToVector(const std::shared_ptr<xui::Object>&, const std::shared_ptr<xui::Object>&) const {
    NotImplemented(fullName_);
}
void XamlSystemBaseType::AddToMap(const std::shared_ptr<xui::Object>&, const std::shared_ptr<xui::Object>&,
                                  const std::shared_ptr<xui::Object>&) const {
    NotImplemented(fullName_);
}
void XamlSystemBaseType::RunInitializer() const { NotImplemented(fullName_); }

// ---------------------------------------------------------------------------
// XamlMember

XamlMember::XamlMember(std::shared_ptr<XamlTypeInfoProvider> provider, xui::hstring name, xui::hstring typeName)
    : provider_(std::move(provider)), name_(std::move(name)), typeName_(std::move(typeName)) {}

// The name comes from the row's targetTypeIndex; -1 gives an empty name and therefore null.
std::shared_ptr<xui::IXamlType> XamlMember::TargetType() const { return provider_->FindTypeByName(targetTypeName_); }

std::shared_ptr<xui::IXamlType> XamlMember::Type() const { return provider_->FindTypeByName(typeName_); }

// The row's getter does its own checks of the instance's class and the member's registration.
std::shared_ptr<xui::Object> XamlMember::GetValue(const std::shared_ptr<xui::Object>& instance) const {
    return getter_(instance);
}

void XamlMember::SetValue(const std::shared_ptr<xui::Object>& instance,
                          const std::shared_ptr<xui::Object>& value) const {
    // Rows of read-only members carry no setter, so writing to them throws here.
    if (setter_ == nullptr) NotImplemented(u"The member " + name_ + u" is read-only.");
    setter_(instance, value);
}

// ---------------------------------------------------------------------------
// XamlTypeInfoProvider

std::shared_ptr<xui::IXamlType> XamlTypeInfoProvider::CreateTypeObject(std::u16string_view fullName) {
    // Unknown names give null, which lets FindTypeByName try the fallback providers.
    const TypeInfo* row = FindTypeRow(fullName);
    if (row == nullptr) return nullptr;
    if ((row->flags & TypeInfoFlag_IsSystemType) != 0) {
        return std::make_shared<XamlSystemBaseType>(xui::hstring(fullName));
    }

    // The base is resolved recursively through the cache. MainWindow's row, for instance, leads to
    // the system row "Microsoft.UI.Xaml.Window". This runs while FindTypeByName already holds
    // typeLock_, so that lock has to allow re-entry.
    auto baseType = FindTypeByName(RowName(row->baseTypeIndex));
    auto type = std::make_shared<XamlUserType>(shared_from_this(), xui::hstring(fullName), std::move(baseType));
    type->kindOfType_ = row->kindOfType;
    type->activator_ = row->activator;
    type->collectionAdd_ = row->collectionAdd;
    type->dictionaryAdd_ = row->dictionaryAdd;
    type->fromStringConverter_ = row->fromStringConverter;
    type->contentPropertyName_ = row->contentPropertyName;
    type->isLocalType_ = (row->flags & TypeInfoFlag_IsLocalType) != 0;
    type->isReturnTypeStub_ = (row->flags & TypeInfoFlag_IsReturnTypeStub) != 0;
    type->isBindable_ = (row->flags & TypeInfoFlag_IsBindable) != 0;
    type->isMarkupExtension_ = (row->flags & TypeInfoFlag_IsMarkupExtension) != 0;
    type->boxedType_ = FindTypeByName(RowName(row->boxedTypeIndex));
    // Records each member's long name, for example "Min" becomes
    // "quor_system_tray.SliderControl.Min", which GetMember later hands to FindMemberByLongName.
    for (std::int32_t m = row->firstMemberIndex; m < (row + 1)->firstMemberIndex; ++m) {
        xui::hstring shortName(MemberInfos[m].shortName);
        type->memberNames_.emplace(shortName, type->fullName_ + u"." + shortName);
    }
    return type;
}

std::shared_ptr<xui::IXamlMember> XamlTypeInfoProvider::CreateMemberObject(std::u16string_view longName) {
    const MemberInfo* row = FindMemberRow(longName);
    if (row == nullptr) return nullptr;
    // The member's type name comes from its typeIndex row. The Children member, for example, names
    // the TreeViewNode vector row.
    auto member = std::make_shared<XamlMember>(shared_from_this(), xui::hstring(row->shortName),
                                               xui::hstring(RowName(row->typeIndex)));
    member->getter_ = row->getter;
    member->setter_ = row->setter;
    member->targetTypeName_ = xui::hstring(RowName(row->targetTypeIndex));
    member->isReadOnly_ = row->isReadOnly;
    member->isDependencyProperty_ = row->isDependencyProperty;
    member->isAttachable_ = row->isAttachable;
    return member;
}

// A missing type needs a fallback, and so does one of this program's own types that is a
// return-type stub and not local. Any other object, including one that does not implement
// IXamlUserType, is kept.
bool XamlTypeInfoProvider::NeedsFallback(const std::shared_ptr<xui::IXamlType>& type) {
    if (!type) return true;
    auto* own = dynamic_cast<const IXamlUserType*>(type.get());
    return own != nullptr && own->IsReturnTypeStub() && !own->IsLocalType();
}

std::shared_ptr<xui::IXamlType> XamlTypeInfoProvider::FindTypeByName(std::u16string_view fullName) {
    if (fullName.empty()) return nullptr;
    std::lock_guard lock(typeLock_);
    // The cache holds weak references, so a type survives only while someone uses it; an expired
    // entry falls through and is rebuilt from its row.
    if (auto it = typeCache_.find(fullName); it != typeCache_.end()) {
        if (auto live = it->second.lock()) return live;
    }
    auto type = CreateTypeObject(fullName);
    // A fallback result replaces the own type only when there was none or when the fallback type
    // can be constructed. Otherwise the stub is kept.
    if (NeedsFallback(type)) {
        auto other = CheckOtherMetadataProvidersForName(fullName);
        if (other && (!type || other->IsConstructible())) type = std::move(other);
    }
    // The entry is keyed by the result's own FullName, which for a fallback type is whatever that
    // provider reports.
    if (type) typeCache_.insert_or_assign(type->FullName(), std::weak_ptr<xui::IXamlType>(type));
    return type;
}

// The name lookup may already have tried the providers by name; a second round by TypeName runs
// only if the result still needs a fallback.
std::shared_ptr<xui::IXamlType> XamlTypeInfoProvider::FindTypeByTypeName(const xui::TypeName& typeName) {
    auto type = FindTypeByName(typeName.Name);
    if (NeedsFallback(type)) {
        auto other = CheckOtherMetadataProvidersForType(typeName);
        if (other && (!type || other->IsConstructible())) type = std::move(other);
    }
    return type;
}

std::shared_ptr<xui::IXamlMember> XamlTypeInfoProvider::FindMemberByLongName(std::u16string_view longName) {
    if (longName.empty()) return nullptr;
    std::lock_guard lock(memberLock_);
    // Members are cached strongly, so each one stays alive, holding this provider, until
    // ReleaseMemberCache empties the cache.
    if (auto it = memberCache_.find(longName); it != memberCache_.end()) return it->second;
    auto member = CreateMemberObject(longName);
    if (member) memberCache_.emplace(xui::hstring(longName), member);
    return member;
}

// The providers are built once, under typeLock_, from fallbackFactory_ when it is set and
// otherwise by activating the platform's controls metadata provider. An activation that does not
// yield a metadata provider throws, and nothing is stored, so the next call tries again.
const std::vector<std::shared_ptr<xui::IXamlMetadataProvider>>& XamlTypeInfoProvider::FallbackProviders() {
    std::lock_guard lock(typeLock_);
    if (fallbackProviders_.empty()) {
        std::shared_ptr<xui::IXamlMetadataProvider> provider;
        if (fallbackFactory_ != nullptr) {
            provider = fallbackFactory_();
        } else {
            provider = std::dynamic_pointer_cast<xui::IXamlMetadataProvider>(
                xui::ActivateInstance(xui::kControlsMetadataProviderClass));
        }
        if (!provider) throw xui::hresult_no_interface(u"The controls' metadata provider is not a metadata provider.");
        fallbackProviders_.push_back(std::move(provider));
    }
    return fallbackProviders_;
}

// The first constructible answer wins at once; otherwise the last non-null answer is returned, or
// null if no provider knew the name.
std::shared_ptr<xui::IXamlType> XamlTypeInfoProvider::CheckOtherMetadataProvidersForName(std::u16string_view fullName) {
    std::lock_guard lock(typeLock_);
    std::shared_ptr<xui::IXamlType> candidate;
    const xui::hstring name(fullName);
    for (const auto& provider : FallbackProviders()) {
        auto type = provider->GetXamlType(name);
        if (!type) continue;
        if (type->IsConstructible()) return type;
        candidate = std::move(type);
    }
    return candidate;
}

std::shared_ptr<xui::IXamlType> XamlTypeInfoProvider::CheckOtherMetadataProvidersForType(const xui::TypeName& typeName) {
    std::lock_guard lock(typeLock_);
    std::shared_ptr<xui::IXamlType> candidate;
    for (const auto& provider : FallbackProviders()) {
        auto type = provider->GetXamlType(typeName);
        if (!type) continue;
        if (type->IsConstructible()) return type;
        candidate = std::move(type);
    }
    return candidate;
}

std::size_t XamlTypeInfoProvider::TypeCacheSize() {
    std::lock_guard lock(typeLock_);
    return typeCache_.size();
}

std::size_t XamlTypeInfoProvider::MemberCacheSize() {
    std::lock_guard lock(memberLock_);
    return memberCache_.size();
}

// Swapping the map out empties the cache while the lock is held; the members are then destroyed
// after the lock is released.
void XamlTypeInfoProvider::ReleaseMemberCache() {
    std::map<xui::hstring, std::shared_ptr<xui::IXamlMember>, std::less<>> released;
    {
        std::lock_guard lock(memberLock_);
        released.swap(memberCache_);
    }
    // The members go here, outside the lock (the last of them may take this
    // provider with it only once the caller lets go of it too).
}

// ---------------------------------------------------------------------------
// XamlMetaDataProvider

XamlMetaDataProvider::~XamlMetaDataProvider() {
    // Dropping the cached members breaks their references back to the provider, so the provider
    // can be destroyed along with this object.
    if (provider_) provider_->ReleaseMemberCache();
}

// The provider is created on first use and passed the fallback factory that this object holds.
const std::shared_ptr<XamlTypeInfoProvider>& XamlMetaDataProvider::Provider() {
    if (!provider_) provider_ = std::make_shared<XamlTypeInfoProvider>(fallbackFactory_);
    return provider_;
}

std::shared_ptr<xui::IXamlType> XamlMetaDataProvider::GetXamlType(const xui::TypeName& type) {
    return Provider()->FindTypeByTypeName(type);
}

std::shared_ptr<xui::IXamlType> XamlMetaDataProvider::GetXamlType(const xui::hstring& fullName) {
    return Provider()->FindTypeByName(fullName);
}

// ---------------------------------------------------------------------------
// The program's provider

namespace {
// installed is a weak reference to a provider supplied from outside; own is the program's default,
// created lazily and kept for good.
struct ProgramProviderState {
    std::mutex mutex;
    std::weak_ptr<xui::IXamlMetadataProvider> installed;
    std::shared_ptr<XamlMetaDataProvider> own;
};
ProgramProviderState& programProvider() {
    static ProgramProviderState* state = new ProgramProviderState();  // outlives every static user
    return *state;
}
}  // namespace

// A live installed provider takes precedence; once it is gone, the default provider is created
// once and returned from then on.
std::shared_ptr<xui::IXamlMetadataProvider> ProgramMetadataProvider() {
    auto& state = programProvider();
    std::lock_guard lock(state.mutex);
    if (auto installed = state.installed.lock()) return installed;
    if (!state.own) state.own = std::make_shared<XamlMetaDataProvider>();
    return state.own;
}

// Only a weak reference is stored, so the caller must keep the provider alive. Passing null, or
// letting it expire, brings back the default.
void SetProgramMetadataProvider(std::shared_ptr<xui::IXamlMetadataProvider> provider) {
    auto& state = programProvider();
    std::lock_guard lock(state.mutex);
    state.installed = provider;
}

}  // namespace quor::system_tray
