#include "quor/system_tray/inspect_snapshot.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "utils/log.h"
#include "utils/string.h"
#include "xui/controls.h"
#include "xui/dispatcher.h"
#include "xui/image.h"
#include "xui/media.h"
#include "xui/object.h"
#include "xui/scrolling.h"
#include "xui/text.h"
#include "xui/window.h"

namespace quor::system_tray {

namespace {

using Json = nlohmann::ordered_json;

std::string Utf8(const xui::hstring& text) { return utils::string::utf16ToUtf8(text); }

// Whole physical pixels; a value that is not finite counts as 0.
std::int64_t Pixels(double value) { return std::isfinite(value) ? std::llround(value) : 0; }

// Maps the window's client coordinates (device-independent pixels) to the
// screen's physical pixels.
struct ScreenMapping {
    double originX = 0;
    double originY = 0;
    double scale = 1;

    Json rect(const xui::Rect& r) const {
        const double left = originX + r.X * scale;
        const double top = originY + r.Y * scale;
        const std::int64_t x = Pixels(left);
        const std::int64_t y = Pixels(top);
        return Json{{"x", x},
                    {"y", y},
                    {"width", Pixels(left + r.Width * scale) - x},
                    {"height", Pixels(top + r.Height * scale) - y}};
    }
    Json point(const xui::Point& p) const {
        return Json{{"x", Pixels(originX + p.X * scale)}, {"y", Pixels(originY + p.Y * scale)}};
    }
    // How far the view is scrolled, how tall it is and how much of it the
    // window shows, in physical pixels.
    Json scroll(const xui::ScrollViewer& scroller) const {
        return Json{{"offset", Pixels(scroller.VerticalOffset() * scale)},
                    {"extent", Pixels(scroller.ExtentHeight() * scale)},
                    {"viewport", Pixels(scroller.ViewportHeight() * scale)}};
    }
};

// The first scroller of a tree, depth first: the window's view scrolls there.
const xui::ScrollViewer* FirstScroller(const xui::UIElement& element, int depth = 0) {
    if (auto* scroller = dynamic_cast<const xui::ScrollViewer*>(&element)) return scroller;
    if (depth >= 200) return nullptr;
    for (std::uint32_t i = 0; i < element.VisualChildrenCount(); ++i) {
        if (const xui::UIElement* child = element.VisualChildAt(i)) {
            if (const xui::ScrollViewer* found = FirstScroller(*child, depth + 1)) return found;
        }
    }
    return nullptr;
}

std::shared_ptr<xui::Uri> ImageUri(const std::shared_ptr<xui::ImageSource>& source) {
    auto bitmap = std::dynamic_pointer_cast<xui::BitmapImage>(source);
    return bitmap ? bitmap->UriSource() : nullptr;
}

void DescribeValues(const xui::UIElement& element, const ScreenMapping& screen, Json& out) {
    if (auto* framework = dynamic_cast<const xui::FrameworkElement*>(&element)) {
        const xui::hstring name = framework->Name();
        if (!name.empty()) out["name"] = Utf8(name);
        if (auto* tag = dynamic_cast<const xui::Boxed<xui::hstring>*>(framework->Tag().get())) {
            out["tag"] = Utf8(tag->Value());
        }
    }
    if (auto* text = dynamic_cast<const xui::TextBlock*>(&element)) out["text"] = Utf8(text->Text());
    if (auto* button = dynamic_cast<const xui::ButtonBase*>(&element)) {
        if (auto* text = dynamic_cast<const xui::Boxed<xui::hstring>*>(button->Content().get())) {
            out["text"] = Utf8(text->Value());
        }
    }
    if (auto* toggle = dynamic_cast<const xui::ToggleButton*>(&element)) {
        const std::optional<bool> checked = toggle->IsChecked();
        out["checked"] = checked ? Json(*checked) : Json(nullptr);
    }
    if (auto* toggle = dynamic_cast<const xui::ToggleSwitch*>(&element)) out["on"] = toggle->IsOn();
    if (auto* range = dynamic_cast<const xui::RangeBase*>(&element)) {
        out["value"] = range->Value();
        out["minimum"] = range->Minimum();
        out["maximum"] = range->Maximum();
    }
    if (auto* slider = dynamic_cast<const xui::Slider*>(&element)) {
        out["thumb"] = screen.point(slider->TransformToRoot().Transform(slider->ThumbCenter()));
    }
    if (auto* scroller = dynamic_cast<const xui::ScrollViewer*>(&element)) out["scroll"] = screen.scroll(*scroller);
    std::shared_ptr<xui::Uri> uri;
    if (auto* image = dynamic_cast<const xui::Image*>(&element)) uri = ImageUri(image->Source());
    if (auto* icon = dynamic_cast<const xui::BitmapIcon*>(&element)) uri = icon->UriSource();
    if (uri) out["source"] = Utf8(uri->ToString());
}

// Deep enough for any real tree; a deeper one is cut with a marker rather
// than risking the UI thread's stack.
constexpr int kMaxDepth = 200;

Json DescribeElement(const xui::UIElement& element, const ScreenMapping& screen, int depth) {
    Json out;
    out["type"] = Utf8(element.GetRuntimeClassName());
    out["visible"] = element.IsEffectivelyVisible();
    out["enabled"] = element.IsEffectivelyEnabled();
    out["rect"] = screen.rect(element.BoundsInRoot());
    DescribeValues(element, screen, out);
    const std::uint32_t count = element.VisualChildrenCount();
    if (count == 0) return out;
    if (depth >= kMaxDepth) {
        out["truncated"] = true;
        return out;
    }
    Json children = Json::array();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (const xui::UIElement* child = element.VisualChildAt(i)) {
            children.push_back(DescribeElement(*child, screen, depth + 1));
        }
    }
    out["children"] = std::move(children);
    return out;
}

Json DescribeWindow(xui::Window& window) {
    Json out;
    out["handle"] = static_cast<std::uint64_t>(window.WindowHandle());
    out["title"] = Utf8(window.Title());
    out["visible"] = window.Visible();
    ScreenMapping screen;
    screen.scale = window.RasterizationScale();
    if (!(screen.scale > 0) || !std::isfinite(screen.scale)) screen.scale = 1;
    out["scale"] = screen.scale;
    if (auto app = window.AppWindow()) {
        const xui::PointInt32 position = app->Position();
        const xui::SizeInt32 size = app->Size();
        screen.originX = position.X;
        screen.originY = position.Y;
        out["rect"] = Json{{"x", position.X}, {"y", position.Y}, {"width", size.Width}, {"height", size.Height}};
    }
    const std::shared_ptr<xui::UIElement> content = window.Content();
    // What the user sees of the view: the scroller's viewport (the whole
    // window without one), and how far the view is scrolled.
    const xui::ScrollViewer* scroller = content ? FirstScroller(*content) : nullptr;
    if (scroller != nullptr) {
        out["visibleRect"] = screen.rect(scroller->BoundsInRoot());
        out["scroll"] = screen.scroll(*scroller);
    } else if (out.contains("rect")) {
        out["visibleRect"] = out["rect"];
    }
    out["content"] = content ? DescribeElement(*content, screen, 0) : Json(nullptr);
    return out;
}

Json DescribeWindows(const std::vector<std::shared_ptr<xui::Window>>& windows) {
    Json list = Json::array();
    for (const std::shared_ptr<xui::Window>& window : windows) {
        if (window && !window->IsClosed()) list.push_back(DescribeWindow(*window));
    }
    return list;
}

std::string Dump(const Json& json) {
    // Texts come from the agent; anything that is not UTF-8 is replaced
    // rather than thrown about.
    return json.dump(1, ' ', false, Json::error_handler_t::replace);
}

// A value shown by a control changes without a new layout when its size
// stays the same (a slider's thumb), and a window can move, hide or show
// without one: such changes are written this long after the first of them,
// together with whatever follows meanwhile. Nothing runs while nothing
// changes.
constexpr std::chrono::milliseconds kChangeDelay{100};

// The writer's state; UI thread only, like the layout passes that use it.
struct Writer {
    std::filesystem::path file;
    std::uint64_t sequence = 0;
    bool failing = false;
    // A change was reported since the last snapshot was written.
    bool changed = false;
    // A layout pass is to be written, in the job posted for it.
    bool writePosted = false;
    // Gone with the writer: a job posted for it does nothing then.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::string lastWindows;
    // One shot, started by the first change after a write.
    std::shared_ptr<xui::DispatcherQueueTimer> delay;
    xui::event_revoker delayTick;
    // The windows seen so far, by handle.
    std::map<xui::WindowHandle, std::weak_ptr<xui::Object>> windows;

