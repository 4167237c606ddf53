// The markup loader: a file is read and parsed once, resolved once per
// metadata provider into a plan (types, members and converted values), and
// every load only walks the plan making objects.

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "markup_internal.h"
#include "utils/log.h"
#include "utils/string.h"
#include "xui/application.h"
#include "xui/markup.h"
#include "xui/media.h"

namespace xui {

namespace {

using utils::string::utf16ToUtf8;
using utils::string::utf8ToUtf16;

// These namespace names are compared by exact string equality. The presentation one maps elements
// through kPresentationTypeNamespaces, the language one carries the x: directives, and
// compatibility attributes are skipped once ReadNamespaces has taken Ignorable from them.
constexpr std::string_view kPresentationNamespace = "http://schemas.microsoft.com/winfx/2006/xaml/presentation";
constexpr std::string_view kXamlNamespace = "http://schemas.microsoft.com/winfx/2006/xaml";
constexpr std::string_view kCompatibilityNamespace = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Where an element of the presentation namespace may live, tried in order.
constexpr std::u16string_view kPresentationTypeNamespaces[] = {
    u"Microsoft.UI.Xaml.Controls.", u"Microsoft.UI.Xaml.Controls.Primitives.", u"Microsoft.UI.Xaml.",
    u"Microsoft.UI.Xaml.Shapes.",   u"Microsoft.UI.Xaml.Media.",               u"Microsoft.UI.Xaml.Media.Imaging.",
};

// 4u << 20 is 4 MiB. OpenFile fails as soon as the text read so far passes this size.
constexpr std::size_t kMaxMarkupFileSize = 4u << 20;
// PlanElement fails once depth exceeds this. The root is depth 0, so 257 nested element levels
// still plan, and property elements add no level of their own.
constexpr int kMaxDepth = 256;

// Counters for GetMarkupStatistics, atomic because loads may run on several threads at once.
// ClearMarkupCache sets them back to zero.
std::atomic<std::uint64_t> gFilesParsed{0};
std::atomic<std::uint64_t> gPlansBuilt{0};
std::atomic<std::uint64_t> gTreesLoaded{0};
std::atomic<std::uint64_t> gLoadsFailed{0};

// A failure with the line it belongs to.
struct MarkupFailure {
    // code becomes the hresult of the error Raise throws. A line of 0 means no line is known, and
    // the message then leaves it out.
    hresult code;
    int line;
    hstring problem;
};

// Throws instead of returning so planning and building stop at the first problem. Guarded catches
// it and rethrows it as an hresult_error carrying the file name and line.
[[noreturn]] void Fail(int line, hstring problem, hresult code = E_XAMLPARSEFAILED) {
    throw MarkupFailure{code, line, std::move(problem)};
}

hstring U16(std::string_view text) { return utf8ToUtf16(text); }

// ---------------------------------------------------------------------------
// The parsed file

class SourceText {
public:
    // lineStarts_ holds the offset where each line begins: 0, then one past every '\n'.
    // LineOfOffset searches it.
    SourceText(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {
        lineStarts_.push_back(0);
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] == '\n') lineStarts_.push_back(i + 1);
        }
    }

    const std::string& Name() const noexcept { return name_; }
    const std::string& Text() const noexcept { return text_; }

    int LineOfOffset(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), static_cast<std::size_t>(offset));
        return static_cast<int>(it - lineStarts_.begin());
    }

private:
    std::string name_;
    std::string text_;
    std::vector<std::size_t> lineStarts_;
};

struct PlanNode;

// One property value of an element.
struct PlanValue {
    std::shared_ptr<IXamlMember> member;
    hstring memberName;
    int line = 0;
    std::shared_ptr<Object> shared;  // an immutable box, shared by every instance
    hstring typeName;                // otherwise converted from `text` for each instance
    hstring text;

    // A shared box goes to every instance as is. Otherwise the text is converted again on each
    // call, so each object gets its own value.
    std::shared_ptr<Object> Make() const { return shared ? shared : ConvertFromString(typeName, text); }
};

// Children of an element and where they go.
struct PlanGroup {
    enum class Mode {
        Set,             // the property takes the one child (or the text)
        Add,             // added to the collection the property holds
        AddKeyed,        // added under its key to the dictionary the property holds
        AddToSelf,       // the element is a collection
        AddKeyedToSelf,  // the element is a dictionary
    };
    // Set also covers a group that carries text instead of children.
    Mode mode = Mode::Set;
    std::shared_ptr<IXamlMember> member;
    hstring memberName;
    // For Add and AddKeyed this is the resolved type of the property, whose value receives the
    // items. Set leaves it null.
    std::shared_ptr<IXamlType> addType;  // whose AddToVector / AddToMap is called
    int line = 0;
    // Kept in document order. Set uses only the first child.
    std::vector<PlanNode> children;
    // When present, the group sets its property from this converted text and has no children.
    std::optional<PlanValue> text;
};

struct PlanNode {
    std::shared_ptr<IXamlType> type;
    hstring typeName;
    int line = 0;
    std::vector<PlanValue> values;
    // Passed to the connector's Connect after the node's attribute values are set and before its
    // groups are filled.
    std::optional<std::int32_t> connectionId;
    // Boxed as a string. CheckKeys requires it on every child of a dictionary group.
    std::shared_ptr<Object> key;  // x:Key, boxed
    std::vector<PlanGroup> groups;
};

struct Plan {
    // Built once per file and provider, then shared read-only by every load through a shared_ptr
    // to const.
    PlanNode root;
};

struct SourceFile {
    std::shared_ptr<const SourceText> source;
    // Parsed until a plan is made of it.
    pugi::xml_document document;

    // Guards document and plans. PlanFor holds it for the whole time it builds a plan, so two
    // first loads of one file with the same provider build only one plan.
    std::mutex planMutex;
    struct ProviderPlan {
        // Held weakly, so a cached plan does not keep its provider alive. PlanFor prunes entries
        // whose provider has expired.
        std::weak_ptr<IXamlMetadataProvider> provider;
        bool none = false;  // planned without a program provider
        std::shared_ptr<const Plan> plan;
    };
    std::vector<ProviderPlan> plans;
};

