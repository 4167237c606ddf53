#pragma once

// Type metadata in the shape the markup loader asks for it: type objects
// (IXamlType), member objects (IXamlMember) and providers that hand them out
// by full type name (IXamlMetadataProvider).
//
// A program answers for its own types with a provider of its own; the layer
// answers for its classes, value types and enumerations with the built-in
// registry (BuiltinMetadataProvider), which is also what a program's provider
// falls back to for the platform controls it does not know itself (activated
// by its runtime class name, kControlsMetadataProviderClass).
//
// Also here: the small platform classes a program's type table names
// (ResourceDictionary, XamlControlsResources, TreeViewNode and the vector of
// tree nodes).

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "xui/dependency.h"
#include "xui/object.h"

namespace xui {

class IXamlMember;

// A type as the markup loader sees it. Operations that a type object cannot
// answer fail with hresult_not_implemented.
class IXamlType : public Object {
public:
    virtual std::shared_ptr<IXamlType> BaseType() const = 0;
    virtual std::shared_ptr<IXamlMember> ContentProperty() const = 0;
    virtual hstring FullName() const = 0;
    virtual bool IsArray() const = 0;
    virtual bool IsCollection() const = 0;
    virtual bool IsConstructible() const = 0;
    virtual bool IsDictionary() const = 0;
    virtual bool IsMarkupExtension() const = 0;
    virtual bool IsBindable() const = 0;
    virtual std::shared_ptr<IXamlType> ItemType() const = 0;
    virtual std::shared_ptr<IXamlType> KeyType() const = 0;
    virtual std::shared_ptr<IXamlType> BoxedType() const = 0;
    virtual TypeName UnderlyingType() const = 0;
    virtual std::shared_ptr<Object> ActivateInstance() const = 0;
    virtual std::shared_ptr<Object> CreateFromString(const hstring& value) const = 0;
    virtual std::shared_ptr<IXamlMember> GetMember(const hstring& name) const = 0;
    virtual void AddToVector(const std::shared_ptr<Object>& instance, const std::shared_ptr<Object>& value) const = 0;
    virtual void AddToMap(const std::shared_ptr<Object>& instance, const std::shared_ptr<Object>& key,
                          const std::shared_ptr<Object>& value) const = 0;
    virtual void RunInitializer() const = 0;
    // True for a type object that knows nothing but its name: every other
    // operation fails. Lets the loader pass it by without a throw for each
    // question (hundreds while a window's markup is read).
    virtual bool KnowsOnlyItsName() const { return false; }
};

// A property as the markup loader sees it.
class IXamlMember : public Object {
public:
    virtual bool IsAttachable() const = 0;
    virtual bool IsDependencyProperty() const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual hstring Name() const = 0;
    virtual std::shared_ptr<IXamlType> TargetType() const = 0;
    virtual std::shared_ptr<IXamlType> Type() const = 0;
    virtual std::shared_ptr<Object> GetValue(const std::shared_ptr<Object>& instance) const = 0;
    virtual void SetValue(const std::shared_ptr<Object>& instance, const std::shared_ptr<Object>& value) const = 0;
};

struct XmlnsDefinition {
    hstring XmlNamespace;
    hstring Namespace;
};

// Answers type lookups by full name ("Microsoft.UI.Xaml.Controls.StackPanel")
// or by TypeName; null for a type it does not know. Not an Object itself, so
// that any object (an application) can implement it.
class IXamlMetadataProvider {
public:
    virtual ~IXamlMetadataProvider() = default;
    virtual std::shared_ptr<IXamlType> GetXamlType(const TypeName& type) = 0;
    virtual std::shared_ptr<IXamlType> GetXamlType(const hstring& fullName) = 0;
    virtual std::vector<XmlnsDefinition> GetXmlnsDefinitions() = 0;
};

// ---------------------------------------------------------------------------
// The built-in registry

// The runtime class name under which the layer's provider is activated as
// the controls library's provider.
inline constexpr std::u16string_view kControlsMetadataProviderClass =
    u"Microsoft.UI.Xaml.XamlTypeInfo.XamlControlsXamlMetaDataProvider";

// The process-wide built-in provider: every class of the layer's class
// registry (FindClass), the primitive and struct value types and the
// registered enumerations. Members are the registered dependency properties
// (base classes included, attached ones by "Owner.Name") and the collection
// properties (Children, RowDefinitions, ColumnDefinitions). Value types
// convert markup text with CreateFromString (ConvertFromString).
std::shared_ptr<IXamlMetadataProvider> BuiltinMetadataProvider();

// A new object of a registered runtime class by its name (the layer's classes,
// the program's registered classes, and kControlsMetadataProviderClass).
// Unknown or not constructible: hresult_class_not_available.
std::shared_ptr<Object> ActivateInstance(std::u16string_view runtimeClassName);

// Converts markup text into a value of the named type: "Boolean" ("True",
// "False", any letter case), "Int32", "UInt32", "Int64", "Double" and
// "Single" (also "Auto" and "NaN" for NaN), "String", "Object" (the text),
// "Microsoft.UI.Xaml.Thickness" ("4", "4,8", "1,2,3,4"), "Microsoft.UI.Xaml.CornerRadius",
// "Windows.UI.Color" ("#AARRGGBB", "#RRGGBB", "#ARGB", "#RGB" or a colour
// name), "Microsoft.UI.Xaml.Media.Brush" and "...SolidColorBrush" (a new
// solid brush of that colour), "Microsoft.UI.Xaml.GridLength" ("Auto", "*",
// "2*", "40"), "Windows.Foundation.Uri", "Microsoft.UI.Xaml.Media.ImageSource"
// and "...BitmapImage" (a new bitmap image of that URI), and every registered
// enumeration by member name (any letter case) or number. Text the type does
// not accept, or a type it does not know: hresult_invalid_argument naming the
// problem. Reference values (brushes, images, URIs) are new objects on every
// call; the rest are boxes (IsSharedValueType).
std::shared_ptr<Object> ConvertFromString(std::u16string_view typeName, std::u16string_view text);
// Whether ConvertFromString can convert to this type at all.
bool CanConvertFromString(std::u16string_view typeName);
// Whether the values of this type are immutable boxes that one markup
// document may share between the instances it makes.
bool IsSharedValueType(std::u16string_view typeName);

// ---------------------------------------------------------------------------
// Platform classes named by a program's type table

// A map of objects to objects (keys compare as values: two boxed strings of
// the same text are the same key).
class ResourceDictionary : public DependencyObject {
public:
    ResourceDictionary();
    ~ResourceDictionary() override;

