#pragma once

// The Qt 6 backend of the window layer (no Qt type in this header).
//
//   int main(int argc, char** argv) {
//       xui::InstallBackend(xui::qt::CreateQtBackend(argc, argv));
//       ... xui::Application::Start(...) ...
//   }
//
// CreateQtBackend makes the QApplication (unless one exists; the platform is
// "xcb" when QT_QPA_PLATFORM is unset, so that placement against the panel
// and the focus watchdog can use X11 on a Wayland session too), and the
// backend's loop, window surfaces, shell services, notification-area host,
// desktop colour scheme, text engine and image decoder. The backend goes
// with the last reference to it, on the UI thread: it removes the icons,
// closes its windows' surfaces and deletes the QApplication it made.

#include <memory>

#include "xui/backend.h"

namespace xui::qt {

struct QtBackendOptions {
    // How long the first read of the desktop portal's colour scheme may wait.
    int portalTimeoutMs = 1000;
    // The application's name as the desktop shows it (notifications, the
    // icon's title); empty keeps Qt's default (the executable's name).
    std::u16string displayName;
};

// `argc` and `argv` are copied; Qt may take its own options out of the copy.
std::shared_ptr<Backend> CreateQtBackend(int argc, char** argv, const QtBackendOptions& options = {});

// For a program that must outlive its display (a tray program): when the X
// connection breaks while the application's loop runs, Qt would end the
// process with 1. After this call the backend takes that exit over instead:
// it logs the loss once and runs the program's jobs and timers on without a
// window or an icon, until the application's loop ends the normal way; the
// process then exits with 0. Call once, early in main. The backend defines
// the process's `exit` for this; without this call, or with the display
// still there, it passes every exit on unchanged.
void SurviveDisplayLoss();

}  // namespace xui::qt
