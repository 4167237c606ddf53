/*
 * Collects the pipe protocol's route paths as string constants grouped by area, with the update
 * manifest's file name and one crash-reporting message text alongside. No code here splits, joins
 * or normalizes a path, so the exact bytes of each constant are what sender and receiver must
 * agree on, and editing one changes what any receiver comparing against it will accept. Several
 * routes begin with another route's full text, which stays unambiguous only because matching
 * compares whole strings.
 */
#pragma once

// The route paths of the suite's pipe protocol. Senders put a constant into
// the envelope's path; receivers compare a received path with a constant by
// whole-string equality (same bytes, same case, no prefix or slash rules).
// Each including unit holds its own immutable instances.

#include <string>

namespace quor::protocol::routes {

// The tray's own area.
const std::string kSystemTrayList = "/system_tray/list";
// Starts with the whole of kSystemTrayList's text; a receiver matching by prefix would take this
// for the list route, so whole-string comparison is what keeps the two apart.
const std::string kSystemTrayListPartial = "/system_tray/list/partial";
const std::string kSystemTrayNotification = "/system_tray/notification";
const std::string kSystemTrayUpdate = "/system_tray/update";

// Logging.
const std::string kLoggingBackendStatus = "/logging/pylon_backend/status";
// The backend and tray logging routes differ only in their middle segment, so the same status or
// trigger ending under the other component is a different route.
const std::string kLoggingBackendTrigger = "/logging/pylon_backend/trigger";
const std::string kLoggingSystemTrayStatus = "/logging/pylon_system_tray/status";
const std::string kLoggingSystemTrayTrigger = "/logging/pylon_system_tray/trigger";
const std::string kLoggingSystemTrayChanged = "/logging/pylon_system_tray/changed";
const std::string kLoggingUpdaterPath = "/logging/pylon_updater/path";
const std::string kLoggingUpdaterTrigger = "/logging/pylon_updater/trigger";

// Lifecycle and installer.
const std::string kLifecycleBackendShutdown = "/lifecycle/backend_shutdown";
const std::string kInstallerInstallDepotExtension = "/installer/install_depot_extension";
const std::string kInstallerExtensionState = "/installer/extension_state";
const std::string kInstallerUninstallDepotExtension = "/installer/uninstall_depot_extension";

// Updates.
const std::string kUpdatesFrontendRestartIncoming = "/updates/frontend_restart_incoming";
const std::string kUpdatesChannel = "/updates/channel";
const std::string kUpdatesCheckNow = "/updates/check_now";
const std::string kUpdatesDepotContent = "/updates/depot/content";
const std::string kUpdatesDepotContentMultiple = "/updates/depot/content_multiple";
const std::string kUpdatesDepotInfo = "/updates/depot/info";
const std::string kUpdatesDepotReinstall = "/updates/depot/reinstall";
// Extends kUpdatesDepotReinstall by one trailing segment: two separate routes, not a parent and a
// child.
const std::string kUpdatesDepotReinstallResult = "/updates/depot/reinstall/result";
const std::string kUpdatesDepots = "/updates/depots";
const std::string kUpdatesDownload = "/updates/download";
const std::string kUpdatesHostAddress = "/updates/host_address";
const std::string kUpdatesInfo = "/updates/info";
const std::string kUpdatesInstall = "/updates/install";
// The "next" routes repeat kUpdatesDepotInfo, kUpdatesDepots and kUpdatesInfo with an extra
// segment after the area; a route in one set never equals its twin in the other.
const std::string kUpdatesNextDepotInfo = "/updates/next/depot/info";
const std::string kUpdatesNextDepots = "/updates/next/depots";
const std::string kUpdatesNextInfo = "/updates/next/info";
const std::string kUpdatesPeriodicCheck = "/updates/periodic_check";
const std::string kUpdatesPipeline = "/updates/pipeline";
const std::string kUpdatesPipelineInfo = "/updates/pipeline/info";
const std::string kUpdatesPurge = "/updates/purge";
const std::string kUpdatesReboot = "/updates/reboot";
const std::string kUpdatesRebootNeeded = "/updates/reboot_needed";
const std::string kUpdatesRemote = "/updates/remote";
const std::string kUpdatesRemoteExecutionStatus = "/updates/remote/execution_status";
const std::string kUpdatesRepairConfiguration = "/updates/repair_configuration";
const std::string kUpdatesReset = "/updates/reset";
// A different route from kUpdatesFrontendRestartIncoming, although that one's text ends the same
// way.
const std::string kUpdatesRestartIncoming = "/updates/restart_incoming";
const std::string kUpdatesRestartNow = "/updates/restart_now";
const std::string kUpdatesRunLaunchable = "/updates/run_launchable";
const std::string kUpdatesStatus = "/updates/status";
const std::string kUpdatesUpdaterServiceInfo = "/updates/updater_service/info";
const std::string kUpdatesUpdaterServiceInstall = "/updates/updater_service/install";

// The update manifest's file name.
const std::string kManifestFileName = "manifest.json";

}  // namespace quor::protocol::routes

namespace quor::protocol::crash_reporting::routes {

// These sit in a nested namespace, so inside quor::protocol::crash_reporting an unqualified
// routes:: finds these constants before quor::protocol::routes, and kStatus here is a separate
// object from any status route above.
const std::string kCrash = "/crash_reporting/crash";
const std::string kDeadlock = "/crash_reporting/deadlock";
const std::string kManualEvent = "/crash_reporting/manual_event";
const std::string kStatus = "/crash_reporting/status";
const std::string kUpdaterCrash = "/crash_reporting/updater/crash";
const std::string kUpdaterStatus = "/crash_reporting/updater/status";
const std::string kUserInfo = "/crash_reporting/user_info";

// Not a route path: a message text with no leading slash, kept beside the crash-reporting routes.
const std::string kNoRouterInstance =
    "No router instance created. Please create a router instance before calling this function.";

}  // namespace quor::protocol::crash_reporting::routes