// ---------------------------------------------------------------------------
// Namespaces in scope

struct Scope {
    const Scope* parent = nullptr;
    std::vector<std::pair<std::string, std::string>> prefixes;  // prefix ("" for the default) -> namespace
    // Prefixes listed in the compatibility Ignorable attribute. Elements and attributes using them
    // are skipped entirely.
    std::vector<std::string> ignorable;

    // Searches the innermost scope first, so an xmlns on an inner element shadows the same prefix
    // declared further out. Within one scope the first declaration wins. The empty prefix finds
    // the default namespace.
    const std::string* Lookup(std::string_view prefix) const {
        for (const Scope* s = this; s != nullptr; s = s->parent) {
            for (const auto& [p, ns] : s->prefixes) {
                if (p == prefix) return &ns;
            }
        }
        return nullptr;
    }
    bool IsIgnorable(std::string_view prefix) const {
        // An unprefixed name is never ignorable, even if an Ignorable list happens to contain an
        // empty word.
        if (prefix.empty()) return false;
        for (const Scope* s = this; s != nullptr; s = s->parent) {
            for (const auto& p : s->ignorable) {
                if (p == prefix) return true;
            }
        }
        return false;
    }
};

// Splits at the first colon: "x:Key" gives ("x", "Key"), and "Grid.Row" has no colon, so it gives
// ("", "Grid.Row").
std::pair<std::string_view, std::string_view> SplitPrefix(std::string_view qualified) {
    auto colon = qualified.find(':');
    if (colon == std::string_view::npos) return {std::string_view(), qualified};
    return {qualified.substr(0, colon), qualified.substr(colon + 1)};
}

// ---------------------------------------------------------------------------
// Building the plan

class Planner {
public:
    // provider_ may be null, and lookups then use only the built-in registry. source_ is held by
    // reference and must outlive the planner.
    Planner(const SourceText& source, std::shared_ptr<IXamlMetadataProvider> provider)
        : source_(source), provider_(std::move(provider)), builtin_(BuiltinMetadataProvider()) {}

    // Starts from an empty scope, so the root element's own xmlns attributes must declare every
    // namespace it uses. isRoot lets the root skip the constructible check and carry x:Class.
    Plan Build(const pugi::xml_node& rootElement) {
        Plan plan;
        Scope scope;
        plan.root = PlanElement(rootElement, scope, /*isRoot=*/true, 0);
        return plan;
    }

private:
    int LineOf(const pugi::xml_node& node) const { return source_.LineOfOffset(node.offset_debug()); }
    int LineOf(const pugi::xml_node& node, const pugi::xml_attribute& attribute) const {
        // Attribute names point into the same parse buffer as their element's name.
        std::ptrdiff_t base = node.offset_debug();
        std::ptrdiff_t delta = attribute.name() - node.name();
        // Falls back to the element's line when either offset is negative or the sum lands past
        // the end of the text.
        if (base < 0 || delta < 0 || static_cast<std::size_t>(base + delta) > source_.Text().size()) return LineOf(node);
        return source_.LineOfOffset(base + delta);
    }

    // A type object that answers more than its name, or nullptr.
    static bool Usable(const std::shared_ptr<IXamlType>& type) {
        // IsConstructible is called only as a probe. A type that throws from it counts as unknown,
        // so resolution moves on to the next source or candidate name.
        if (!type || type->KnowsOnlyItsName()) return false;
        try {
            (void)type->IsConstructible();
            return true;
        } catch (const hresult_error&) {
            return false;
        }
    }

    // The program's provider is asked first, so its type overrides a built-in type of the same
    // full name. Returns nullptr when neither source has a usable type.
    std::shared_ptr<IXamlType> ResolveType(std::u16string_view fullName) {
        hstring name(fullName);
        if (provider_) {
            auto type = provider_->GetXamlType(name);
            if (Usable(type)) return type;
        }
        auto type = builtin_->GetXamlType(name);
        return Usable(type) ? type : nullptr;
    }

    // The full names an element name of a namespace may stand for.
    std::vector<hstring> Candidates(const std::string& ns, std::string_view local) {
        // The presentation namespace yields one name per entry of kPresentationTypeNamespaces, in
        // that order. "using:My.App" with "Page" gives "My.App.Page". For clr-namespace everything
        // after the first ';' is dropped. Any other namespace gives no names, which
        // ResolveElementType reports as unknown.
        std::vector<hstring> names;
        hstring localName = U16(local);
        if (ns == kPresentationNamespace) {
            for (auto prefix : kPresentationTypeNamespaces) names.push_back(hstring(prefix) + localName);
        } else if (ns.rfind("using:", 0) == 0) {
            names.push_back(U16(std::string_view(ns).substr(6)) + u"." + localName);
        } else if (ns.rfind("clr-namespace:", 0) == 0) {
            std::string_view rest = std::string_view(ns).substr(14);
            rest = rest.substr(0, rest.find(';'));
            names.push_back(U16(rest) + u"." + localName);
        }
        return names;
    }

    // Fails with the given line for an undeclared prefix, a namespace with no candidates, or
    // candidates that none of the sources resolve. Otherwise it returns the first candidate that
    // resolves, together with that full name.
    std::pair<std::shared_ptr<IXamlType>, hstring> ResolveElementType(const Scope& scope, std::string_view qualified,
                                                                      int line) {
        auto [prefix, local] = SplitPrefix(qualified);
        const std::string* ns = scope.Lookup(prefix);
        if (ns == nullptr) {
            Fail(line, prefix.empty() ? u"the element " + U16(qualified) + u" has no namespace"
                                      : u"the prefix " + U16(prefix) + u" is not declared");
        }
        auto candidates = Candidates(*ns, local);
        if (candidates.empty()) Fail(line, u"the namespace " + U16(*ns) + u" of " + U16(qualified) + u" is unknown");
        for (const auto& name : candidates) {
            if (auto type = ResolveType(name)) return {type, name};
        }
        Fail(line, u"unknown element " + U16(qualified));
    }

