// The entry of qpylon_system_tray: keeps the command line for the
// application object, puts the window layer on its Qt backend (this thread
// becomes the UI thread) and runs the application until its last window has
// closed for good. The process returns 0 however the application ended; an
// early end of the launch leaves through the application's own exit.
//
// A tray program outlives its display: when the X server goes away, the
// backend keeps the program running without its window and icon (the agent
// link and the shutdown event still work), and the process ends with 0 once
// it is asked to end.

#include <memory>

#include "quor/system_tray/app.h"
#include "quor/system_tray/inspect_snapshot.h"
#include "xui/application.h"
#include "xui/backend.h"
#include "xui/qt/qt_backend.h"

int main(int argc, char** argv) {
    quor::system_tray::SetProcessArguments(argc, argv);
    xui::qt::SurviveDisplayLoss();

    xui::qt::QtBackendOptions options;
    options.displayName = u"Pylon";
    xui::InstallBackend(xui::qt::CreateQtBackend(argc, argv, options));
    // The end-to-end tests' snapshot of the windows, only when
    // QPYLON_TRAY_INSPECT names a file.
    quor::system_tray::InstallInspectSnapshotFromEnvironment();

    xui::Application::Start([](const xui::ApplicationInitializationCallbackParams&) -> std::shared_ptr<xui::Application> {
        return std::make_shared<quor::system_tray::App>();
    });

    quor::system_tray::UninstallInspectSnapshot();
    xui::UninstallBackend();
    return 0;
}
