#pragma once

// The desktop's colour scheme: the desktop portal's appearance setting
// ("color-scheme": 1 prefers dark, 2 prefers light) read over the session
// bus and followed through its change signal; with no portal (or no
// preference) the lightness of the application palette's window colour.

#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <optional>

#include "log_once.h"
#include "xui/theme.h"

class QDBusServiceWatcher;

namespace xui::qt {

class SystemTheme final : public QObject {
    Q_OBJECT
public:
    // Reads the portal once, waiting at most `timeoutMs` for its answer.
    explicit SystemTheme(int timeoutMs = 1000, QObject* parent = nullptr);
    ~SystemTheme() override;

    ApplicationTheme current() const;
    // Runs on the UI thread after the scheme changed.
    void onChanged(std::function<void()> callback) { changed_ = std::move(callback); }
    // What the portal said last (nothing: no portal, no answer, or no
    // preference).
    std::optional<ApplicationTheme> portalTheme() const { return portal_; }

    // The theme a portal colour-scheme value stands for.
    static std::optional<ApplicationTheme> FromColorScheme(quint32 value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value);
    void portalAppeared();

private:
    void read(int timeoutMs);
    void update(std::optional<ApplicationTheme> portal);
    static ApplicationTheme FromPalette();

    std::optional<ApplicationTheme> portal_;
    ApplicationTheme last_;
    std::function<void()> changed_;
    QDBusServiceWatcher* watcher_ = nullptr;
    LogOnce logged_;
};

}  // namespace xui::qt