    ~Writer() {
        delayTick.revoke();
        if (delay) delay->Stop();
    }

    std::vector<std::shared_ptr<xui::Window>> openWindows() {
        std::vector<std::shared_ptr<xui::Window>> open;
        for (auto it = windows.begin(); it != windows.end();) {
            auto window = std::dynamic_pointer_cast<xui::Window>(it->second.lock());
            if (!window || window->IsClosed()) {
                it = windows.erase(it);
                continue;
            }
            open.push_back(std::move(window));
            ++it;
        }
        return open;
    }

    // Writes the snapshot; unless `always`, only when the windows differ
    // from the last one written.
    void write(bool always) {
        changed = false;
        std::vector<std::shared_ptr<xui::Window>> open = openWindows();
        // A change can be written before the layout pass it asked for has
        // run (a busy loop runs the timer first): the snapshot would then
        // place new elements where nothing is yet. Input runs a pending
        // layout before it is routed; the snapshot does the same, so that
        // what it says is where a click lands.
        for (const auto& window : open) window->UpdateLayout();
        const Json described = DescribeWindows(open);
        std::string windowsText = Dump(described);
        if (!always && !failing && windowsText == lastWindows) return;
        // The windows' text as it is, in the root object: a big tree is
        // neither copied nor written out a second time.
        const std::string text = "{\n \"pid\": " + std::to_string(::getpid()) + ",\n \"sequence\": " +
                                 std::to_string(++sequence) + ",\n \"windows\": " + windowsText + "\n}\n";
        // Beside the file and renamed over it: a reader sees the old snapshot
        // or the new one, never a part.
        std::filesystem::path temporary = file;
        temporary += ".tmp" + std::to_string(::getpid());
        std::error_code error;
        {
            std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
            stream << text;
            stream.close();
            if (!stream) error = std::make_error_code(std::errc::io_error);
        }
        if (!error) std::filesystem::rename(temporary, file, error);
        if (error) {
            std::filesystem::remove(temporary, error);
            if (!failing) {
                QUOR_LOG_WARN("Cannot write the inspection snapshot to %s", file.string().c_str());
            }
            failing = true;
            return;
        }
        failing = false;
        lastWindows = std::move(windowsText);
    }

