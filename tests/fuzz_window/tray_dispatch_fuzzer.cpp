// Bytes from the agent, as the window meets them: a sequence of full tray
// descriptions, partial updates and notifications (each payload the fuzzer's
// own bytes, valid or not) through the main window's dispatch into the window
// on the headless backend, with the UI thread's jobs run and the fake clock
// moved on between them; in between, the user opens the views of devices and
// lists and goes back, so that what the agent sent is laid out in every view.
// Checks, for every input:
//  - nothing crashes (the build adds AddressSanitizer and UBSan);
//  - no exception comes out of a job of the UI thread;
//  - the window's element count stays bounded by the size of the last tray
//    description that was taken (on an open device or list view, plus the
//    partial updates since): nothing piles up from descriptions that came
//    before it, nor on the main view from partial updates or notifications;
//  - a stream of partial updates for fresh ids leaves at most
//    MainWindow::kMaxUnnamedElements elements made for them, and a control
//    the last description named still takes its update afterwards;
//  - a huge description (the input's, its devices many times over) followed
//    by the small one leaves nothing of the huge one registered.
//
// One window lives for the whole run (as the program's does); every input
// starts on the main view with an empty description, so that inputs do not
// depend on each other.
//
// A starting corpus of real descriptions: tests/fuzz_window/make_seeds.py.
//   make_seeds.py /tmp/seeds && tray_dispatch_fuzzer /tmp/corpus /tmp/seeds

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/message.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "quor/common_protocol/message.pb.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/configuration.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/main_window.h"
#include "quor/testing/proto_ids.h"
#include "quor/util/singleton.h"
#include "xui/headless.h"
#include "xui/media.h"

namespace {

using quor::protocol::Message;
using quor::protocol::system_tray::Notification;
using quor::protocol::system_tray::SystemTray;
using quor::protocol::system_tray::SystemTray_Updates;
using quor::system_tray::MainWindow;

// Elements per item of a description (a device's button, view and header, a
// control with its statuses' rows, ...), generously.
constexpr std::size_t kElementsPerItem = 64;
constexpr int kMaxSteps = 24;
constexpr std::size_t kMaxPayload = 16 * 1024;
// A stream of partial updates with fresh ids asks for more elements than the
// bound allows.
constexpr std::size_t kFreshUpdates = quor::system_tray::MainWindow::kMaxUnnamedElements + 200;
// Devices of a huge description, at most.
constexpr int kHugeDevices = 120;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "tray_dispatch_fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

struct World {
    std::unique_ptr<xui::headless::HeadlessSession> session;
    std::shared_ptr<MainWindow> window;
    std::size_t emptyCount = 0;
};
World* world = nullptr;

// The elements under the window's content, the content included.
std::size_t countElements(const xui::UIElement* element) {
    if (element == nullptr) return 0;
    std::size_t count = 1;
    const std::uint32_t children = element->VisualChildrenCount();
    for (std::uint32_t i = 0; i < children; ++i) count += countElements(element->VisualChildAt(i));
    return count;
}

std::size_t windowElements() {
    const auto content = world->window->Content();
    return countElements(content.get());
}

// The items of a description: every message in it, nested ones included.
std::size_t countItems(const google::protobuf::Message& message) {
    std::size_t count = 1;
    const auto* reflection = message.GetReflection();
    const auto* descriptor = message.GetDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const auto* field = descriptor->field(i);
        if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
        if (field->is_repeated()) {
            const int n = reflection->FieldSize(message, field);
            for (int j = 0; j < n; ++j) count += countItems(reflection->GetRepeatedMessage(message, field, j));
        } else if (reflection->HasField(message, field)) {
            count += countItems(reflection->GetMessage(message, field));
        }
    }
    return count;
}

// Runs the UI thread's jobs; an exception out of one is a finding.
void runJobs() {
    try {
        world->session->backend().runUntilIdle();
    } catch (const std::exception& e) {
        fail("exception out of a job:", e.what());
    } catch (...) {
        fail("exception out of a job", "(not a std::exception)");
    }
}

void deliver(const Message& message) {
    try {
        world->window->dispatchMessage(message);
    } catch (const std::exception& e) {
        fail("exception out of the dispatch:", e.what());
    } catch (...) {
        fail("exception out of the dispatch", "(not a std::exception)");
    }
    runJobs();
}

