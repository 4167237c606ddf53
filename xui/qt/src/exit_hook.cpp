// The process's exit, taken over for SurviveDisplayLoss(): a program that
// links the backend finds this definition in the backend's archive before the
// C library's, and the program's definition comes first in the symbol lookup
// of every library in the process, so Qt's exit(1) on a broken X connection
// reaches it too. Unless the program called SurviveDisplayLoss() and the
// display is gone, it passes the exit on unchanged.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "display_loss.h"
#include "xui/qt/qt_backend.h"

namespace xui::qt {

namespace {

using ExitFunction = void (*)(int);

ExitFunction LibraryExit() {
    static const ExitFunction function = reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, "exit"));
    return function;
}

}  // namespace

void SurviveDisplayLoss() {
    // Looked up now, not inside a later exit.
    if (LibraryExit() != nullptr) ArmDisplayLossSurvival();
}

}  // namespace xui::qt

extern "C" [[noreturn]] void exit(int status) noexcept {
    xui::qt::TakeOverAtExit(status);
    if (auto function = xui::qt::LibraryExit()) function(status);
    // Without the C library's exit (not expected): what it would do last.
    std::fflush(nullptr);
    ::_exit(status);
}
