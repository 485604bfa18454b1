#pragma once

// The app widget: lives from one restart to the next and owns the account's
// application state. It starts the settings load, reports the app lifecycle,
// handles protocol links (at launch and while running) and publishes to QML
// the first screen and the app-wide layers for the current state.

#include "app/main/overlay_stack.h"
#include "app/state/app_state.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class VelkaniApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString firstScreen READ firstScreenName NOTIFY shellChanged)
    Q_PROPERTY(QStringList layerNames READ layerNames NOTIFY shellChanged)
    Q_PROPERTY(QStringList layerPlacements READ layerPlacements NOTIFY shellChanged)
    Q_PROPERTY(bool bootReady READ bootReady NOTIFY shellChanged)
public:
    // "boot-" + `generation`.
    explicit VelkaniApp(int generation, QObject* parent = nullptr);
    ~VelkaniApp() override;

    QString key() const { return m_key; }
    AppState& state() { return *m_state; }
    ShellInputs inputs() const;
    QString firstScreenName() const;
    QStringList layerNames() const;
    QStringList layerPlacements() const;
    bool bootReady() const { return m_state->values().bootReady; }

    // Handles one protocol link; never throws.
    QCoro::Task<> handleUri(QUrl uri);
    // Records the change and tells the state; public for the application's signal.
    void lifecycleChanged(Qt::ApplicationState state);
    // The lifecycle word of a Qt application state.
    static QString lifecycleName(Qt::ApplicationState state);

Q_SIGNALS:
    void shellChanged();
    // A notice for the user: the translated-later English text and its kind
    // ("success", "error" or "info").
    void noticeShown(const QString& text, const QString& kind);

private:
    void flushDeferredLink();
    void snack(const QString& text, const QString& kind) { Q_EMIT noticeShown(text, kind); }

    QString m_key;
    std::optional<qint64> m_lastLifecycleMs;
    std::optional<Qt::ApplicationState> m_lastLifecycle;
    std::unique_ptr<AppState> m_state;
    std::optional<QUrl> m_deferredLink;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace velkani
