#pragma once

// The markup loader: plain XAML text files turned into element trees.
//
//   class SliderControl : public UserControl, public IComponentConnector { ... };
//   LoadComponent(*this, u"ms-appx:///components/SliderControl.xaml");
//
// The root element of a component's markup names the component's class or
// one of its bases (<UserControl>, <Window>, <Application>); its attributes
// and content are applied to the component itself. Every other element is
// created through the metadata provider (the program's types first, then the
// layer's built-in registry), its attributes are converted to the types of
// its properties, and it is added to its parent's content property (Children,
// Content, Child), to the property of a property element (<Grid.RowDefinitions>),
// or, keyed with x:Key, to a dictionary. Grid.Row="1" sets an attached
// property. An element with x:ConnectionId="N" is handed to the component's
// Connect(N, element) after its attributes are set and before its children
// are made, so the calls come in document order. An attribute that names an
// event of the element ("Click", "ValueChanged") is left to Connect, which
// subscribes the component's handler; it needs an x:ConnectionId.
//
// Each file is read and parsed once per process; its resolved form is kept
// and every later load of the same file only makes the objects.
//
// "ms-appx:///<path>" names <path> under the application folder
// (xui::AppFolder(), or the base folder of the options).
//
// Failures: a file that is missing or unreadable (E_MARKUP_FILE_NOT_FOUND),
// text that is not well-formed, an unknown element, property or namespace,
// an attribute whose text does not convert, a child where none can go
// (E_XAMLPARSEFAILED, all found before any object is made), and errors of
// the objects themselves while they are made (their own code; a Connect
// given an element of the wrong kind fails with E_NOINTERFACE) are thrown as
// hresult_error after one error line in the log naming the file, the line and
// the problem. The objects made so far are dropped; nothing of a failed load
// is attached to the component except what its own Connect stored.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "xui/metadata.h"
#include "xui/object.h"

namespace xui {

// The platform's code for markup that cannot be parsed or resolved.
inline constexpr hresult E_XAMLPARSEFAILED = static_cast<hresult>(0x802B000Au);
// The code of a markup file that does not exist or cannot be read
// (the platform's "file not found").
inline constexpr hresult E_MARKUP_FILE_NOT_FOUND = static_cast<hresult>(0x80070002u);

// What a component implements to receive its tagged elements.
class IComponentConnector {
public:
    virtual ~IComponentConnector() = default;
    virtual void Connect(std::int32_t connectionId, const std::shared_ptr<Object>& target) = 0;
    virtual std::shared_ptr<IComponentConnector> GetBindingConnector(std::int32_t connectionId,
                                                                     const std::shared_ptr<Object>& target) = 0;
};

enum class ComponentResourceLocation : std::int32_t { Application = 0, Nested = 1 };

struct MarkupLoadOptions {
    // Resolves the program's own types; empty: the running application when
    // it is a metadata provider, else the built-in registry alone.
    std::shared_ptr<IXamlMetadataProvider> Provider;
    // The folder "ms-appx:///" names; empty: xui::AppFolder().
    std::filesystem::path BaseFolder;
};

// Loads the markup at `uri` onto `component` (which may be under
// construction: it need not be owned by a shared_ptr yet). Tagged elements
// go to the component's Connect when it implements IComponentConnector.
void LoadComponent(Object& component, std::u16string_view uri,
                   ComponentResourceLocation location = ComponentResourceLocation::Application,
                   const MarkupLoadOptions& options = {});

// Makes the whole tree of the markup at `uri`, root included; tagged
// elements go to `connector` when one is given.
std::shared_ptr<Object> LoadMarkup(std::u16string_view uri, IComponentConnector* connector = nullptr,
                                   const MarkupLoadOptions& options = {});

// The same from markup text (parsed on every call, not cached); the log names
// the text as `sourceName`.
std::shared_ptr<Object> LoadMarkupFromString(std::string_view text, IComponentConnector* connector = nullptr,
                                             const MarkupLoadOptions& options = {},
                                             std::string_view sourceName = "<markup text>");
void LoadComponentFromString(Object& component, std::string_view text, const MarkupLoadOptions& options = {},
                             std::string_view sourceName = "<markup text>");

// The file an "ms-appx:///" URI (or an absolute path) names. A URI of
// another scheme, one that climbs out of the folder (".."), or an empty one:
// hresult_invalid_argument.
std::filesystem::path ResolveMarkupUri(std::u16string_view uri, const std::filesystem::path& baseFolder = {});

// Counters since the process started (or the last ClearMarkupCache).
struct MarkupStatistics {
    std::uint64_t FilesParsed = 0;    // files read and parsed
    std::uint64_t PlansBuilt = 0;     // resolved forms made (one per file and provider)
    std::uint64_t TreesLoaded = 0;    // successful loads
    std::uint64_t LoadsFailed = 0;
};
MarkupStatistics GetMarkupStatistics();
// Forgets every parsed file (tests that rewrite a file).
void ClearMarkupCache();

}  // namespace xui
