// The small platform classes a program's type table names: resource
// dictionaries and tree nodes.

#include <algorithm>

#include "xui/metadata.h"

namespace xui {

// ---------------------------------------------------------------------------
// ResourceDictionary

ResourceDictionary::ResourceDictionary() = default;
ResourceDictionary::~ResourceDictionary() = default;

// Keys are matched by value through ValuesEqual, not by identity. An equal existing key has its
// value replaced in place, keeping the entry's position; otherwise the pair is appended. Lookups
// are linear in the number of entries.
void ResourceDictionary::Insert(const std::shared_ptr<Object>& key, const std::shared_ptr<Object>& value) {
    if (!key) throw hresult_invalid_argument(u"A resource needs a key.");
    for (auto& entry : entries_) {
        if (ValuesEqual(entry.first, key)) {
            entry.second = value;
            return;
        }
    }
    entries_.emplace_back(key, value);
}

// A missing key and a key stored with a null value both return nullptr; HasKey tells the two
// apart.
std::shared_ptr<Object> ResourceDictionary::Lookup(const std::shared_ptr<Object>& key) const {
    for (const auto& entry : entries_) {
        if (ValuesEqual(entry.first, key)) return entry.second;
    }
    return nullptr;
}

bool ResourceDictionary::HasKey(const std::shared_ptr<Object>& key) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return ValuesEqual(e.first, key); });
}

// Removes only the first entry whose key matches, and returns false when there is none.
bool ResourceDictionary::Remove(const std::shared_ptr<Object>& key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return ValuesEqual(e.first, key); });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

// ---------------------------------------------------------------------------
// XamlControlsResources

const DependencyPropertyPtr& XamlControlsResources::UseCompactResourcesProperty() {
    // The function-local static registers the property once, on first use, with a default of
    // false.
    static const DependencyPropertyPtr property = DependencyProperty::Register(
        u"UseCompactResources", TypeName{u"Boolean", TypeKind::Primitive},
        TypeName{u"Microsoft.UI.Xaml.Controls.XamlControlsResources", TypeKind::Metadata},
        PropertyMetadata(box_value(false)));
    return property;
}

bool XamlControlsResources::UseCompactResources() const { return GetValueAs<bool>(*this, UseCompactResourcesProperty()); }

void XamlControlsResources::UseCompactResources(bool value) { SetValue(UseCompactResourcesProperty(), box_value(value)); }

// ---------------------------------------------------------------------------
// TreeViewNode

void TreeViewNodeVector::Append(const std::shared_ptr<TreeViewNode>& node) {
    // The node must be non-null and have no parent. It must also not be the owner or one of the
    // owner's ancestors, which the walk up through parent_ checks; for example, appending the
    // owner's grandparent throws.
    if (!node) throw hresult_invalid_argument(u"A tree node's child cannot be empty.");
    if (node->parent_ != nullptr) throw hresult_element_already_child();
    for (const TreeViewNode* walk = owner_; walk != nullptr; walk = walk->parent_) {
        if (walk == node.get()) throw hresult_invalid_argument(u"A tree node cannot be its own descendant.");
    }
    items_.push_back(node);
    // The parent is set only after the push succeeds, so a failed push leaves the node unparented.
    node->SetParent(owner_);
}

std::shared_ptr<TreeViewNode> TreeViewNodeVector::GetAt(std::uint32_t index) const {
    if (index >= items_.size()) throw hresult_out_of_bounds();
    return items_[index];
}

void TreeViewNodeVector::RemoveAt(std::uint32_t index) {
    if (index >= items_.size()) throw hresult_out_of_bounds();
    // The removed node's parent is cleared before it leaves items_; the node itself lives on if
    // others hold it.
    items_[index]->SetParent(nullptr);
    items_.erase(items_.begin() + index);
}

void TreeViewNodeVector::Clear() {
    for (auto& item : items_) item->SetParent(nullptr);
    items_.clear();
}

// The vector keeps a raw pointer to this node as its owner.
TreeViewNode::TreeViewNode() : children_(std::make_shared<TreeViewNodeVector>(this)) {}

TreeViewNode::~TreeViewNode() {
    // The children outlive this node when someone else holds them.
    for (auto& child : children_->items_) child->SetParent(nullptr);
    // children_ is shared and may outlive this node, so its owner is cleared and later appends do
    // not reach a destroyed node.
    children_->owner_ = nullptr;
}

const DependencyPropertyPtr& TreeViewNode::IsExpandedProperty() {
    static const DependencyPropertyPtr property = DependencyProperty::Register(
        u"IsExpanded", TypeName{u"Boolean", TypeKind::Primitive},
        TypeName{u"Microsoft.UI.Xaml.Controls.TreeViewNode", TypeKind::Metadata}, PropertyMetadata(box_value(false)));
    return property;
}

const DependencyPropertyPtr& TreeViewNode::ContentProperty() {
    static const DependencyPropertyPtr property = DependencyProperty::Register(
        u"Content", TypeName{u"Object", TypeKind::Primitive},
        TypeName{u"Microsoft.UI.Xaml.Controls.TreeViewNode", TypeKind::Metadata}, PropertyMetadata());
    return property;
}

bool TreeViewNode::IsExpanded() const { return GetValueAs<bool>(*this, IsExpandedProperty()); }
void TreeViewNode::IsExpanded(bool value) { SetValue(IsExpandedProperty(), box_value(value)); }
std::shared_ptr<Object> TreeViewNode::Content() const { return GetValue(ContentProperty()); }
void TreeViewNode::Content(const std::shared_ptr<Object>& value) { SetValue(ContentProperty(), value); }

std::int32_t TreeViewNode::Depth() const {
    // A node with no parent has depth -1, a child of such a root 0, and its child 1.
    std::int32_t depth = -1;
    for (const TreeViewNode* walk = parent_; walk != nullptr; walk = walk->parent_) ++depth;
    return depth;
}

bool TreeViewNode::HasChildren() const { return children_->Size() > 0; }

std::shared_ptr<TreeViewNode> TreeViewNode::Parent() const {
    if (parent_ == nullptr) return nullptr;
    // parent_ is a raw pointer. The lock returns null when the parent is not owned by a shared_ptr
    // or is already being destroyed.
    return std::static_pointer_cast<TreeViewNode>(parent_->weak_from_this().lock());
}

}  // namespace xui