    // The type's name and its bases', most derived first.
    std::vector<hstring> Chain(const std::shared_ptr<IXamlType>& type) {
        std::vector<hstring> chain;
        hstring name = type->FullName();
        std::shared_ptr<IXamlType> walk = type;
        // Stops at an empty name or after 64 names, so a loop in base links cannot run forever.
        // Each base comes from the type object when it can answer, else from
        // markup::RegisteredBaseName. A base no provider resolves is still listed, and its own
        // base then comes only from the registry.
        for (int depth = 0; depth < 64 && !name.empty(); ++depth) {
            chain.push_back(name);
            hstring next;
            if (walk && !walk->KnowsOnlyItsName()) {
                try {
                    if (auto base = walk->BaseType()) next = base->FullName();
                } catch (const hresult_error&) {
                }
            }
            if (next.empty()) next = markup::RegisteredBaseName(name);
            name = next;
            walk = name.empty() ? nullptr : ResolveType(name);
        }
        return chain;
    }

    // Returns nullptr for a type that knows only its name, and also when GetMember throws.
    static std::shared_ptr<IXamlMember> MemberOf(const std::shared_ptr<IXamlType>& type, const hstring& name) {
        if (!type || type->KnowsOnlyItsName()) return nullptr;
        try {
            return type->GetMember(name);
        } catch (const hresult_error&) {
            return nullptr;
        }
    }

    // A member of the type or of a base: the program's provider first, then
    // the built-in registry.
    std::shared_ptr<IXamlMember> FindMember(const std::shared_ptr<IXamlType>& type, const hstring& name) {
        // At each level of the chain the program's provider is asked before the built-in registry.
        // So a member on a derived type beats one on a base, and at the same level the program's
        // member wins. Chain is rebuilt on every call.
        for (const auto& typeName : Chain(type)) {
            if (provider_) {
                if (auto member = MemberOf(provider_->GetXamlType(typeName), name)) return member;
            }
            if (auto member = MemberOf(builtin_->GetXamlType(typeName), name)) return member;
        }
        return nullptr;
    }

    // Uses the same order as FindMember. The first content property any type on the chain declares
    // wins, and nullptr means none declares one.
    std::shared_ptr<IXamlMember> FindContentProperty(const std::shared_ptr<IXamlType>& type) {
        for (const auto& typeName : Chain(type)) {
            for (const auto& candidate : {provider_ ? provider_->GetXamlType(typeName) : nullptr,
                                          builtin_->GetXamlType(typeName)}) {
                if (!candidate || candidate->KnowsOnlyItsName()) continue;
                try {
                    if (auto member = candidate->ContentProperty()) return member;
                } catch (const hresult_error&) {
                }
            }
        }
        return nullptr;
    }

    // Events are known only through markup::IsLayerEvent, asked with every type name on the chain
    // in turn.
    bool IsEvent(const std::shared_ptr<IXamlType>& type, std::u16string_view name) {
        for (const auto& typeName : Chain(type)) {
            if (markup::IsLayerEvent(typeName, name)) return true;
        }
        return false;
    }

    // Compares full names along the base chain only, so interfaces play no part. The target
    // "Object" accepts any type.
    bool IsAssignable(const std::shared_ptr<IXamlType>& type, std::u16string_view target) {
        if (target == u"Object") return true;
        for (const auto& typeName : Chain(type)) {
            if (typeName == target) return true;
        }
        return false;
    }

    // Gives an empty name when the member has no type or Type() throws.
    static hstring TypeNameOf(const std::shared_ptr<IXamlMember>& member) {
        try {
            if (auto type = member->Type()) return type->FullName();
        } catch (const hresult_error&) {
        }
        return {};
    }

    // Checks run in order: a read-only member is refused, then a leading '{', then a type with no
    // converter. The text is then converted once here so bad text fails while planning, with its
    // attribute's line. The box is kept only for shared types; otherwise only the text is kept and
    // PlanValue::Make converts it again.
    PlanValue MakeValue(const std::shared_ptr<IXamlMember>& member, const hstring& memberName, std::string_view text,
                        int line) {
        bool readOnly = false;
        try {
            readOnly = member->IsReadOnly();
        } catch (const hresult_error&) {
        }
        if (readOnly) Fail(line, u"the property " + memberName + u" is read-only");
        PlanValue value;
        value.member = member;
        value.memberName = memberName;
        value.line = line;
        value.typeName = TypeNameOf(member);
        value.text = U16(text);
        if (!value.text.empty() && value.text.front() == u'{') {
            Fail(line, u"the value of " + memberName + u" is a markup extension; markup here holds plain values only");
        }
        if (!CanConvertFromString(value.typeName)) {
            Fail(line, u"the property " + memberName + u" of type " + value.typeName + u" cannot be set from text");
        }
        std::shared_ptr<Object> converted;
        try {
            converted = ConvertFromString(value.typeName, value.text);
        } catch (const hresult_error& e) {
            Fail(line, u"the value of " + memberName + u" does not convert: " + e.message());
        }
        if (IsSharedValueType(value.typeName)) value.shared = std::move(converted);
        return value;
    }

    // Runs in two passes. Every xmlns on the element is collected first, so an Ignorable attribute
    // whose prefix is declared later on the same element still resolves. The Ignorable value is
    // split on whitespace, so "d mc" adds two prefixes.
    void ReadNamespaces(const pugi::xml_node& element, Scope& scope) {
        for (auto attribute : element.attributes()) {
            std::string_view name = attribute.name();
            if (name == "xmlns") {
                scope.prefixes.emplace_back("", attribute.value());
            } else if (name.rfind("xmlns:", 0) == 0) {
                scope.prefixes.emplace_back(std::string(name.substr(6)), attribute.value());
            }
        }
        for (auto attribute : element.attributes()) {
            auto [prefix, local] = SplitPrefix(attribute.name());
            if (prefix.empty() || prefix == "xmlns") continue;
            const std::string* ns = scope.Lookup(prefix);
            if (ns != nullptr && *ns == kCompatibilityNamespace && local == "Ignorable") {
                std::istringstream words{std::string(attribute.value())};
                for (std::string word; words >> word;) scope.ignorable.push_back(word);
            }
        }
    }

