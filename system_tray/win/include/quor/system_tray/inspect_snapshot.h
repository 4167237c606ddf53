#pragma once

// The program's snapshot for its end-to-end tests: when the environment
// variable QPYLON_TRAY_INSPECT names a file, the program writes a JSON
// description of its windows there after every layout pass, and shortly
// after any other change of what a window shows (a value shown at the same
// size needs no new layout; a window moves, hides or shows) when the
// description differs from the last one written, so that a test driving the
// real program with real pointer and key events knows where to click and
// what is shown. Nothing runs while nothing changes: an idle program wakes
// no more often with the variable than without. The program reads nothing
// from that file and takes no command through it; without the variable
// nothing is installed and nothing is written.
//
//   main():  quor::system_tray::InstallInspectSnapshotFromEnvironment();
//
// The file is replaced as a whole (written beside it, then renamed), so a
// reader never sees half a snapshot:
//
//   {"pid": 4711, "sequence": 12, "windows": [
//     {"handle": 65536, "title": "Pylon", "visible": true, "scale": 1.0,
//      "rect": {"x": 930, "y": 412, "width": 350, "height": 388},
//      "content": {"type": "Microsoft.UI.Xaml.Controls.Grid", "name": "contentGrid",
//                  "visible": true, "enabled": true,
//                  "rect": {"x": 930, "y": 412, "width": 350, "height": 388},
//                  "children": [ ... ]}}]}
//
// Every element has "type" (its runtime class name), "visible" (itself and
// every ancestor), "enabled" (itself and every ancestor) and "rect" (where
// it is on the screen, in physical pixels, so that xdotool can click it);
// "name" when it has an x:Name, "tag" when its Tag is a text, "text" (a text
// block's text, a button's text content), "value", "minimum" and "maximum"
// (ranges), "thumb" (a slider's thumb centre on the screen), "checked"
// (toggle buttons; null when indeterminate), "on" (switches), "source" (an
// image's or icon's URI), "scroll" (a scroller's {"offset", "extent",
// "viewport"}, in physical pixels) and "children" (its visual children, in
// order). Rectangles are where the elements are after scrolling; an element
// scrolled out of the window keeps "visible" and lies outside the window's
// "visibleRect". Window rectangles are the app window's, in physical pixels;
// "visibleRect" is the part of the screen that shows the view (the view's
// scroller, else the whole window) and "scroll" that scroller's numbers.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace xui {
class Window;
}

namespace quor::system_tray {

inline constexpr const char* kInspectSnapshotVariable = "QPYLON_TRAY_INSPECT";

// The snapshot text of these windows (closed ones are left out).
std::string InspectSnapshotText(const std::vector<std::shared_ptr<xui::Window>>& windows, std::uint64_t sequence);

// Installs the snapshot writer when QPYLON_TRAY_INSPECT names a file (not
// empty); returns whether it did. UI thread, once, before the first window
// is made (later windows are picked up at their first layout pass anyway).
bool InstallInspectSnapshotFromEnvironment();
// Writes the snapshot to `file` after every layout pass of any window from
// now on, and after the changes above. A file that cannot be written is
// logged once per run of failures and tried again with the next change; the
// program goes on.
void InstallInspectSnapshot(const std::filesystem::path& file);
// Stops writing (the file stays).
void UninstallInspectSnapshot();

}  // namespace quor::system_tray
