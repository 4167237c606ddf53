// Building and updating the window's views from the tray description: a
// first version that shows the device-list panel as the main view's content
// and builds nothing else yet; the view code replaces it.

#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "utils/log.h"

namespace quor::system_tray {

void MainWindow::createMainView() {
    QUOR_LOG_INFO("Creating main view.");
    mainView_->clearHeader();
    mainView_->clearContent();
    mainView_->clearFooter();
    deviceListPanel_->Children().Clear();
    deviceListPanel_->Orientation(xui::Orientation::Vertical);
    mainView_->setContent(deviceListPanel_);
}

std::shared_ptr<xui::FrameworkElement> MainWindow::createDeviceView(const protocol::system_tray::SystemTray_Device&) {
    return nullptr;
}

std::shared_ptr<xui::FrameworkElement> MainWindow::createListView(const std::string&,
                                                                  const protocol::system_tray::Control_List&) {
    return nullptr;
}

std::shared_ptr<xui::FrameworkElement> MainWindow::createListButton(const protocol::system_tray::Control&) {
    return nullptr;
}

std::shared_ptr<xui::FrameworkElement> MainWindow::createControl(const protocol::system_tray::Control&) {
    return nullptr;
}

std::shared_ptr<xui::FrameworkElement> MainWindow::createStatus(const protocol::system_tray::Status&) {
    return nullptr;
}

std::shared_ptr<xui::FrameworkElement> MainWindow::createDeviceButton(const protocol::system_tray::SystemTray_Device&) {
    return nullptr;
}

std::shared_ptr<ViewPresenter> MainWindow::createSubView(const std::shared_ptr<xui::UIElement>& header,
                                                         const std::shared_ptr<xui::UIElement>& content) {
    return createView(header, content, nullptr);
}

std::shared_ptr<ViewPresenter> MainWindow::createView(const std::shared_ptr<xui::UIElement>& header,
                                                      const std::shared_ptr<xui::UIElement>& content,
                                                      const std::shared_ptr<xui::UIElement>& footer) {
    auto view = ViewPresenter::Create();
    if (header) view->setHeader(header);
    if (content) view->setContent(content);
    if (footer) view->setFooter(footer);
    return view;
}

std::shared_ptr<xui::FrameworkElement> MainWindow::createDebugView() { return nullptr; }

void MainWindow::updateDeviceView(const protocol::system_tray::SystemTray_Device&) {}

void MainWindow::updateListView(const std::string&, const protocol::system_tray::Control_List&) {}

void MainWindow::updateOrCreateControl(const protocol::system_tray::Control&) {}

void MainWindow::updateOrCreateDeviceButton(const protocol::system_tray::SystemTray_Device&) {}

void MainWindow::updateOrCreateListButton(const protocol::system_tray::Control&) {}

void MainWindow::updateOrCreateStatus(const protocol::system_tray::Status&) {}

void MainWindow::onKeyDown(const std::shared_ptr<xui::Object>&, const xui::KeyRoutedEventArgs&) {}

void MainWindow::onPointerPressed(const std::shared_ptr<xui::Object>&, const xui::PointerRoutedEventArgs&) {}

void MainWindow::contentGrid_SizeChanged(const std::shared_ptr<xui::Object>&, const xui::SizeChangedEventArgs&) {
    resizeToContent();
}

}  // namespace quor::system_tray
