#pragma once

// The tray's only window and the owner of its link to the agent.
//
//   auto window = MainWindow::Create();          // hidden; connects to the agent
//   window->showWindow(true);                    // the tray icon's activation
//   window->requestShutdown(false);              // any thread: shuts down on the UI thread
//
// The window keeps the agent connection (system_tray/shared's
// AgentConnection: the client node, framing, parsing, the update compressor,
// the agent keep-alive and the reconnect), the ZR companion's keep-alive and
// the session notifications. Envelopes from the agent reach dispatchMessage
// on the pipe's io thread; whatever touches the window or its elements is
// copied into a job on the window's DispatcherQueue that holds only a weak
// reference to the window and does nothing once the window is gone or closed.
//
// Closing is two-phased: the first Closed event is marked handled, the window
// cleans up and shuts down its own dispatcher queue controller's queue; when
// that queue has shut down the window closes for good, which ends the
// application's loop.
//
// The operations are grouped by the source file that implements them:
// main_window.cpp (construction, shutdown, close, the agent link),
// main_window_dispatch.cpp (what the agent sends), main_window_placement.cpp
// (size, position, showing, hiding, focus watchdog, backdrop) and
// main_window_views*.cpp (building and updating the views).
//
// Everything runs on the UI thread unless its comment says otherwise.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/common_protocol/message.pb.h"
#include "quor/platform/fast_user_switching.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/control_manager.h"
#include "quor/system_tray/shared/agent_connection.h"
#include "quor/system_tray/shared/zr_keepalive.h"
#include "quor/system_tray/view_manager.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/dispatcher.h"
#include "xui/element.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/scrolling.h"
#include "xui/window.h"

namespace quor::system_tray {

class ViewPresenter;

// What the program leaves at its defaults and tests shorten or replace.
struct MainWindowOptions {
    // The agent link: reconnect delay (500 ms) and keep-alive period (10 s).
    shared::AgentConnection::Options connection;
    // The ZR companion's keep-alive: period and reconnect delay.
    std::chrono::milliseconds zrKeepAliveInterval = shared::ZrKeepAlive::kDefaultInterval;
    std::chrono::milliseconds zrReconnectDelay = shared::ZrKeepAlive::kDefaultReconnectDelay;
    // Makes the session-notification component; empty: the login session's.
    std::function<std::unique_ptr<platform::FastUserSwitching>()> fastUserSwitching;
};

class MainWindow final : public XamlComponent<MainWindow, xui::Window> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.MainWindow";
    static constexpr std::u16string_view kBaseClassName = u"Microsoft.UI.Xaml.Window";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///MainWindow.xaml";
    static const ConnectionTable<MainWindow>& Connections();

    // The name of the main view in the view manager.
    static constexpr const char* kDefaultViewId = "MAIN_VIEW";
    // The focus watchdog's period (repeating; started by showWindow).
    static constexpr std::chrono::milliseconds kFocusTimerInterval{500};
    // A description takes the UI thread for about this long at a time.
    static constexpr std::chrono::milliseconds kDescriptionSlice{40};
    // At most this many elements made by partial updates for ids that the
    // current description does not name live at once; an update that would
    // make more is dropped, and the drops are counted in one warning line
    // per description.
    static constexpr std::size_t kMaxUnnamedElements = 1000;

    // Hidden, connected (or reconnecting) to the agent. Needs an installed
    // window backend and the UI thread.
    MainWindow();
    explicit MainWindow(MainWindowOptions options);
    // Stops the session notifications, the agent link and the ZR keep-alive
    // before anything they call into goes.
    ~MainWindow() override;

    // -----------------------------------------------------------------------
    // Shutdown and close (main_window.cpp)

