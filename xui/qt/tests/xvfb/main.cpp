// The backend's tests on a real X server: Xvfb on a display of its own, a
// private session bus and the test desktop services (a StatusNotifierWatcher
// with a host, a notification server, the desktop portal's settings). The
// Qt backend runs on the xcb platform for the whole program.

#include <gtest/gtest.h>

#include <cstdio>

#include "support/desktop_session.h"
#include "xvfb_session.h"

namespace xui::qt::testing {

namespace {
DesktopSession* session = nullptr;
std::shared_ptr<QtBackend> backend;
}  // namespace

DesktopSession& Desktop() { return *session; }
QtBackend& Backend() { return *backend; }

}  // namespace xui::qt::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    using namespace xui::qt::testing;
    DesktopSession desktop;
    std::string error;
    if (!desktop.Start({"--watcher", "--notifications", "--portal", "--scheme", "2"}, error)) {
        std::fprintf(stderr, "No test desktop: %s\n", error.c_str());
        return 1;
    }
    session = &desktop;
    xui::qt::QtBackendOptions options;
    options.displayName = u"Quor Test";
    backend = std::static_pointer_cast<xui::qt::QtBackend>(xui::qt::CreateQtBackend(argc, argv, options));
    xui::InstallBackend(backend);
    const int result = RUN_ALL_TESTS();
    xui::UninstallBackend();
    backend.reset();
    session = nullptr;
    return result;
}
