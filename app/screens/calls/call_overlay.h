#pragma once

// The one-to-one call screen's controller: everything the overlay shows,
// read anew from the call engine and the state at each change, the view
// state that is the screen's own (collapsed controls, immersive share view,
// the call last seen), the 1 s ticker of the running time on the app's
// clock, and the taps of the controls, cards and chips.

#include "app/calls/audio_route.h"
#include "app/util/clock.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
struct CallSession;

class CallOverlayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False: no call (or idle), and the screen draws nothing.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "outgoing", "incoming", "connecting", "active", "ended" or "idle".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // "pending", "live" or "ended".
    Q_PROPERTY(QString statusLook READ statusLook NOTIFY changed)
    Q_PROPERTY(bool identityHidden READ identityHidden NOTIFY changed)
    // The peer's round avatar when named and known; else the locked-phone disc.
    Q_PROPERTY(bool namedAvatar READ namedAvatar NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    Q_PROPERTY(QString secureBadge READ secureBadge NOTIFY changed)
    Q_PROPERTY(bool video READ video NOTIFY changed)
    Q_PROPERTY(bool showsPicture READ showsPicture NOTIFY changed)
    Q_PROPERTY(bool peerSharing READ peerSharing NOTIFY changed)
    Q_PROPERTY(bool showsSelfView READ showsSelfView NOTIFY changed)
    Q_PROPERTY(bool mirrorSelfView READ mirrorSelfView NOTIFY changed)
    Q_PROPERTY(bool showsMinimise READ showsMinimise NOTIFY changed)
    // Each {kind, text, link}: kind "waiting", "info", "recording",
    // "blocked" or "sharing"; link "", "stopRecording", "stopShare", "expand".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // {heading, explanation, offersNoExport, noExportLine}; empty: no card.
    Q_PROPERTY(QVariantMap consentCard READ consentCard NOTIFY changed)
    Q_PROPERTY(bool videoCard READ videoCard NOTIFY changed)
    Q_PROPERTY(bool videoAskPending READ videoAskPending NOTIFY changed)
    // "card", "incoming" or "empty".
    Q_PROPERTY(QString controlsKind READ controlsKind NOTIFY changed)
    // Rows of places; a place is null or {key, icon, label, tone, big, acts}.
    Q_PROPERTY(QVariantList controlRows READ controlRows NOTIFY changed)
    Q_PROPERTY(QString answerHint READ answerHint NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed WRITE setCollapsed NOTIFY changed)
    Q_PROPERTY(bool immersive READ immersive NOTIFY changed)
    // The pulse and the dots move; the avatar breathes only in a live call.
    Q_PROPERTY(bool animating READ animating NOTIFY changed)
    Q_PROPERTY(bool breathing READ breathing NOTIFY changed)
    Q_PROPERTY(bool dotsStill READ dotsStill NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kTick { 1'000 };

    explicit CallOverlayController(QObject* parent = nullptr);
    ~CallOverlayController() override;

    bool shown() const { return m_shown; }
    QString phase() const { return m_phase; }
    QString title() const { return m_title; }
    QString status() const { return m_status; }
    QString statusLook() const { return m_statusLook; }
    bool identityHidden() const { return m_identityHidden; }
    bool namedAvatar() const { return m_namedAvatar; }
    QString avatarName() const { return m_avatarName; }
    QString avatarPath() const { return m_avatarPath; }
    QString secureBadge() const { return m_secureBadge; }
    bool video() const { return m_video; }
    bool showsPicture() const { return m_showsPicture; }
    bool peerSharing() const { return m_peerSharing; }
    bool showsSelfView() const { return m_showsSelfView; }
    bool mirrorSelfView() const { return m_mirrorSelfView; }
    bool showsMinimise() const { return m_showsMinimise; }
    QVariantList chips() const { return m_chips; }
    QVariantMap consentCard() const { return m_consentCard; }
    bool videoCard() const { return m_videoCard; }
    bool videoAskPending() const { return m_videoAskPending; }
    QString controlsKind() const { return m_controlsKind; }
    QVariantList controlRows() const { return m_controlRows; }
    QString answerHint() const { return m_answerHint; }
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    bool immersive() const { return m_immersive; }
    bool animating() const { return m_animating; }
    bool breathing() const { return m_breathing; }
    bool dotsStill() const { return m_dotsStill; }

    // A control's tap by its key; `context` places any notice or sheet.
    Q_INVOKABLE void tap(const QString& key, QQuickItem* context);
    // A chip's link: "stopRecording", "stopShare" or "expand".
    Q_INVOKABLE void chipLink(const QString& link);
    Q_INVOKABLE void minimise();
    Q_INVOKABLE void enterImmersive();
    Q_INVOKABLE void exitImmersive();
    Q_INVOKABLE void switchCamera();
    Q_INVOKABLE void answerVideoUpgrade(bool accept);
    // The consent card's answer to the peer's request to record.
    Q_INVOKABLE void answerRecording(bool accept, bool noExport);
    // The audio output sheet's choice, by its place in the list last offered.
    Q_INVOKABLE void chooseAudioRoute(int index);

Q_SIGNALS:
    void changed();
    // A new call came up: typing meant for the conversation below stops.
    void focusDropRequested();
    // The Audio control's outputs are ready for the sheet: each
    // {label, route, current}.
    void audioRoutesReady(const QVariantList& routes);
    // The Notes control: {noteId, title, body} of the call's note, or
    // {initialTitle, call} for a new one.
    void noteEditorRequested(const QVariantMap& note);

private:
    void rebuild();
    void syncTicker();
    void tick();
    void notice(QQuickItem* context, const QString& text, const QString& kind = QStringLiteral("info"));
    void recordTap(AppState& state, QQuickItem* context);
    void shareTap(AppState& state, QQuickItem* context);
    void autoTextTap(AppState& state, bool summarize, QQuickItem* context);
    void openNotes(AppState& state);
    QCoro::Task<> startShare(QPointer<QQuickItem> context);
    QCoro::Task<> offerAudioRoutes(QPointer<QQuickItem> context);

    bool m_shown = false;
    QString m_phase;
    QString m_title;
    QString m_status;
    QString m_statusLook;
    bool m_identityHidden = false;
    bool m_namedAvatar = false;
    QString m_avatarName;
    QString m_avatarPath;
    QString m_secureBadge;
    bool m_video = false;
    bool m_showsPicture = false;
    bool m_peerSharing = false;
    bool m_showsSelfView = false;
    bool m_mirrorSelfView = false;
    bool m_showsMinimise = false;
    QVariantList m_chips;
    QVariantMap m_consentCard;
    bool m_videoCard = false;
    bool m_videoAskPending = false;
    QString m_controlsKind;
    QVariantList m_controlRows;
    QString m_answerHint;
    bool m_collapsed = false;
    bool m_immersive = false;
    bool m_collapsedBeforeImmersive = false;
    bool m_animating = false;
    bool m_breathing = false;
    bool m_dotsStill = false;
    // The call last seen, to tell a new call from the same one.
    const CallSession* m_lastSession = nullptr;
    std::unique_ptr<ScheduledCall> m_ticker;
    // Kept after it fired: a call may not be destroyed from inside itself.
    std::unique_ptr<ScheduledCall> m_spentTicker;
    std::vector<AudioRouteOption> m_routes;
};

} // namespace velkani