    // Hides the tray icon, shuts the agent link down (keep-alive disarmed,
    // compressor stopped, node disconnected), with killAll launches the main
    // application and the agent with "--killall", drops the ZR keep-alive
    // (launching the companion with "--killall" too when killAll), and closes
    // the window unless it is closed already.
    void shutdown(bool killAll);
    // Any thread: queues shutdown(killAll) on the window's DispatcherQueue in
    // a job holding a weak reference; the job does nothing once the window
    // is gone or closed. A refused enqueue is ignored.
    void requestShutdown(bool killAll);
    // The window's Closed handler (registered first, before the application's).
    void onClosed(const std::shared_ptr<xui::Object>& sender, const xui::WindowEventArgs& args);
    // The dispatcher queue controller's queue has shut down: the next close
    // goes through.
    void onQueueShutdownCompleted(const std::shared_ptr<xui::DispatcherQueue>& sender, const xui::IInspectable& args);

    // -----------------------------------------------------------------------
    // The agent link (main_window.cpp)

    // Any thread: sends one envelope to the agent; false while disconnected
    // or when the node refuses it.
    bool sendMessage(const protocol::Message& message);
    // Hands a user's control change to the update compressor (the controls'
    // senders); false while no connection is open or the queue refuses it.
    bool pushUpdate(const protocol::system_tray::Control_Update& update);
    // Starts the session notifications; a component that cannot start is
    // logged and dropped.
    void initializeFastUserSwitching();
    // The session-notification thread.
    void onSessionConnect(bool unused);
    void onSessionDisconnect(bool sessionEnding);

    // -----------------------------------------------------------------------
    // What the agent sends (main_window_dispatch.cpp); the pipe's io thread.

    void dispatchMessage(const protocol::Message& message);
    void onComponentsList(const protocol::Message& message);
    void onPartialUpdateList(const protocol::Message& message);
    void onNotification(const protocol::Message& message);
    void onFrontendRestart();
    void onLoggingTriggerChange(const protocol::Message& message);

    // The UI-thread halves of onComponentsList and onPartialUpdateList.
    void applyComponentsList(const protocol::system_tray::SystemTray& tray);
    void applyPartialUpdate(const protocol::system_tray::SystemTray_Updates& updates);

    // The device button's copy of a status: the same badge under the id
    // followed by "_mini".
    static protocol::system_tray::Status miniStatus(const protocol::system_tray::Status& status);
    // For a toggle control: the text badge under its id followed by "_mini"
    // with its on or off text, which the device's button shows when the
    // toggle heads the device. Nothing for other controls.
    static std::optional<protocol::system_tray::Status> toggleMiniStatus(const protocol::system_tray::Control& control);

    // The notification's display time in milliseconds: the sum of its parts,
    // saturated at the largest 32-bit value; 0 without a timeout.
    static std::uint32_t notificationTimeout(const protocol::system_tray::Notification& notification);

    // -----------------------------------------------------------------------
    // Placement, hiding and backdrop (main_window_placement.cpp)

    void setDesiredSize(std::int32_t width, std::int32_t height);
    void resizeToContent();
    // Replaces what the content grid holds (nullptr: nothing), then resizes.
    // Other content than the one shown starts scrolled to the top.
    void setContent(const std::shared_ptr<xui::UIElement>& content);
    void showWindow(bool resetView);
    void hideWindow();
    bool isOwnProcessInForeground();
    // The window's Activated handler (registered by the constructor).
    void onActivated(const std::shared_ptr<xui::Object>& sender, const xui::WindowActivatedEventArgs& args);
    // The focus timer's Tick handler.
    void onFocusTimerTick(const std::shared_ptr<xui::DispatcherQueueTimer>& sender, const xui::IInspectable& args);
    void setBackground();
    void SetupSystemBackdropConfiguration();
    // In the in-app imitation, takes the picture of the desktop behind the
    // window where it is about to appear (showWindow calls it before the
    // window is shown) and shows it behind the content; a capture that fails
    // or comes back all black leaves the plain surface (logged once).
    void setFallbackAcrylic();
    // A hidden window in the in-app imitation is left for showWindow to
    // show; otherwise as the layer's.
    void Activate() override;
    // The Closed handler's step for the backdrop: closes and drops the
    // acrylic controller when there is one.
    void closeBackdrop();

