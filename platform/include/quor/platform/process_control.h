#pragma once

#include <functional>
#include <memory>
#include <string>

#include "utils/non_copyable.h"

namespace quor::platform {

// A process's identity among the user's processes of the suite, made of named
// events:
// - "Global\" + lockdown name (manual reset): while it is signalled, a
//   starting process learns it is under lockdown and a running one is told
//   to shut down;
// - "Local\" + identity + "_activate" (automatic): whether it existed before
//   tells a starting process that another instance runs; setting it asks the
//   running instance to come forward;
// - "Local\" + identity + "_shutdown" and
//   "Local\" + identity + "_shutdown_with_remove_user_storage" (automatic):
//   other processes ask the running instance to stop.
//
// A listener thread named "Process Control" waits on them and calls the
// owner's callbacks on itself. The owner serialises Initialize, SetCallbacks
// and destruction; a callback must not destroy its ProcessControl.
class ProcessControl : public utils::object_oriented::NonCopyable {
public:
    // Stores the names; touches no named event. With
    // `closeHandlesOnDestruction` false the events stay open until the
    // process ends, so a later starter keeps seeing this instance.
    ProcessControl(const std::string& lockdownName, const std::string& identity, bool closeHandlesOnDestruction);
    // Stops the listener (without any callback) and closes or keeps the events.
    ~ProcessControl();

    // Creates or opens the four events and records whether this is the first
    // instance and whether the lockdown event is signalled. False when an
    // event cannot be created; the flags then keep what was found so far.
    bool Initialize();
    bool IsFirstInstance() const;
    // Signalled at Initialize, or seen by the listener later.
    bool IsUnderLockdown() const;

    // The first call stores the callbacks and starts the listener; later
    // calls change nothing. The shutdown callback answers the shutdown and
    // the lockdown event (the listener then ends), the activation callback
    // the "_activate" event, the removal callback the
    // "_shutdown_with_remove_user_storage" event. Throws std::system_error
    // when the thread cannot be started.
    void SetCallbacks(std::function<void()> shutdown, std::function<void()> activation,
                      std::function<void()> removal);

    // Asks the instance of this identity to shut down. With
    // `onlyIfAnotherInstance` and this process being the first instance it
    // only logs.
    void ShutdownOtherInstance(bool onlyIfAnotherInstance);

    class ProcessControlImpl;

private:
    std::unique_ptr<ProcessControlImpl> impl_;
};

}  // namespace quor::platform