// An envelope on `path` whose payload claims `type` and holds `bytes`.
Message envelope(Message::Verb verb, const std::string& path, const google::protobuf::Message& type,
                 const std::string& bytes) {
    Message message;
    message.set_verb(verb);
    message.set_path(path);
    message.mutable_payload()->PackFrom(type);
    message.mutable_payload()->set_value(bytes);
    return message;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every line is still formatted (its arguments are the agent's bytes),
    // but written nowhere unless TRAY_FUZZ_LOG is set: thousands of lines an
    // input would make the run about the terminal.
    if (std::getenv("TRAY_FUZZ_LOG") == nullptr) {
        auto quiet = std::make_shared<spdlog::logger>("tray_fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
        quiet->set_level(spdlog::level::trace);
        spdlog::set_default_logger(quiet);
        // The parser's own complaint about every payload that is not UTF-8.
        google::protobuf::SetLogHandler(nullptr);
    }

    // A private folder for the pipes, events and install folder: the window
    // looks for an agent that is never there and must not meet a real one.
    char pattern[] = "/tmp/tray_dispatch_fuzzer.XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (root == nullptr) fail("cannot make a scratch folder");
    const std::filesystem::path base(root);
    std::filesystem::create_directories(base / "p");
    std::filesystem::create_directories(base / "programs" / "QPYLON");
    ::setenv("QPYLON_PIPE_DIR", (base / "p").c_str(), 1);
    ::setenv("QPYLON_EVENT_NAMESPACE", ("fuzz" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("QPYLON_PROGRAM_FILES", (base / "programs").c_str(), 1);
    ::setenv("TMPDIR", root, 1);

    world = new World;
    world->session = std::make_unique<xui::headless::HeadlessSession>();
    xui::SetAppFolder(QUOR_TRAY_APP_DIR);
    quor::util::singleton<quor::system_tray::configuration>::create_instance();

    quor::system_tray::MainWindowOptions options;
    options.connection.reconnectDelay = std::chrono::hours(1);
    options.connection.keepAliveInterval = std::chrono::hours(1);
    options.zrKeepAliveInterval = std::chrono::hours(1);
    options.zrReconnectDelay = std::chrono::hours(1);
    options.fastUserSwitching = [] { return std::unique_ptr<quor::platform::FastUserSwitching>(); };
    world->window = std::make_shared<MainWindow>(options);
    world->window->InitializeComponent();
    runJobs();
    deliver(envelope(Message::BROADCAST, "/system_tray/list", SystemTray(), {}));
    world->emptyCount = windowElements();
    return 0;
}

// The names of the views a user can open after `tray`: its devices' views
// and the views of their lists.
static void addViewNames(const SystemTray& tray, std::vector<std::string>& names) {
    for (const auto& device : tray.devices()) {
        names.push_back(device.device_id());
        if (device.header_control().has_list()) names.push_back(device.header_control().id());
        for (const auto& control : device.controls()) {
            if (control.has_list()) names.push_back(control.id());
        }
    }
}

// A label the description names, to see a partial update reach it: its id,
// or empty when it has none.
static std::string describedLabel(const SystemTray& tray) {
    for (const auto& device : tray.devices()) {
        for (const auto& control : device.controls()) {
            if (control.has_label() && !control.id().empty()) return control.id();
        }
    }
    return {};
}

static void addViewNames(const SystemTray_Updates& updates, std::vector<std::string>& names) {
    for (const auto& control : updates.controls()) {
        if (control.has_list()) names.push_back(control.id());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    world->window->viewManager().showDefaultView();
    deliver(envelope(Message::BROADCAST, "/system_tray/list", SystemTray(), {}));
    // Items of the last description, and of the partial updates since.
    std::size_t lastItems = 0;
    std::size_t updatedItems = 0;
    std::vector<std::string> viewNames;
    SystemTray lastTray;

    for (int step = 0; step < kMaxSteps && input.remaining_bytes() > 0; ++step) {
        const int kind = input.ConsumeIntegralInRange(0, 9);
        const std::string bytes = input.ConsumeRandomLengthString(kMaxPayload);
        switch (kind) {
        case 0:
        case 1: {
            const Message::Verb verb = kind == 0 ? Message::BROADCAST : Message::GET;
            SystemTray tray;
            const bool valid = tray.ParseFromString(bytes);
            deliver(envelope(verb, "/system_tray/list", SystemTray(), bytes));
            // A payload that does not parse leaves the last description.
            if (valid) {
                lastItems = countItems(tray);
                updatedItems = 0;
                viewNames.clear();
                addViewNames(tray, viewNames);
                lastTray = tray;
            }
            break;
        }
        case 8: {
            // A stream of partial updates for ids no description names, of
            // the kinds the bytes pick, then one for a described label.
            auto& controls = world->window->controlManager();
            SystemTray_Updates updates;
            for (std::size_t i = 0; i < kFreshUpdates; ++i) {
                const std::string id = "fresh-" + std::to_string(step) + "-" + std::to_string(i);
                const auto pick = static_cast<unsigned char>(bytes.empty() ? 0 : bytes[i % bytes.size()]);
                auto* control = updates.add_controls();
                control->set_id(id);
                switch (pick % 4) {
                case 0: control->mutable_slider()->set_value(pick); break;
                case 1: control->mutable_toggle()->set_value(true); break;
                case 2: control->mutable_list()->add_entries()->set_value(id); break;
                default: {
                    auto* status = updates.add_statuses();
                    status->set_id(id + "-status");
                    status->mutable_battery()->set_percentage(pick);
                    break;
                }
                }
                // A hundred to a message.
                if (updates.controls_size() == 100 || i + 1 == kFreshUpdates) {
                    deliver(envelope(Message::BROADCAST, "/system_tray/list/partial", SystemTray_Updates(),
                                     updates.SerializeAsString()));
                    updates.Clear();
                }
            }
            if (controls.unnamedCount() > quor::system_tray::MainWindow::kMaxUnnamedElements) {
                fail("partial updates for fresh ids made more elements than the bound:",
                     std::to_string(controls.unnamedCount()));
            }
            const std::string label = describedLabel(lastTray);
            const auto before = controls.getControl<quor::system_tray::LabelControl>(label);
            if (!label.empty() && before) {
                SystemTray_Updates updates;
                auto* control = updates.add_controls();
                control->set_id(label);
                control->mutable_label()->set_text("after the stream");
                deliver(envelope(Message::BROADCAST, "/system_tray/list/partial", SystemTray_Updates(),
                                 updates.SerializeAsString()));
                const auto after = controls.getControl<quor::system_tray::LabelControl>(label);
                if (!after || after->Label() != u"after the stream") {
                    fail("a described label no longer takes its update after a stream of fresh ids:", label);
                }
            }
            break;
        }
        case 9: {
            // A huge description (the bytes' devices many times over), then
            // the small one: nothing of the huge one stays registered.
            SystemTray small;
            if (!small.ParseFromString(bytes)) small.Clear();
            SystemTray huge = small;
            huge.clear_devices();
            for (int copy = 0; small.devices_size() > 0 && huge.devices_size() < kHugeDevices; ++copy) {
                for (const auto& device : small.devices()) {
                    auto* added = huge.add_devices();
                    *added = device;
                    quor::testing::appendToFields(*added, "#" + std::to_string(copy), {"id", "device_id"});
                }
            }
            auto& controls = world->window->controlManager();
            const std::size_t registered = controls.size();
            deliver(envelope(Message::BROADCAST, "/system_tray/list", SystemTray(), huge.SerializeAsString()));
            deliver(envelope(Message::BROADCAST, "/system_tray/list", SystemTray(), small.SerializeAsString()));
            lastItems = countItems(small);
            updatedItems = 0;
            viewNames.clear();
            addViewNames(small, viewNames);
            lastTray = small;
            if (controls.size() > registered + kElementsPerItem * lastItems) {
                fail("a huge description left elements behind after a small one:",
                     std::to_string(controls.size()) + " registered, " + std::to_string(registered) + " before it");
            }
            break;
        }
        case 2:
        case 3: {
            SystemTray_Updates updates;
            if (updates.ParseFromString(bytes)) {
                updatedItems += countItems(updates);
                addViewNames(updates, viewNames);
            }
            deliver(envelope(Message::BROADCAST, "/system_tray/list/partial", SystemTray_Updates(), bytes));
            break;
        }
        case 4:
            deliver(envelope(Message::BROADCAST, "/system_tray/notification", Notification(), bytes));
            break;
        case 5:
            // Time passes: timers (notification balloons, focus watchdog) fire.
            try {
                world->session->backend().advance(std::chrono::milliseconds(bytes.size() * 50));
            } catch (const std::exception& e) {
                fail("exception out of a timer:", e.what());
            }
            runJobs();
            break;
        case 6: {
            // The user opens a view, as a device's or a list's button does:
            // one that the descriptions named, or (with none named) whatever
            // the bytes spell, which the window must refuse calmly.
            const std::string name = viewNames.empty() ? bytes : viewNames[bytes.size() % viewNames.size()];
            try {
                world->window->viewManager().pushView(name);
            } catch (const std::exception& e) {
                fail("exception out of opening a view:", e.what());
            }
            runJobs();
            break;
        }
        default:
            // The user goes back, now and then from the main view (which
            // hides the window).
            try {
                world->window->viewManager().setPreviousView(bytes.size() % 2 == 1);
            } catch (const std::exception& e) {
                fail("exception out of going back:", e.what());
            }
            runJobs();
            break;
        }
        // On the main view nothing but the last description shows; an open
        // device or list view also shows what partial updates added to it.
        const auto& views = world->window->viewManager();
        const bool onMain = views.currentViewName() == views.defaultViewId();
        const std::size_t items = lastItems + (onMain ? 0 : updatedItems);
        const std::size_t elements = windowElements();
        const std::size_t bound = world->emptyCount + kElementsPerItem * items;
        if (elements > bound) {
            fail("the window holds more elements than its descriptions explain:",
                 std::to_string(elements) + " > " + std::to_string(bound) + " (" + std::to_string(items) +
                     " items, view '" + views.currentViewName() + "')");
        }
    }
    return 0;
}
