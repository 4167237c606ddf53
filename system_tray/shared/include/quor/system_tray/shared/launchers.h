#pragma once

#include <string>
#include <vector>

// Starting the suite's sibling executables from its install folder
// ($QPYLON_PROGRAM_FILES/QPYLON): the agent, the main application and the ZR
// companion. Each call starts a new process in a session of its own and
// returns at once; it never waits for the process. Every element of
// `arguments` reaches the program as exactly one argument, unchanged and in
// order (no shell, no quoting, no splitting at blanks) — with one exception
// in startUi, see there.
//
// The result tells whether the process was started: false when the
// executable is missing or cannot be executed, or the system refuses to
// start it. Nothing is thrown and nothing is logged; callers that retry (the
// keep-alives) simply launch again on their next attempt. No state is kept,
// so any thread may call them.
namespace quor::system_tray::shared {

// "qpylon_agent.exe": no argument, or "--killall".
bool startAgent(const std::vector<std::string>& arguments);

// "qpylon.exe": "--notray"; "--notray", "--page", <page name>; "--killall".
// The page option may also come as ONE element "--page <page name>" (the
// form the tray's own views build): it is handed to the program as the two
// arguments "--page" and the page name, because the program reads the page
// name from the argument after "--page". The page name is kept whole, blanks
// included; an empty page name leaves "--page" alone.
bool startUi(const std::vector<std::string>& arguments);

// "qpylon_zr.exe": no argument; "--logging_enabled"; "--killall",
// "--remove_user_storage"; "--killall".
bool startZr(const std::vector<std::string>& arguments);

}  // namespace quor::system_tray::shared