    // -----------------------------------------------------------------------
    // View building and updating (main_window_views*.cpp)

    // Empties and fills the main view: beginMainView, addDeviceToMainView for
    // each device of the device list, finishMainView (the navigation block
    // and the view's content and footer).
    void createMainView();
    std::shared_ptr<xui::FrameworkElement> createDeviceView(const protocol::system_tray::SystemTray_Device& device);
    std::shared_ptr<xui::FrameworkElement> createListView(const std::string& listId,
                                                          const protocol::system_tray::Control_List& list);
    std::shared_ptr<xui::FrameworkElement> createListButton(const protocol::system_tray::Control& control);
    std::shared_ptr<xui::FrameworkElement> createControl(const protocol::system_tray::Control& control);
    std::shared_ptr<xui::FrameworkElement> createStatus(const protocol::system_tray::Status& status);
    std::shared_ptr<xui::FrameworkElement> createDeviceButton(const protocol::system_tray::SystemTray_Device& device);
    std::shared_ptr<ViewPresenter> createSubView(const std::shared_ptr<xui::UIElement>& header,
                                                 const std::shared_ptr<xui::UIElement>& content);
    std::shared_ptr<ViewPresenter> createView(const std::shared_ptr<xui::UIElement>& header,
                                              const std::shared_ptr<xui::UIElement>& content,
                                              const std::shared_ptr<xui::UIElement>& footer);
    std::shared_ptr<xui::FrameworkElement> createDebugView();

    void updateDeviceView(const protocol::system_tray::SystemTray_Device& device);
    void updateListView(const std::string& listId, const protocol::system_tray::Control_List& list);
    void updateOrCreateControl(const protocol::system_tray::Control& control);
    void updateOrCreateDeviceButton(const protocol::system_tray::SystemTray_Device& device);
    void updateOrCreateListButton(const protocol::system_tray::Control& control);
    void updateOrCreateStatus(const protocol::system_tray::Status& status);
    // How many elements making `control` registers at most: its element and
    // badges, and for a list its button, header and items.
    static std::size_t elementsOf(const protocol::system_tray::Control& control);

    // Handlers of the window's markup (outer grid, content grid).
    void onKeyDown(const std::shared_ptr<xui::Object>& sender, const xui::KeyRoutedEventArgs& args);
    void onPointerPressed(const std::shared_ptr<xui::Object>& sender, const xui::PointerRoutedEventArgs& args);
    void contentGrid_SizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);

    // -----------------------------------------------------------------------
    // Named elements of the markup

    std::shared_ptr<xui::Grid> outerGrid() const { return outerGrid_; }
    std::shared_ptr<xui::Image> fallbackImage() const { return fallbackImage_; }
    std::shared_ptr<xui::Grid> contentGrid() const { return contentGrid_; }
    // The scroller around the content grid, in which a view taller than the
    // window scrolls; nullptr when the markup has none.
    std::shared_ptr<xui::ScrollViewer> viewScroller() const;

    // -----------------------------------------------------------------------
    // State, for the application object, the other window parts and tests

    bool isClosed() const noexcept { return closed_; }
    bool isShuttingDown() const noexcept { return shuttingDown_; }
    bool isShown() const noexcept { return shown_; }
    bool isFallback() const noexcept { return fallback_; }
    // The feature flag "zr_enabled" (on by default, and without a flag store).
    static bool zrFeatureEnabled();

    shared::AgentConnection& connection() { return *connection_; }
    bool hasZrKeepAlive() const;
    bool hasFastUserSwitching() const { return fastUserSwitching_ != nullptr; }
    const std::vector<protocol::system_tray::SystemTray_Device>& deviceList() const { return deviceList_; }
    win::ViewManager& viewManager() { return viewManager_; }
    win::ControlManager& controlManager() { return controlManager_; }
    const std::shared_ptr<ViewPresenter>& mainView() const { return mainView_; }
    const std::shared_ptr<xui::StackPanel>& deviceListPanel() const { return deviceListPanel_; }
    const std::shared_ptr<xui::DispatcherQueueTimer>& focusTimer() const { return focusTimer_; }
    const std::shared_ptr<xui::AppWindow>& appWindow() const { return appWindow_; }
    const std::shared_ptr<xui::DispatcherQueueController>& systemQueueController() const {
        return systemQueueController_;
    }