    // "Owner.Property" attribute or element name: the member, attached or not.
    std::shared_ptr<IXamlMember> FindQualifiedMember(const Scope& scope, const std::shared_ptr<IXamlType>& elementType,
                                                     std::string_view prefix, std::string_view qualified, int line) {
        // Splits at the last dot: "Grid.Row" gives owner "Grid" and property "Row", and the owner
        // is resolved under the same prefix. If the element is the owner or derives from it, the
        // member is sought on the element first. Otherwise, as for an attached property, it comes
        // from the owner. An unknown owner fails inside ResolveElementType.
        auto dot = qualified.rfind('.');
        std::string ownerName(qualified.substr(0, dot));
        hstring property = U16(qualified.substr(dot + 1));
        std::string ownerQualified = prefix.empty() ? ownerName : std::string(prefix) + ":" + ownerName;
        auto [ownerType, ownerFullName] = ResolveElementType(scope, ownerQualified, line);
        if (IsAssignable(elementType, ownerFullName)) {
            if (auto member = FindMember(elementType, property)) return member;
        }
        auto member = FindMember(ownerType, property);
        if (!member) Fail(line, u"unknown property " + U16(qualified));
        return member;
    }

    PlanNode PlanElement(const pugi::xml_node& element, const Scope& parentScope, bool isRoot, int depth) {
        const int line = LineOf(element);
        // Checked before anything else on the element, so the failure is reported on the first
        // element that goes too deep.
        if (depth > kMaxDepth) Fail(line, u"the markup nests too deep");
        Scope scope;
        scope.parent = &parentScope;
        ReadNamespaces(element, scope);

        PlanNode node;
        node.line = line;
        std::tie(node.type, node.typeName) = ResolveElementType(scope, element.name(), line);
        // The root may be bound to an existing component by LoadOnto, so it need not be
        // constructible. LoadTree checks that itself before making the root.
        if (!isRoot) {
            bool constructible = false;
            try {
                constructible = node.type->IsConstructible();
            } catch (const hresult_error&) {
            }
            if (!constructible) Fail(line, u"the element " + node.typeName + u" cannot be created");
        }

        std::vector<hstring> events;
        for (auto attribute : element.attributes()) {
            std::string_view name = attribute.name();
            const int attributeLine = LineOf(element, attribute);
            if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) continue;
            auto [prefix, local] = SplitPrefix(name);
            // Attributes with the xml prefix, such as xml:space, and those with ignorable prefixes
            // are skipped without any check.
            if (prefix == "xml" || scope.IsIgnorable(prefix)) continue;
            const std::string* ns = prefix.empty() ? nullptr : scope.Lookup(prefix);
            if (!prefix.empty() && ns == nullptr) Fail(attributeLine, u"the prefix " + U16(prefix) + u" is not declared");
            // Compatibility attributes such as Ignorable were already read by ReadNamespaces and
            // set nothing.
            if (ns != nullptr && *ns == kCompatibilityNamespace) continue;
            if (ns != nullptr && *ns == kXamlNamespace) {
                PlanDirective(node, element, attribute, local, isRoot, attributeLine);
                continue;
            }
            // A dotted name is an owner-qualified or attached property. It may carry a prefix that
            // names the owner's namespace.
            if (local.find('.') != std::string_view::npos) {
                auto member = FindQualifiedMember(scope, node.type, prefix, local, attributeLine);
                node.values.push_back(MakeValue(member, U16(local), attribute.value(), attributeLine));
                continue;
            }
            // Any other prefixed, undotted attribute fails, because only language directives may
            // carry a prefix without naming an owner.
            if (ns != nullptr) Fail(attributeLine, u"unknown attribute " + U16(name));
            hstring memberName = U16(local);
            // A property is tried before an event of the same name. For an event, only its name is
            // recorded, for the connection check below; the handler text is not used.
            if (auto member = FindMember(node.type, memberName)) {
                node.values.push_back(MakeValue(member, memberName, attribute.value(), attributeLine));
            } else if (IsEvent(node.type, memberName)) {
                events.push_back(memberName);
            } else {
                Fail(attributeLine, u"unknown property " + memberName + u" of " + node.typeName);
            }
        }
        // Checked only after every attribute is read, because x:ConnectionId may come after the
        // event attribute.
        if (!events.empty() && !node.connectionId) {
            Fail(line, u"the event " + events.front() + u" of " + node.typeName + u" needs an x:ConnectionId");
        }

