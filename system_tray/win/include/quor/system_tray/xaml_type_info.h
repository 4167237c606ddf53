#pragma once

// The program's answer to the markup loader's questions about types: two
// constant tables (TypeInfos, MemberInfos) and the provider that looks names
// up in them, falls back to the platform controls' provider for the rest,
// and caches what it made.
//
//   auto provider = std::make_shared<XamlMetaDataProvider>();
//   auto type = provider->GetXamlType(u"quor_system_tray.SliderControl");
//   auto slider = type->ActivateInstance();                  // loads its markup
//   type->GetMember(u"Value")->SetValue(slider, xui::box_value(30.0));
//
// Lookups are exact and case-sensitive. Type objects are cached weakly (a
// name gives the same object while someone holds it), member objects
// strongly (for the provider's life). Two recursive locks guard the caches;
// no path holds both.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "xui/dependency.h"
#include "xui/metadata.h"
#include "xui/object.h"

namespace quor::system_tray {

// ---------------------------------------------------------------------------
// Tables

using Activator = std::shared_ptr<xui::Object> (*)();
using CollectionAdd = void (*)(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& item);
using DictionaryAdd = void (*)(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& key,
                               const std::shared_ptr<xui::Object>& item);
using FromStringConverter = std::shared_ptr<xui::Object> (*)(const xui::IXamlType& type, const xui::hstring& text);
using Getter = std::shared_ptr<xui::Object> (*)(const std::shared_ptr<xui::Object>& instance);
using Setter = void (*)(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& value);

// Row flags of the type table.
enum TypeInfoFlags : std::uint32_t {
    TypeInfoFlag_None = 0x0,
    TypeInfoFlag_IsLocalType = 0x1,        // the program's own type
    TypeInfoFlag_IsSystemType = 0x2,       // answered by a name-only type object
    TypeInfoFlag_IsReturnTypeStub = 0x4,
    TypeInfoFlag_IsBindable = 0x8,
    TypeInfoFlag_IsMarkupExtension = 0x10,
};

struct TypeInfo {
    const char16_t* typeName;
    const char16_t* contentPropertyName;
    Activator activator;
    CollectionAdd collectionAdd;
    DictionaryAdd dictionaryAdd;
    FromStringConverter fromStringConverter;
    std::int32_t baseTypeIndex;
    std::int32_t firstMemberIndex;
    std::int32_t firstEnumValueIndex;
    std::int32_t createFromStringIndex;
    xui::TypeKind kindOfType;
    std::uint32_t flags;
    std::int32_t boxedTypeIndex;
};

struct MemberInfo {
    const char16_t* shortName;
    Getter getter;
    Setter setter;
    std::int32_t typeIndex;
    std::int32_t targetTypeIndex;
    bool isReadOnly;
    bool isDependencyProperty;
    bool isAttachable;
};

inline constexpr std::int32_t kTypeInfoCount = 37;    // rows 0..36; row 37 terminates
inline constexpr std::int32_t kMemberInfoCount = 46;
inline constexpr std::int32_t kTypeNameLengthIndexSize = 83;

// Ordered by ascending length of the full name (TypeNameLengthIndex depends
// on it); the members of row i are MemberInfos[first(i) .. first(i + 1)).
extern const TypeInfo TypeInfos[kTypeInfoCount + 1];
// Entry L = the number of rows whose name is shorter than L characters.
extern const std::int32_t TypeNameLengthIndex[kTypeNameLengthIndexSize];
extern const MemberInfo MemberInfos[kMemberInfoCount];

// The row of a full type name (exact, case-sensitive), or nullptr.
const TypeInfo* FindTypeRow(std::u16string_view fullName);
// The member row of a long member name ("<full type name>.<short name>"):
// only that type's own rows are searched. nullptr when absent.
const MemberInfo* FindMemberRow(std::u16string_view longName);

// ---------------------------------------------------------------------------
// Type and member objects

// The private interface of the provider's own type objects; type objects of
// other providers do not implement it.
class IXamlUserType {
public:
    virtual ~IXamlUserType() = default;
    virtual bool IsReturnTypeStub() const = 0;
    virtual bool IsLocalType() const = 0;
};

class XamlTypeInfoProvider;

// A table type object: every row without the system flag.
class XamlUserType final : public xui::IXamlType, public IXamlUserType {
public:
    XamlUserType(std::shared_ptr<XamlTypeInfoProvider> provider, xui::hstring fullName,
                 std::shared_ptr<xui::IXamlType> baseType);