    // Adds or replaces the item under the key. An empty key:
    // hresult_invalid_argument.
    void Insert(const std::shared_ptr<Object>& key, const std::shared_ptr<Object>& value);
    std::shared_ptr<Object> Lookup(const std::shared_ptr<Object>& key) const;  // null when absent
    bool HasKey(const std::shared_ptr<Object>& key) const;
    bool Remove(const std::shared_ptr<Object>& key);
    std::uint32_t Size() const noexcept { return static_cast<std::uint32_t>(entries_.size()); }
    void Clear() noexcept { entries_.clear(); }

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.ResourceDictionary"; }

private:
    std::vector<std::pair<std::shared_ptr<Object>, std::shared_ptr<Object>>> entries_;
};

// The resources of the platform's controls library. The layer draws its
// controls itself, so this is a plain dictionary that programs add their own
// entries to.
class XamlControlsResources : public ResourceDictionary {
public:
    static const DependencyPropertyPtr& UseCompactResourcesProperty();

    bool UseCompactResources() const;
    void UseCompactResources(bool value);

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.XamlControlsResources"; }
};

class TreeViewNode;

// The vector of a tree node's children ("Windows.Foundation.Collections.IVector`1<...TreeViewNode>").
// Appending sets the child's parent; a node that already has a parent:
// hresult_element_already_child.
class TreeViewNodeVector final : public Object {
public:
    explicit TreeViewNodeVector(TreeViewNode* owner) : owner_(owner) {}

    void Append(const std::shared_ptr<TreeViewNode>& node);
    std::shared_ptr<TreeViewNode> GetAt(std::uint32_t index) const;  // hresult_out_of_bounds past the end
    std::uint32_t Size() const noexcept { return static_cast<std::uint32_t>(items_.size()); }
    void RemoveAt(std::uint32_t index);
    void Clear();

    hstring GetRuntimeClassName() const override {
        return u"Windows.Foundation.Collections.IVector`1<Microsoft.UI.Xaml.Controls.TreeViewNode>";
    }

private:
    friend class TreeViewNode;
    TreeViewNode* owner_;
    std::vector<std::shared_ptr<TreeViewNode>> items_;
};

// A node of a tree of data (nothing in the layer shows trees).
class TreeViewNode : public DependencyObject {
public:
    TreeViewNode();
    ~TreeViewNode() override;

    static const DependencyPropertyPtr& IsExpandedProperty();
    static const DependencyPropertyPtr& ContentProperty();

    bool IsExpanded() const;
    void IsExpanded(bool value);
    bool HasUnrealizedChildren() const noexcept { return hasUnrealizedChildren_; }
    void HasUnrealizedChildren(bool value) noexcept { hasUnrealizedChildren_ = value; }
    std::shared_ptr<Object> Content() const;
    void Content(const std::shared_ptr<Object>& value);
    // Read-only: the vector, the depth (-1 for a root, 0 for its children) and
    // whether there are children.
    const std::shared_ptr<TreeViewNodeVector>& Children() const noexcept { return children_; }
    std::int32_t Depth() const;
    bool HasChildren() const;
    std::shared_ptr<TreeViewNode> Parent() const;

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.TreeViewNode"; }

private:
    friend class TreeViewNodeVector;
    void SetParent(TreeViewNode* parent) noexcept { parent_ = parent; }

    std::shared_ptr<TreeViewNodeVector> children_;
    TreeViewNode* parent_ = nullptr;
    bool hasUnrealizedChildren_ = false;
};

}  // namespace xui