        // Children are planned after the attributes, so a child's failure is reported only when
        // the element's own attributes are valid.
        PlanChildren(node, element, scope, depth);
        return node;
    }

    void PlanDirective(PlanNode& node, const pugi::xml_node&, const pugi::xml_attribute& attribute,
                       std::string_view directive, bool isRoot, int line) {
        if (directive == "ConnectionId") {
            std::string_view text = attribute.value();
            std::int32_t id = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
            // from_chars takes no leading '+' or surrounding spaces, so "12a", " 12" and values
            // outside 32 bits fail, and so does empty text.
            if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
                Fail(line, u"x:ConnectionId \"" + U16(text) + u"\" is not a number");
            }
            node.connectionId = id;
        } else if (directive == "Key") {
            // The raw attribute text is boxed as a string, untrimmed.
            node.key = box_value(U16(attribute.value()));
        } else if (directive == "Name") {
            // Sets the Name property through MakeValue when the type has one. On a type without it
            // the directive does nothing.
            if (auto member = FindMember(node.type, u"Name")) {
                node.values.push_back(MakeValue(member, u"Name", attribute.value(), line));
            }
        } else if (directive == "Class") {
            // Only its placement is checked; the directive's value is never read. CheckRoot
            // matches the component against the root element's type name.
            if (!isRoot) Fail(line, u"x:Class belongs on the root element");
        } else if (directive == "Uid" || directive == "FieldModifier" || directive == "ClassModifier" ||
                   directive == "DefaultBindMode") {
            // Build-time directives with nothing to do at run time.
        } else {
            Fail(line, u"unknown directive x:" + U16(directive));
        }
    }

    // Empty text counts as whitespace too.
    static bool IsWhitespace(std::string_view text) {
        return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }

    // Where the children of a property (or of the element itself) go.
    void AssignGroup(PlanGroup& group, const std::shared_ptr<IXamlType>& ownerType, const hstring& ownerName) {
        const int n = static_cast<int>(group.children.size());
        // With no member the element itself must be a collection or dictionary. Dictionary is
        // tested first, so a type that reports both is filled by key.
        if (!group.member) {
            bool collection = false, dictionary = false;
            try {
                collection = ownerType->IsCollection();
                dictionary = ownerType->IsDictionary();
            } catch (const hresult_error&) {
            }
            if (dictionary) {
                group.mode = PlanGroup::Mode::AddKeyedToSelf;
            } else if (collection) {
                group.mode = PlanGroup::Mode::AddToSelf;
            } else {
                Fail(group.line, u"the element " + ownerName + u" cannot hold content");
            }
            group.addType = ownerType;
            return;
        }
        hstring memberType = TypeNameOf(group.member);
        bool readOnly = false;
        try {
            readOnly = group.member->IsReadOnly();
        } catch (const hresult_error&) {
        }
        // Exactly one child that is writable and assignable by name to the property's type is set
        // directly. Otherwise the value the property already holds must be a collection or
        // dictionary: two children under a property element, for example, become Add.
        if (n == 1 && !readOnly && IsAssignable(group.children.front().type, memberType)) {
            group.mode = PlanGroup::Mode::Set;
            return;
        }
        auto type = ResolveType(memberType);
        bool collection = false, dictionary = false;
        if (type) {
            try {
                collection = type->IsCollection();
                dictionary = type->IsDictionary();
            } catch (const hresult_error&) {
            }
        }
        if (dictionary) {
            group.mode = PlanGroup::Mode::AddKeyed;
            group.addType = type;
        } else if (collection) {
            group.mode = PlanGroup::Mode::Add;
            group.addType = type;
        } else if (n == 1 && !readOnly) {
            Fail(group.children.front().line, u"a " + group.children.front().typeName + u" cannot be the " +
                                                  group.memberName + u" of " + ownerName);
        } else {
            Fail(group.line, u"the property " + group.memberName + u" of " + ownerName + u" takes one element");
        }
    }

    void CheckKeys(const PlanGroup& group) {
        // Only the keyed modes need keys. The first child without x:Key fails at its own line.
        if (group.mode != PlanGroup::Mode::AddKeyed && group.mode != PlanGroup::Mode::AddKeyedToSelf) return;
        for (const auto& child : group.children) {
            if (!child.key) Fail(child.line, u"an item of a dictionary needs an x:Key");
        }
    }

    void PlanChildren(PlanNode& node, const pugi::xml_node& element, const Scope& scope, int depth) {
        std::optional<std::size_t> contentGroup;
        std::string contentText;
        int contentTextLine = 0;
        for (auto child : element.children()) {
            // Whitespace-only text runs are skipped and the others are concatenated. The line
            // reported is that of the first run kept.
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                if (IsWhitespace(child.value())) continue;
                if (contentText.empty()) contentTextLine = LineOf(child);
                contentText += child.value();
                continue;
            }
            if (child.type() != pugi::node_element) continue;
            const int childLine = LineOf(child);
            auto [prefix, local] = SplitPrefix(child.name());
            // An element with an ignorable prefix is skipped together with its whole subtree.
            if (scope.IsIgnorable(prefix)) continue;
            if (local.find('.') != std::string_view::npos) {
                // A property element: <Grid.RowDefinitions>.
                Scope inner;
                inner.parent = &scope;
                ReadNamespaces(child, inner);
                PlanGroup group;
                group.line = childLine;
                group.memberName = U16(local);
                group.member = FindQualifiedMember(inner, node.type, prefix, local, childLine);
                std::string text;
                for (auto item : child.children()) {
                    if (item.type() == pugi::node_pcdata || item.type() == pugi::node_cdata) {
                        if (!IsWhitespace(item.value())) text += item.value();
                    } else if (item.type() == pugi::node_element) {
                        auto [itemPrefix, itemLocal] = SplitPrefix(item.name());
                        (void)itemLocal;
                        if (inner.IsIgnorable(itemPrefix)) continue;
                        group.children.push_back(PlanElement(item, inner, false, depth + 1));
                    }
                }
                // Text and elements are not allowed together inside one property element.
                if (!text.empty() && !group.children.empty()) Fail(childLine, u"the property " + group.memberName + u" mixes text and elements");
                if (!text.empty()) {
                    group.text = MakeValue(group.member, group.memberName, text, childLine);
                    group.mode = PlanGroup::Mode::Set;
                } else if (group.children.empty()) {
                    // The group is dropped, so an empty property element leaves the property
                    // untouched.
                    continue;  // an empty property element sets nothing
                } else {
                    AssignGroup(group, node.type, node.typeName);
                    CheckKeys(group);
                }
                node.groups.push_back(std::move(group));
                continue;
            }
            // The content group is made at the first content element and fixed to the content
            // property, which may be null to mean the element itself. Its index is kept rather
            // than a reference because later property elements grow node.groups and could move it.
            if (!contentGroup) {
                PlanGroup group;
                group.line = childLine;
                group.member = FindContentProperty(node.type);
                if (group.member) group.memberName = group.member->Name();
                node.groups.push_back(std::move(group));
                contentGroup = node.groups.size() - 1;
            }
            node.groups[*contentGroup].children.push_back(PlanElement(child, scope, false, depth + 1));
        }
        // Text content goes to the content property, which must exist and be writable, and is
        // never combined with content elements. Its group is appended after every property-element
        // group.
        if (!contentText.empty()) {
            if (contentGroup) Fail(contentTextLine, u"the content of " + node.typeName + u" mixes text and elements");
            auto member = FindContentProperty(node.type);
            bool readOnly = false;
            try {
                readOnly = member && member->IsReadOnly();
            } catch (const hresult_error&) {
            }
            if (!member || readOnly) Fail(contentTextLine, u"the element " + node.typeName + u" cannot hold text");
            PlanGroup group;
            group.line = contentTextLine;
            group.member = member;
            group.memberName = member->Name();
            group.mode = PlanGroup::Mode::Set;
            group.text = MakeValue(member, group.memberName, contentText, contentTextLine);
            node.groups.push_back(std::move(group));
        }
        // The content group is assigned only once all its children are known, because choosing Set
        // or Add depends on how many there are.
        if (contentGroup) {
            PlanGroup& group = node.groups[*contentGroup];
            AssignGroup(group, node.type, node.typeName);
            CheckKeys(group);
        }
    }

    const SourceText& source_;
    std::shared_ptr<IXamlMetadataProvider> provider_;
    std::shared_ptr<IXamlMetadataProvider> builtin_;
};