    void see(xui::Window& window) {
        auto& seen = windows[window.WindowHandle()];
        if (seen.expired()) seen = window.weak_from_this();
    }

    // A layout pass: written in a job of its own right after it, so that
    // the loop gets its turn between a long layout and a long snapshot.
    void laidOut(xui::Window& window) {
        see(window);
        if (writePosted) return;
        auto queue = xui::DispatcherQueue::GetForCurrentThread();
        if (!queue) return;
        writePosted = queue->TryEnqueue([this, alive = std::weak_ptr<bool>(alive)] {
            if (!alive.lock()) return;
            writePosted = false;
            write(true);
        });
    }

    // Anything else that may show differently: written after kChangeDelay.
    void noteChange(xui::Window& window) {
        if (!window.IsClosed()) see(window);
        changed = true;
        if (!delay) {
            auto queue = xui::DispatcherQueue::GetForCurrentThread();
            if (!queue) return;
            delay = queue->CreateTimer();
            delay->Interval(kChangeDelay);
            delay->IsRepeating(false);
            delayTick = delay->Tick(xui::auto_revoke,
                                    [this](const std::shared_ptr<xui::DispatcherQueueTimer>&, const xui::IInspectable&) {
                                        if (changed) write(false);
                                    });
        }
        if (!delay->IsRunning()) delay->Start();
    }
};

std::unique_ptr<Writer>& CurrentWriter() {
    static auto* writer = new std::unique_ptr<Writer>();
    return *writer;
}

}  // namespace

std::string InspectSnapshotText(const std::vector<std::shared_ptr<xui::Window>>& windows, std::uint64_t sequence) {
    Json root;
    root["pid"] = static_cast<std::int64_t>(::getpid());
    root["sequence"] = sequence;
    root["windows"] = DescribeWindows(windows);
    return Dump(root) + "\n";
}

bool InstallInspectSnapshotFromEnvironment() {
    const char* file = std::getenv(kInspectSnapshotVariable);
    if (file == nullptr || *file == '\0') return false;
    InstallInspectSnapshot(file);
    QUOR_LOG_INFO("Writing the inspection snapshot to %s", file);
    return true;
}

void InstallInspectSnapshot(const std::filesystem::path& file) {
    UninstallInspectSnapshot();
    auto writer = std::make_unique<Writer>();
    writer->file = file;
    Writer* raw = writer.get();
    CurrentWriter() = std::move(writer);
    xui::SetLayoutPassObserver([raw](xui::Window& window) { raw->laidOut(window); });
    xui::SetWindowChangeObserver([raw](xui::Window& window) { raw->noteChange(window); });
}

void UninstallInspectSnapshot() {
    xui::SetLayoutPassObserver(nullptr);
    xui::SetWindowChangeObserver(nullptr);
    CurrentWriter().reset();
}

}  // namespace quor::system_tray