    std::shared_ptr<xui::IXamlType> BaseType() const override { return baseType_; }
    std::shared_ptr<xui::IXamlMember> ContentProperty() const override;
    xui::hstring FullName() const override { return fullName_; }
    bool IsArray() const override { return isArray_; }
    bool IsCollection() const override { return collectionAdd_ != nullptr; }
    bool IsConstructible() const override { return activator_ != nullptr; }
    bool IsDictionary() const override { return dictionaryAdd_ != nullptr; }
    bool IsMarkupExtension() const override { return isMarkupExtension_; }
    bool IsBindable() const override { return isBindable_; }
    std::shared_ptr<xui::IXamlType> ItemType() const override;
    std::shared_ptr<xui::IXamlType> KeyType() const override;
    std::shared_ptr<xui::IXamlType> BoxedType() const override { return boxedType_; }
    xui::TypeName UnderlyingType() const override { return xui::TypeName{fullName_, kindOfType_}; }
    std::shared_ptr<xui::Object> ActivateInstance() const override;
    std::shared_ptr<xui::Object> CreateFromString(const xui::hstring& value) const override;
    std::shared_ptr<xui::IXamlMember> GetMember(const xui::hstring& name) const override;
    void AddToVector(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& value) const override;
    void AddToMap(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& key,
                  const std::shared_ptr<xui::Object>& value) const override;
    void RunInitializer() const override {}

    bool IsReturnTypeStub() const override { return isReturnTypeStub_; }
    bool IsLocalType() const override { return isLocalType_; }

    xui::hstring GetRuntimeClassName() const override { return u"quor_system_tray.XamlUserType"; }

private:
    friend class XamlTypeInfoProvider;

    std::shared_ptr<XamlTypeInfoProvider> provider_;
    xui::hstring fullName_;
    std::shared_ptr<xui::IXamlType> baseType_;
    std::shared_ptr<xui::IXamlType> boxedType_;
    xui::hstring contentPropertyName_;
    xui::hstring itemTypeName_;  // never set
    xui::hstring keyTypeName_;   // never set
    xui::TypeKind kindOfType_ = xui::TypeKind::Custom;
    Activator activator_ = nullptr;
    CollectionAdd collectionAdd_ = nullptr;
    DictionaryAdd dictionaryAdd_ = nullptr;
    FromStringConverter fromStringConverter_ = nullptr;
    std::map<xui::hstring, xui::hstring, std::less<>> memberNames_;  // short name -> long name; fixed once published
    bool isArray_ = false;
    bool isMarkupExtension_ = false;
    bool isBindable_ = false;
    bool isReturnTypeStub_ = false;
    bool isLocalType_ = false;
};

// A name-only type object (the system rows): answers FullName and
// UnderlyingType (kind Primitive), everything else fails with
// hresult_not_implemented.
class XamlSystemBaseType final : public xui::IXamlType {
public:
    explicit XamlSystemBaseType(xui::hstring fullName) : fullName_(std::move(fullName)) {}

    std::shared_ptr<xui::IXamlType> BaseType() const override;
    std::shared_ptr<xui::IXamlMember> ContentProperty() const override;
    xui::hstring FullName() const override { return fullName_; }
    bool KnowsOnlyItsName() const override { return true; }
    bool IsArray() const override;
    bool IsCollection() const override;
    bool IsConstructible() const override;
    bool IsDictionary() const override;
    bool IsMarkupExtension() const override;
    bool IsBindable() const override;
    std::shared_ptr<xui::IXamlType> ItemType() const override;
    std::shared_ptr<xui::IXamlType> KeyType() const override;
    std::shared_ptr<xui::IXamlType> BoxedType() const override;
    xui::TypeName UnderlyingType() const override { return xui::TypeName{fullName_, xui::TypeKind::Primitive}; }
    std::shared_ptr<xui::Object> ActivateInstance() const override;
    std::shared_ptr<xui::Object> CreateFromString(const xui::hstring& value) const override;
    std::shared_ptr<xui::IXamlMember> GetMember(const xui::hstring& name) const override;
    void AddToVector(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& value) const override;
    void AddToMap(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& key,
                  const std::shared_ptr<xui::Object>& value) const override;
    void RunInitializer() const override;

    xui::hstring GetRuntimeClassName() const override { return u"quor_system_tray.XamlSystemBaseType"; }

private:
    xui::hstring fullName_;
};

class XamlMember final : public xui::IXamlMember {
public:
    XamlMember(std::shared_ptr<XamlTypeInfoProvider> provider, xui::hstring name, xui::hstring typeName);

    bool IsAttachable() const override { return isAttachable_; }
    bool IsDependencyProperty() const override { return isDependencyProperty_; }
    bool IsReadOnly() const override { return isReadOnly_; }
    xui::hstring Name() const override { return name_; }
    std::shared_ptr<xui::IXamlType> TargetType() const override;
    std::shared_ptr<xui::IXamlType> Type() const override;
    std::shared_ptr<xui::Object> GetValue(const std::shared_ptr<xui::Object>& instance) const override;
    void SetValue(const std::shared_ptr<xui::Object>& instance, const std::shared_ptr<xui::Object>& value) const override;