// ---------------------------------------------------------------------------
// Making the objects

class Builder {
public:
    // connector may be null, and Connect calls are then skipped.
    explicit Builder(IComponentConnector* connector) : connector_(connector) {}

    // The line of the last step started. Guarded uses it for errors thrown by members, which carry
    // no line of their own.
    int Line() const noexcept { return line_; }

    // ActivateInstance must return an object. The node is then fully populated before the caller
    // adds the object anywhere.
    std::shared_ptr<Object> Make(const PlanNode& node) {
        line_ = node.line;
        auto object = node.type->ActivateInstance();
        if (!object) Fail(node.line, u"making a " + node.typeName + u" gave nothing");
        Populate(node, object);
        return object;
    }

    // Attribute values are applied first, then the connector sees the object, then groups fill it
    // in plan order. So Connect gets an object whose attributes are set but whose children are not
    // yet there.
    void Populate(const PlanNode& node, const std::shared_ptr<Object>& object) {
        for (const auto& value : node.values) {
            line_ = value.line;
            value.member->SetValue(object, value.Make());
        }
        if (node.connectionId && connector_ != nullptr) {
            line_ = node.line;
            connector_->Connect(*node.connectionId, object);
        }
        for (const auto& group : node.groups) Fill(node, group, object);
    }

private:
    // The collection or dictionary is not created here: the property must already hold one, or
    // this fails with the group's line.
    std::shared_ptr<Object> Holder(const PlanGroup& group, const std::shared_ptr<Object>& object) {
        line_ = group.line;
        auto holder = group.member->GetValue(object);
        if (!holder) Fail(group.line, u"the property " + group.memberName + u" holds nothing to add to");
        return holder;
    }

    void Fill(const PlanNode& node, const PlanGroup& group, const std::shared_ptr<Object>& object) {
        switch (group.mode) {
            case PlanGroup::Mode::Set: {
                // The child is built first, which moves line_ into its subtree. line_ is then set
                // back so a failing SetValue points at this group.
                auto value = group.text ? group.text->Make() : Make(group.children.front());
                line_ = group.text ? group.line : group.children.front().line;
                group.member->SetValue(object, value);
                break;
            }
            case PlanGroup::Mode::Add: {
                auto holder = Holder(group, object);
                for (const auto& child : group.children) {
                    auto item = Make(child);
                    line_ = child.line;
                    // Items are added in document order, each one after it has been fully built
                    // with its own children.
                    group.addType->AddToVector(holder, item);
                }
                break;
            }
            case PlanGroup::Mode::AddKeyed: {
                auto holder = Holder(group, object);
                for (const auto& child : group.children) {
                    auto item = Make(child);
                    line_ = child.line;
                    group.addType->AddToMap(holder, child.key, item);
                }
                break;
            }
            case PlanGroup::Mode::AddToSelf:
                for (const auto& child : group.children) {
                    auto item = Make(child);
                    line_ = child.line;
                    node.type->AddToVector(object, item);
                }
                break;
            case PlanGroup::Mode::AddKeyedToSelf:
                for (const auto& child : group.children) {
                    auto item = Make(child);
                    line_ = child.line;
                    node.type->AddToMap(object, child.key, item);
                }
                break;
        }
    }

    IComponentConnector* connector_;
    int line_ = 0;
};

// ---------------------------------------------------------------------------
// The cache of parsed files

struct FileCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<SourceFile>> files;
};
// One process-wide cache, keyed by normalized path and guarded by its own mutex.
FileCache& fileCache() {
    static FileCache* cache = new FileCache();  // lives to process end: loads may run from statics
    return *cache;
}

// A line of 0 is left out of the log message.
void LogFailure(const std::string& file, int line, const hstring& problem) {
    if (line > 0) {
        QUOR_LOG_ERROR("Markup %s, line %d: %s", file.c_str(), line, utf16ToUtf8(problem).c_str());
    } else {
        QUOR_LOG_ERROR("Markup %s: %s", file.c_str(), utf16ToUtf8(problem).c_str());
    }
}

// Counts the failure, logs it, and throws an hresult_error whose message reads like "Main.xaml:12:
// problem", or without ":12" when no line is known.
[[noreturn]] void Raise(const std::string& file, const MarkupFailure& failure) {
    ++gLoadsFailed;
    LogFailure(file, failure.line, failure.problem);
    hstring where = U16(file);
    if (failure.line > 0) where += u":" + U16(std::to_string(failure.line));
    throw hresult_error(failure.code, where + u": " + failure.problem);
}

// Parses markup text; failures carry the line.
std::shared_ptr<SourceFile> Parse(std::string name, std::string text) {
    // Text that is not empty but converts to empty UTF-16 is refused as invalid UTF-8 before
    // pugixml sees it. Parse errors get the line of pugixml's error offset. A document without a
    // root element fails with no line.
    auto file = std::make_shared<SourceFile>();
    auto source = std::make_shared<SourceText>(std::move(name), std::move(text));
    if (!source->Text().empty() && utf8ToUtf16(source->Text()).empty()) Fail(0, u"the text is not valid UTF-8");
    auto result = file->document.load_buffer(source->Text().data(), source->Text().size(),
                                             pugi::parse_default, pugi::encoding_utf8);
    if (!result) Fail(source->LineOfOffset(result.offset), u"not well-formed: " + U16(result.description()));
    if (!file->document.document_element()) Fail(0, u"no root element");
    file->source = std::move(source);
    return file;
}