private:
    // The view manager's callback: hide when asked, then show the view.
    void onViewUpdate(const win::ViewManager::View& view, bool hide);
    // setContent for content that is the view manager's view `viewName` ("":
    // none of its views). The same view shown again, also as a new element
    // under the same name (a rebuilt list), keeps its scroll position.
    void setContent(const std::shared_ptr<xui::UIElement>& content, const std::string& viewName);
    // Starts the ZR companion (with "--logging_enabled" while user logging
    // is on when asked) and replaces the keep-alive with an enabled one.
    void startZrCompanion(bool passLogging);
    // Drops the ZR keep-alive (outside its lock).
    void dropZrKeepAlive();
    // The margin of the picture behind the content for a window at `window`
    // (physical pixels).
    void alignBackdropPicture(const xui::RectInt32& window);
    // Lets go of the picture behind the content (the window's plain surface
    // shows).
    void dropBackdropPicture();
    // Gives up the window's share of the background queue once.
    void releaseBackgroundQueue(bool drain);
    // Any thread: runs `job` on the UI thread unless the window is gone or
    // closed by then. A refused enqueue is ignored.
    void enqueueUiJob(std::function<void(MainWindow&)> job);
    // Whether an update may make `count` new elements for `id`: always while
    // a description is applied or for an id it names, else only within
    // kMaxUnnamedElements (a refusal is counted in droppedUpdates_).
    bool mayMakeElements(const std::string& id, std::size_t count);

    // Jobs made from the agent's messages (descriptions, partial updates)
    // run on the UI thread in arrival order. A job returns false to be
    // called again in a later UI job (a big description gives the loop back
    // between its slices), and the jobs behind it wait for it.
    using AgentJob = std::function<bool(MainWindow&)>;
    // Any thread.
    void enqueueAgentJob(AgentJob job);
    void runAgentJobs();

    // A description being applied (main_window_dispatch.cpp).
    struct DescriptionWork;
    // Applies `work` until `deadline` passes; true once it is all done. In
    // this order: the description's settings and devices
    // (startComponentsList); what it cannot name let go (device views of
    // devices it no longer lists, list views of lists it no longer has,
    // elements of other ids that sit nowhere) and, when that was anything,
    // the freed memory handed back to the system; one device after the
    // other into the main view; the main view finished; then what the
    // building did not name let go as well (handing the memory back then if
    // it was not handed back before: once per description).
    bool applyComponentsListSlice(DescriptionWork& work, std::chrono::steady_clock::time_point deadline);
    void startComponentsList(const protocol::system_tray::SystemTray& tray, std::set<std::string>& gone);
    // Sets the view `name` aside to be let go and removes it from the view
    // manager (never the main view).
    void dropView(DescriptionWork& work, const std::string& name);
    // The same for every list view that `named` refuses.
    void dropListViews(DescriptionWork& work, const std::function<bool(const std::string&)>& named);
    // The pieces of createMainView.
    void beginMainView();
    void addDeviceToMainView(const protocol::system_tray::SystemTray_Device& device);
    void finishMainView();
    // The one warning line about the partial updates dropped under the
    // description now ending, when there were any.
    void reportDroppedUpdates();

    // The backdrop's platform objects (configuration, acrylic controller,
    // accessibility settings), defined with the backdrop code.
    struct Backdrop;

    const MainWindowOptions options_;

    // Named elements (Connect stores them).
    std::shared_ptr<xui::Grid> outerGrid_;
    std::shared_ptr<xui::Image> fallbackImage_;
    std::shared_ptr<xui::Grid> contentGrid_;

    // The agent link: client node, buffer, connection name and state, the
    // locks, the reconnect, the agent keep-alive and the update compressor
    // (whose sink is dispatchMessage and whose sender is sendMessage).
    std::unique_ptr<shared::AgentConnection> connection_;
    // Set by the Closed handler; stops reconnects.
    bool shuttingDown_ = false;
    // Envelopes are handled while this is open (shared: the io thread); the
    // Closed handler shuts it (exclusive), so that nothing the agent sends is
    // still being handled when the application tears its singletons down.
    std::shared_mutex dispatchMutex_;
    bool dispatchOpen_ = true;

    // Backdrop (placement file).
    std::shared_ptr<Backdrop> backdrop_;
    xui::event_revoker backdropActivatedRevoker_;
    xui::event_revoker activatedRevoker_;
    xui::event_revoker closedRevoker_;
    xui::event_revoker themeRevoker_;

    // A dispatcher queue of the window's own whose completed shutdown lets the
    // window close for good.
    std::shared_ptr<xui::DispatcherQueueController> systemQueueController_;
    xui::event_revoker queueShutdownRevoker_;
    bool allowClose_ = false;

    std::shared_ptr<xui::FrameworkElement> rootElement_;
    std::shared_ptr<xui::AppWindow> appWindow_;
    std::shared_ptr<xui::StackPanel> deviceListPanel_;
    xui::event_revoker tickRevoker_;
    std::shared_ptr<xui::DispatcherQueueTimer> focusTimer_;

    // The ZR companion's keep-alive, while the companion is to run. Guarded
    // by zrMutex_: the session thread enables and disables it.
    mutable std::mutex zrMutex_;
    std::unique_ptr<shared::ZrKeepAlive> zrKeepAlive_;

    // The devices of the last full tray description, in order.
    std::vector<protocol::system_tray::SystemTray_Device> deviceList_;
    std::unique_ptr<platform::FastUserSwitching> fastUserSwitching_;
    // Entries per list id (view building).
    std::unordered_map<std::string, int> listEntryCounts_;
    // The item ids each list view was last built with: a rebuild forgets
    // those that its new entries no longer have.
    std::unordered_map<std::string, std::vector<std::string>> listItemIds_;
    // Partial updates dropped under the current description (bound above).
    std::size_t droppedUpdates_ = 0;
    // The agent's jobs not yet done, the first one possibly half done; set
    // while it waits for its next turn.
    std::deque<AgentJob> agentJobs_;
    bool agentJobWaiting_ = false;
    const std::string defaultViewId_ = kDefaultViewId;
    std::shared_ptr<ViewPresenter> mainView_;
    // What the content grid shows, and the name of the view it is ("" when
    // it is no view of the view manager's), for setContent's scroll rule.
    std::weak_ptr<xui::UIElement> shownContent_;
    std::string shownViewName_;
    xui::WindowHandle windowHandle_ = 0;
    bool shown_ = false;
    // Set at the end of the first Closed handling: no shutdown or UI job runs
    // after it.
    bool closed_ = false;
    bool fallback_ = false;
    float dpiScale_ = 1.0f;
    xui::RectInt32 desiredRect_{};
    // The screen area the picture behind the content shows (all 0 without one).
    xui::RectInt32 backdropArea_{};
    bool backdropUnusableLogged_ = false;
    win::ViewManager viewManager_;
    win::ControlManager controlManager_;

    bool backgroundQueueHeld_ = false;
};

}  // namespace quor::system_tray