    xui::hstring GetRuntimeClassName() const override { return u"quor_system_tray.XamlMember"; }

private:
    friend class XamlTypeInfoProvider;

    std::shared_ptr<XamlTypeInfoProvider> provider_;
    xui::hstring name_;
    xui::hstring typeName_;
    xui::hstring targetTypeName_;
    Getter getter_ = nullptr;
    Setter setter_ = nullptr;
    bool isAttachable_ = false;
    bool isDependencyProperty_ = false;
    bool isReadOnly_ = false;
};

// ---------------------------------------------------------------------------
// Providers

// Makes the fallback provider when the list is first needed. The default
// activates kControlsMetadataProviderClass by name; tests put in others.
using FallbackProviderFactory = std::shared_ptr<xui::IXamlMetadataProvider> (*)();

class XamlTypeInfoProvider final : public std::enable_shared_from_this<XamlTypeInfoProvider> {
public:
    XamlTypeInfoProvider() = default;
    explicit XamlTypeInfoProvider(FallbackProviderFactory fallbackFactory) : fallbackFactory_(fallbackFactory) {}

    std::shared_ptr<xui::IXamlType> FindTypeByName(std::u16string_view fullName);
    std::shared_ptr<xui::IXamlType> FindTypeByTypeName(const xui::TypeName& typeName);
    std::shared_ptr<xui::IXamlMember> FindMemberByLongName(std::u16string_view longName);

    std::shared_ptr<xui::IXamlType> CreateTypeObject(std::u16string_view fullName);
    std::shared_ptr<xui::IXamlMember> CreateMemberObject(std::u16string_view longName);
    // The fallback provider list, filled on first use. An activation error
    // passes out and leaves the list empty.
    const std::vector<std::shared_ptr<xui::IXamlMetadataProvider>>& FallbackProviders();

    // For tests: how many entries each cache holds (live or not).
    std::size_t TypeCacheSize();
    std::size_t MemberCacheSize();

    // Lets go of the cached member objects. Each of them holds this
    // provider, so the strong cache would otherwise keep the provider alive
    // for ever; its XamlMetaDataProvider calls this when it goes. Member
    // objects that callers still hold stay usable.
    void ReleaseMemberCache();

private:
    std::shared_ptr<xui::IXamlType> CheckOtherMetadataProvidersForName(std::u16string_view fullName);
    std::shared_ptr<xui::IXamlType> CheckOtherMetadataProvidersForType(const xui::TypeName& typeName);
    static bool NeedsFallback(const std::shared_ptr<xui::IXamlType>& type);

    std::recursive_mutex typeLock_;
    std::recursive_mutex memberLock_;
    std::map<xui::hstring, std::weak_ptr<xui::IXamlType>, std::less<>> typeCache_;
    std::map<xui::hstring, std::shared_ptr<xui::IXamlMember>, std::less<>> memberCache_;
    std::vector<std::shared_ptr<xui::IXamlMetadataProvider>> fallbackProviders_;
    FallbackProviderFactory fallbackFactory_ = nullptr;
};

// The runtime class quor_system_tray.XamlMetaDataProvider: makes its
// XamlTypeInfoProvider on its first query and forwards to it.
class XamlMetaDataProvider final : public xui::Object, public xui::IXamlMetadataProvider {
public:
    XamlMetaDataProvider() = default;
    explicit XamlMetaDataProvider(FallbackProviderFactory fallbackFactory) : fallbackFactory_(fallbackFactory) {}
    ~XamlMetaDataProvider() override;

    std::shared_ptr<xui::IXamlType> GetXamlType(const xui::TypeName& type) override;
    std::shared_ptr<xui::IXamlType> GetXamlType(const xui::hstring& fullName) override;
    std::vector<xui::XmlnsDefinition> GetXmlnsDefinitions() override { return {}; }

    // The table provider behind this object (made on first use).
    const std::shared_ptr<XamlTypeInfoProvider>& Provider();

    xui::hstring GetRuntimeClassName() const override { return u"quor_system_tray.XamlMetaDataProvider"; }

private:
    std::shared_ptr<XamlTypeInfoProvider> provider_;
    FallbackProviderFactory fallbackFactory_ = nullptr;
};

// The provider through which the program's markup resolves its types: the
// one the application installed with SetProgramMetadataProvider, else one
// made for the process on first use.
std::shared_ptr<xui::IXamlMetadataProvider> ProgramMetadataProvider();
// The application object installs itself (it forwards to its own
// XamlMetaDataProvider); held weakly, so a provider that is gone, or
// nullptr, gives the process's own provider back.
void SetProgramMetadataProvider(std::shared_ptr<xui::IXamlMetadataProvider> provider);

}  // namespace quor::system_tray