std::filesystem::path DefaultBaseFolder() { return std::filesystem::path(AppFolder()); }

std::shared_ptr<SourceFile> OpenFile(const std::filesystem::path& path) {
    // The normalized path is the cache key, so "a/./b.xaml" and "a/b.xaml" share one entry.
    const std::string key = path.lexically_normal().string();
    auto& cache = fileCache();
    {
        std::lock_guard lock(cache.mutex);
        // The lock is released before reading, so other files can be opened while this one is read
        // and parsed.
        if (auto it = cache.files.find(key); it != cache.files.end()) return it->second;
    }
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    // A directory is refused even when the stream opened. Both this and a failed open report
    // E_MARKUP_FILE_NOT_FOUND.
    if (!in || std::filesystem::is_directory(path, error)) Fail(0, u"the file cannot be read", E_MARKUP_FILE_NOT_FOUND);
    std::string text;
    char buffer[16384];
    // read returns false on the final partial chunk, so gcount is checked as well to keep that
    // tail. The size check runs after every 16 KiB chunk.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxMarkupFileSize) Fail(0, u"the file is too large");
    }
    if (in.bad()) Fail(0, u"the file cannot be read", E_MARKUP_FILE_NOT_FOUND);
    auto file = Parse(key, std::move(text));
    ++gFilesParsed;
    std::lock_guard lock(cache.mutex);
    return cache.files.emplace(key, std::move(file)).first->second;  // a racing parse of the same file loses
}

// An explicit provider in the options wins. Otherwise the current Application is used if it is a
// provider; if not, this returns null and only built-in types plan.
std::shared_ptr<IXamlMetadataProvider> ChooseProvider(const MarkupLoadOptions& options) {
    if (options.Provider) return options.Provider;
    return std::dynamic_pointer_cast<IXamlMetadataProvider>(Application::Current());
}

std::shared_ptr<const Plan> PlanFor(SourceFile& file, const std::shared_ptr<IXamlMetadataProvider>& provider) {
    std::lock_guard lock(file.planMutex);
    for (const auto& entry : file.plans) {
        // A null provider matches only the entry planned without one. Otherwise a live entry
        // matches when neither owner_before orders it before the other, meaning both share one
        // owner.
        if (!provider ? entry.none
                      : (!entry.none && !entry.provider.expired() && !entry.provider.owner_before(provider) &&
                         !provider.owner_before(entry.provider))) {
            return entry.plan;
        }
    }
    // Plans of providers that are gone are of no further use.
    std::erase_if(file.plans, [](const auto& e) { return !e.none && e.provider.expired(); });
    // The plan needs nothing of the parsed document: the document goes once
    // planned (a plan for another provider parses the kept text again).
    if (!file.document.document_element()) {
        // The document was reset after an earlier plan, so the kept text is parsed again for this
        // provider.
        const auto& text = file.source->Text();
        file.document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    }
    Planner planner(*file.source, provider);
    auto plan = std::make_shared<const Plan>(planner.Build(file.document.document_element()));
    ++gPlansBuilt;
    file.plans.push_back(SourceFile::ProviderPlan{provider, !provider, plan});
    // The parsed tree is dropped once planned; the plan and the source text are all later loads
    // need.
    file.document.reset();
    return plan;
}

// Checks that the component is of the class the markup's root names.
void CheckRoot(const PlanNode& root, Object& component) {
    // A registered class with an IsInstance test accepts a component of that class or, as that
    // test decides, a derived one. Failing that, the component's runtime class name must equal the
    // root's type name exactly.
    hstring walk = root.typeName;
    if (const ClassInfo* info = FindClass(walk); info != nullptr && info->IsInstance) {
        if (!info->IsInstance(component)) {
            Fail(root.line, u"the markup's root " + root.typeName + u" does not fit a " + component.GetRuntimeClassName());
        }
        return;
    }
    // A program's class the class registry does not know: its runtime class
    // name is the one check left.
    if (component.GetRuntimeClassName() != root.typeName) {
        Fail(root.line, u"the markup's root " + root.typeName + u" does not fit a " + component.GetRuntimeClassName());
    }
}

// Turns the three kinds of failure into Raise. hresult_error and std::exception take the builder's
// last line, or 0 when there is no builder. A nested load's failure arrives here as an
// hresult_error and is raised again with this file in front, so it is logged and counted at each
// level.
template <class Run>
auto Guarded(const std::string& fileName, Builder* builder, Run&& run) {
    try {
        return run();
    } catch (const MarkupFailure& failure) {
        Raise(fileName, failure);
    } catch (const hresult_error& error) {
        Raise(fileName, MarkupFailure{error.code(), builder ? builder->Line() : 0, error.message()});
    } catch (const std::exception& error) {
        Raise(fileName, MarkupFailure{E_FAIL, builder ? builder->Line() : 0, U16(error.what())});
    }
}

// fileName first holds the URI text, so a failure to resolve names it, and then the resolved path
// used for every later message.
std::shared_ptr<SourceFile> OpenUri(std::u16string_view uri, const MarkupLoadOptions& options, std::string& fileName) {
    fileName = utf16ToUtf8(uri);
    std::filesystem::path path;
    try {
        path = ResolveMarkupUri(uri, options.BaseFolder);
    } catch (const hresult_error& error) {
        Raise(fileName, MarkupFailure{error.code(), 0, error.message()});
    }
    fileName = path.string();
    return Guarded(fileName, nullptr, [&] { return OpenFile(path); });
}

// Loads running on this thread, one inside the other (a component whose
// markup makes components). A component that contains itself would nest
// without end.
thread_local int tNestedLoads = 0;
// Nested loads allowed on one thread, counted in tNestedLoads.
constexpr int kMaxNestedLoads = 32;

