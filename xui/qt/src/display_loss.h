#pragma once

// A display that goes away under the program.
//
// Qt's X11 platform ends the process with exit code 1 the next time its event
// loop runs after the X connection broke; the program's own teardown (its
// named events, its agent link, its log) would never run. A program that
// called SurviveDisplayLoss() gets that exit intercepted on the UI thread: the
// backend logs the loss once, marks the display lost, detaches its UI loop
// from Qt's event loop and runs the program's jobs and timers itself. The
// program goes on without a window and an icon (every surface, shell query
// and icon call does nothing from then on) until its application loop ends
// the normal way; then the process exits with 0 (its exit handlers run). The
// toolkit's own teardown is skipped: it would talk to the display that is
// gone.

namespace xui::qt {

// True once the program goes on without its display.
bool DisplayLost();

// Tests only: sets or clears the state.
void SetDisplayLost(bool lost);

// Whether the process has asked to survive the loss of its display (through
// SurviveDisplayLoss(), which also takes over the process's exit).
bool DisplayLossSurvivalArmed();
void ArmDisplayLossSurvival();

// Called first thing in the process's exit. Returns when the exit should go
// on as asked; does not return when it took the program over (the process
// then ends with 0 when the application's loop has ended).
void TakeOverAtExit(int status);

// The text of the toolkit's message about the broken X connection.
bool IsConnectionBrokeMessage(const char* text);
// Whether `text` is that message and the exit that follows it will be taken
// over (which logs a line of its own instead).
bool ReplacesToolkitMessage(const char* text);

}  // namespace xui::qt
