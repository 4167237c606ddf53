// The desktop's colour scheme without a portal: the portal's values, and the
// palette's lightness deciding (and followed) when no portal answers; the
// application's theme follows through the layer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "support/log_capture.h"
#include "support/qt_session.h"
#include "system_theme.h"
#include "xui/theme.h"

namespace xui::qt {
namespace {

using testing::LogCapture;
using testing::QtSession;

// Only 1 and 2 name a theme; any other value gives no theme.
TEST(QtSystemTheme, PortalValuesMapToThemes) {
    EXPECT_EQ(SystemTheme::FromColorScheme(1), ApplicationTheme::Dark);
    EXPECT_EQ(SystemTheme::FromColorScheme(2), ApplicationTheme::Light);
    EXPECT_EQ(SystemTheme::FromColorScheme(0), std::nullopt);   // no preference
    EXPECT_EQ(SystemTheme::FromColorScheme(77), std::nullopt);  // unknown
}

// Saves the application palette when made and puts it back when destroyed, so colours set in one
// test do not reach the next.
class PaletteScope {
public:
    PaletteScope() : saved_(QApplication::palette()) {}
    ~PaletteScope() { QApplication::setPalette(saved_); }
    // Changes only the Window role, keeping every other colour of the current palette.
    static void SetWindowColour(QColor colour) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, colour);
        QApplication::setPalette(palette);
    }

private:
    QPalette saved_;
};

TEST(QtSystemTheme, WithoutAPortalThePaletteDecidesAndIsFollowed) {
    // Declared first, so it is destroyed last: the palette comes back only after the session has
    // uninstalled the backend.
    PaletteScope scope;
    // Set before the session exists, so the backend starts from a light window colour.
    PaletteScope::SetWindowColour(QColor(240, 240, 240));
    LogCapture log;
    QtSession session;
    EXPECT_EQ(session->systemTheme(), ApplicationTheme::Light);
    EXPECT_EQ(ApplicationThemeValue(), ApplicationTheme::Light);
    EXPECT_EQ(session->qtSystemTheme().portalTheme(), std::nullopt);
    EXPECT_EQ(log.count("No D-Bus session: the colour scheme"), 1u);

    PaletteScope::SetWindowColour(QColor(32, 32, 32));
    // Settle lets the palette change reach the backend before the theme is checked.
    QtSession::Settle();
    EXPECT_EQ(session->systemTheme(), ApplicationTheme::Dark);
    EXPECT_EQ(ApplicationThemeValue(), ApplicationTheme::Dark);

    PaletteScope::SetWindowColour(QColor(250, 250, 250));
    QtSession::Settle();
    EXPECT_EQ(ApplicationThemeValue(), ApplicationTheme::Light);
}

}  // namespace
}  // namespace xui::qt