class NestedLoad {
public:
    // The failure is raised before the count is increased, so the destructor, which does not run
    // when the constructor throws, leaves the count balanced.
    explicit NestedLoad(const std::string& name) {
        if (tNestedLoads >= kMaxNestedLoads) {
            Raise(name, MarkupFailure{E_XAMLPARSEFAILED, 0, u"components nest too deep (does one contain itself?)"});
        }
        ++tNestedLoads;
    }
    ~NestedLoad() { --tNestedLoads; }
    NestedLoad(const NestedLoad&) = delete;
    NestedLoad& operator=(const NestedLoad&) = delete;
};

// The component itself serves as connector when it implements IComponentConnector. The root is not
// made but populated onto the component, after CheckRoot accepts its type.
void LoadOnto(Object& component, const std::shared_ptr<SourceFile>& file, const MarkupLoadOptions& options) {
    const std::string& name = file->source->Name();
    NestedLoad nested(name);
    auto provider = ChooseProvider(options);
    auto plan = Guarded(name, nullptr, [&] { return PlanFor(*file, provider); });
    Builder builder(dynamic_cast<IComponentConnector*>(&component));
    Guarded(name, &builder, [&] {
        CheckRoot(plan->root, component);
        // The component may be under construction: hand it out without owning it.
        std::shared_ptr<Object> self = component.weak_from_this().lock();
        // The aliasing constructor with an empty owner gives a pointer that does not own the
        // component, so no reference count is touched and the component is never deleted through
        // it.
        if (!self) self = std::shared_ptr<Object>(std::shared_ptr<Object>(), &component);
        builder.Populate(plan->root, self);
    });
    ++gTreesLoaded;
}

// Unlike LoadOnto, this makes the root itself, so the root's type must be constructible; planning
// left that unchecked.
std::shared_ptr<Object> LoadTree(const std::shared_ptr<SourceFile>& file, IComponentConnector* connector,
                                 const MarkupLoadOptions& options) {
    const std::string& name = file->source->Name();
    NestedLoad nested(name);
    auto provider = ChooseProvider(options);
    auto plan = Guarded(name, nullptr, [&] { return PlanFor(*file, provider); });
    Builder builder(connector);
    auto root = Guarded(name, &builder, [&] {
        bool constructible = false;
        try {
            constructible = plan->root.type->IsConstructible();
        } catch (const hresult_error&) {
        }
        if (!constructible) Fail(plan->root.line, u"the root element " + plan->root.typeName + u" cannot be created");
        return builder.Make(plan->root);
    });
    ++gTreesLoaded;
    return root;
}

// Text is parsed into a new SourceFile on every call and never cached, so a plan is not reused
// between two loads of the same string.
std::shared_ptr<SourceFile> ParseText(std::string_view text, std::string_view sourceName) {
    std::string name(sourceName);
    return Guarded(name, nullptr, [&] { return Parse(name, std::string(text)); });
}

}  // namespace

// The scheme prefix is matched ignoring case. The rest is normalized and must stay inside the base
// folder: "Views/../Main.xaml" becomes "Main.xaml", while empty, absolute or ".."-leading paths
// are refused. An empty baseFolder means AppFolder. Any other location must be an absolute path.
std::filesystem::path ResolveMarkupUri(std::u16string_view uri, const std::filesystem::path& baseFolder) {
    constexpr std::u16string_view scheme = u"ms-appx:///";
    if (uri.empty()) throw hresult_invalid_argument(u"No markup location given.");
    std::string text = utf16ToUtf8(uri);
    if (text.empty()) throw hresult_invalid_argument(u"The markup location is not valid text.");
    std::filesystem::path relative;
    auto lower = utils::string::toLower(text.substr(0, scheme.size()));
    if (lower == "ms-appx:///") {
        relative = std::filesystem::path(text.substr(scheme.size())).lexically_normal();
        if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
            throw hresult_invalid_argument(u"The markup location " + hstring(uri) + u" leaves the application folder.");
        }
        std::filesystem::path base = baseFolder.empty() ? DefaultBaseFolder() : baseFolder;
        return base / relative;
    }
    std::filesystem::path path(text);
    if (path.is_absolute()) return path.lexically_normal();
    throw hresult_invalid_argument(u"The markup location " + hstring(uri) + u" is neither ms-appx:/// nor a full path.");
}

void LoadComponent(Object& component, std::u16string_view uri, ComponentResourceLocation,
                   const MarkupLoadOptions& options) {
    std::string fileName;
    // OpenUri goes through the file cache, so repeated loads of one URI parse the file once.
    auto file = OpenUri(uri, options, fileName);
    LoadOnto(component, file, options);
}

std::shared_ptr<Object> LoadMarkup(std::u16string_view uri, IComponentConnector* connector,
                                   const MarkupLoadOptions& options) {
    std::string fileName;
    // The connector, which may be null, receives every x:ConnectionId in the tree.
    auto file = OpenUri(uri, options, fileName);
    return LoadTree(file, connector, options);
}

std::shared_ptr<Object> LoadMarkupFromString(std::string_view text, IComponentConnector* connector,
                                             const MarkupLoadOptions& options, std::string_view sourceName) {
    // The tree is planned from freshly parsed text on each call.
    return LoadTree(ParseText(text, sourceName), connector, options);
}

void LoadComponentFromString(Object& component, std::string_view text, const MarkupLoadOptions& options,
                             std::string_view sourceName) {
    // The root element must fit the component, as CheckRoot decides.
    LoadOnto(component, ParseText(text, sourceName), options);
}

MarkupStatistics GetMarkupStatistics() {
    // Each counter is read on its own, so the four values need not come from one moment.
    return MarkupStatistics{gFilesParsed.load(), gPlansBuilt.load(), gTreesLoaded.load(), gLoadsFailed.load()};
}

void ClearMarkupCache() {
    auto& cache = fileCache();
    std::lock_guard lock(cache.mutex);
    // Only the cache's references go. A file already held by a running load lives on through its
    // shared_ptr, and its next load parses the file again.
    cache.files.clear();
    gFilesParsed = 0;
    gPlansBuilt = 0;
    gTreesLoaded = 0;
    gLoadsFailed = 0;
}

}  // namespace xui
