#pragma once

// The app widget: lives from one restart to the next and owns the account's
// application state. It starts the settings load, reports the app lifecycle,
// handles protocol links (at launch and while running), opens the invite
// sheets, shows the state's PIN prompts one at a time, and publishes to QML
// the theme, the first screen and the app-wide layers for the current state.

#include "app/diag/screen_log.h"
#include "app/main/overlay_stack.h"
#include "app/state/app_state.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PinPrompts;

class VelkaniApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QObject* state READ stateObject CONSTANT)
    Q_PROPERTY(QString firstScreen READ firstScreenName NOTIFY shellChanged)
    Q_PROPERTY(QVariantList layerRows READ layerRows NOTIFY shellChanged)
    Q_PROPERTY(bool bootReady READ bootReady NOTIFY shellChanged)
    Q_PROPERTY(bool dataReady READ dataReady NOTIFY shellChanged)
    Q_PROPERTY(bool onboarded READ onboarded NOTIFY shellChanged)
    Q_PROPERTY(QString themeId READ themeId NOTIFY shellChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY shellChanged)
    Q_PROPERTY(QString surfaceSkin READ surfaceSkin NOTIFY shellChanged)
    Q_PROPERTY(QString chatSkin READ chatSkin NOTIFY shellChanged)
    Q_PROPERTY(bool incomingCall READ incomingCall NOTIFY shellChanged)
    Q_PROPERTY(QString groupCallName READ groupCallName NOTIFY shellChanged)
    // The ambient background holds still and dims: calm mode, low power or a call.
    Q_PROPERTY(bool ambientCalm READ ambientCalm NOTIFY shellChanged)
    Q_PROPERTY(int duressRecordedTaps READ duressRecordedTaps NOTIFY shellChanged)
    Q_PROPERTY(int duressRecordedSpots READ duressRecordedSpots NOTIFY shellChanged)
    Q_PROPERTY(bool duressRecording READ duressRecording NOTIFY shellChanged)
    Q_PROPERTY(bool navigatorMounted READ navigatorMounted WRITE setNavigatorMounted NOTIFY navigatorMountedChanged)
    // The desktop's keyring keeps a call waiting (keyring_wait.h): the window says so.
    Q_PROPERTY(bool keyringWaiting READ keyringWaiting NOTIFY keyringWaitingChanged)
public:
    // "boot-" + `generation`.
    explicit VelkaniApp(int generation, QObject* parent = nullptr);
    ~VelkaniApp() override;

    QString key() const { return m_key; }
    AppState& state() { return *m_state; }
    QObject* stateObject() const { return m_state.get(); }
    ShellInputs inputs() const;
    QString firstScreenName() const;
    // One entry per row of the stack, bottom to top: {"name", "placement"},
    // the name empty for a row that shows nothing now.
    QVariantList layerRows() const { return m_layerRows; }
    bool bootReady() const { return m_state->values().bootReady; }
    bool dataReady() const { return m_state->values().dataReady; }
    bool onboarded() const { return m_state->values().onboarded; }
    QString themeId() const { return m_state->values().themeId; }
    // The theme mode resolved: "system" follows the desktop's palette.
    bool dark() const;
    QString surfaceSkin() const { return m_state->values().surfaceSkin; }
    QString chatSkin() const { return m_state->values().chatSkin; }
    bool incomingCall() const { return m_state->values().callPhase == CallPhase::incoming; }
    QString groupCallName() const { return m_state->values().groupCallName; }
    bool ambientCalm() const
    {
        const AppStateValues& v = m_state->values();
        return v.calmMode || v.lowPowerEffective || v.callPhase != CallPhase::idle
            || v.groupCallPhase != GroupCallPhase::idle;
    }
    int duressRecordedTaps() const { return m_state->values().duressRecordedTaps; }
    int duressRecordedSpots() const { return m_state->values().duressRecordedSpots; }
    bool duressRecording() const { return m_state->values().duressRecording; }
    bool navigatorMounted() const { return m_navigatorMounted; }
    bool keyringWaiting() const;
    void setNavigatorMounted(bool mounted);

    // Handles one protocol link; never throws.
    QCoro::Task<> handleUri(QUrl uri);
    // Records the change and tells the state; public for the application's signal.
    void lifecycleChanged(Qt::ApplicationState state);
    // The lifecycle word of a Qt application state.
    static QString lifecycleName(Qt::ApplicationState state);

    // The page of PIN prompt `id` closed: `answer` is "typed" (with `pin`),
    // "forgot", "forgot_passkey", or empty when it closed without an answer.
    Q_INVOKABLE void pinPageClosed(int id, const QString& answer, const QString& pin);
    // An invite sheet closed, however it closed.
    Q_INVOKABLE void sheetClosed(const QString& name);
    // The root navigator shows `top` with `depth` routes: logs what opened,
    // closed or was replaced.
    Q_INVOKABLE void navigated(QObject* top, int depth);
    // What the window-wide duress layers report to the state.
    Q_INVOKABLE void duressTouch(int column, int row);
    Q_INVOKABLE void duressStopRecording();
    Q_INVOKABLE void setRouteDepth(int depth) { m_state->setRouteDepth(depth); }

    static constexpr QStringView kSyncSheet = u"SyncInviteSheet";
    static constexpr QStringView kTransferSheet = u"TransferInviteSheet";

Q_SIGNALS:
    void shellChanged();
    void navigatorMountedChanged();
    void keyringWaitingChanged();
    // A notice for the user: the English text and its kind ("success",
    // "error" or "info").
    void noticeShown(const QString& text, const QString& kind);
    // Push the PIN page for prompt `id` on the root navigator.
    void pinPageRequested(int id, const QVariantMap& ask);
    // Open the invite sheet `name` over the root navigator.
    void sheetRequested(const QString& name);

private:
    struct InviteSheet {
        QStringView name;
        std::optional<Json> AppStateValues::*pending;
        void (AppState::*reject)();
        bool open = false;
    };

    void stateChanged();
    // Works out the layers once per change, then tells QML.
    void refreshShell();
    QVariantList computeLayerRows() const;
    void logFirstScreenChange();
    void flushDeferredLink();
    void openInviteSheets();
    QCoro::Task<> handleEchoLink(const QString& text);
    QCoro::Task<> handleInvite(VelkaniInvite invite);
    void snack(const QString& text, const QString& kind) { Q_EMIT noticeShown(text, kind); }

    QString m_key;
    std::optional<qint64> m_lastLifecycleMs;
    std::optional<Qt::ApplicationState> m_lastLifecycle;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<PinPrompts> m_pins;
    std::optional<QUrl> m_deferredLink;
    QVariantList m_layerRows;
    bool m_navigatorMounted = false;
    ScreenLog m_screenLog;
    ScreenRoute m_topRoute;
    int m_routeCount = 0;
    QString m_firstScreen;
    InviteSheet m_syncSheet { kSyncSheet, &AppStateValues::pendingSyncInvite, &AppState::rejectSyncInvite };
    InviteSheet m_transferSheet { kTransferSheet, &AppStateValues::pendingTransferInvite,
        &AppState::rejectTransferInvite };
    QList<QMetaObject::Connection> m_connections;
};

} // namespace velkani
