// The floor of any Qt tray program: a tray icon and nothing else ("icon"),
// or with an empty 350 x 600 window shown ("window"). A click on the icon
// shows the window (raised and focused), as a tray opens its flyout.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    QWidget window;
    window.resize(350, 600);
    QObject::connect(&icon, &QSystemTrayIcon::activated, &window, [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    });
    if (argc > 1 && std::strcmp(argv[1], "window") == 0) window.show();
    return QApplication::exec();
}
