// The backend's offscreen tests: Qt's offscreen platform (real widgets
// painting into images, no display) and no session bus, so that every
// desktop service is missing and the fallbacks are what runs.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quor-xui-qt-tests-no-bus", 1);
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("QT_SCALE_FACTOR");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
