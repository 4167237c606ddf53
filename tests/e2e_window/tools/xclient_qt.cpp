// Another X client for the tray's end-to-end tests, on the display named by
// DISPLAY:
//
//   quor_e2e_xclient grab <x> <y> <width> <height> <file.png>
//       saves that area of the screen (physical pixels) as a PNG file and
//       says "grabbed <width>x<height>"
//   quor_e2e_xclient focus
//       shows a small window of its own at the top left, takes the input
//       focus with it, says "focused <pid>" once it has it, and stays until
//       its standard input ends
//
// Exit status 0 on success, 1 when the display or the file fails.

#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class FocusWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(0x30, 0x60, 0x90));
    }
};

bool AllBlack(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < rgb.height(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(row));
        for (int column = 0; column < rgb.width(); ++column) {
            if ((line[column] & 0x00FFFFFFu) != 0) return false;
        }
    }
    return true;
}

int grab(int argc, char** argv) {
    if (argc != 7) return 64;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 1;
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    if (width <= 0 || height <= 0) return 64;
    // A window that was just mapped is black until its first frame lands:
    // the picture is taken again for a while until the area shows anything.
    QImage image;
    int attempts = 0;
    for (; attempts < 40; ++attempts) {
        image = screen->grabWindow(0, x, y, width, height).toImage();
        if (image.isNull() || !AllBlack(image)) break;
        QThread::msleep(100);
    }
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[6]), "PNG")) return 1;
    say("grabbed " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + " after " +
        std::to_string(attempts + 1) + " attempt(s)");
    return 0;
}

int focus(QGuiApplication& app) {
    FocusWindow window;
    window.setTitle(QStringLiteral("focus thief"));
    window.setGeometry(20, 20, 200, 120);
    window.show();
    window.requestActivate();
    bool said = false;
    auto check = [&] {
        if (!said && window.isActive()) {
            said = true;
            say("focused " + std::to_string(::getpid()));
        }
    };
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, check);
    // Asks again until the server has given it the focus.
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, &app, [&] {
        if (!window.isActive()) window.requestActivate();
        check();
    });
    retry.start(100);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0) app.quit();
    });
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    // Always the X server of the test; never a desktop's own platform.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    const std::string mode = argv[1];
    if (mode == "grab") return grab(argc, argv);
    if (mode == "focus") return focus(app);
    return 64;
}
