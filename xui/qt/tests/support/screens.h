#pragma once

// Where the backend's tests leave what they painted, for people to look at.

#include <QDir>
#include <QImage>
#include <QString>

#include <string>

namespace xui::qt::testing {

// Saves `image` as <build>/screens/<name>.png; the path, or empty on failure.
inline std::string SaveScreen(const QImage& image, const std::string& name) {
    QDir().mkpath(QStringLiteral(QUOR_XUI_QT_SCREENS));
    const QString path = QStringLiteral(QUOR_XUI_QT_SCREENS "/%1.png").arg(QString::fromStdString(name));
    return image.save(path, "PNG") ? path.toStdString() : std::string();
}

// Whether two colours are within `tolerance` per channel.
inline bool Near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace xui::qt::testing
