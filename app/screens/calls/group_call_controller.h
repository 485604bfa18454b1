#pragma once

// The group call screen's controller: the header, the chips, the stage's
// tiles and the people sheet read anew from the group call engine and the
// state at each change; the view state that is the screen's own (pins,
// full stage, the chrome shown for 4 s on the app's clock, the collapsed
// controls, the sharers already seen and the call last seen); the taps of
// the controls, chips and consent card; and the mount count the window's
// pill follows. Every step after an awaited engine operation checks that
// the screen is still there before it shows or closes anything.

#include "app/calls/audio_route.h"
#include "app/screens/calls/group_call_rules.h"
#include "app/screens/calls/group_stage_capture.h"
#include "app/util/clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

class GroupCallController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The group's display name the page was pushed with.
    Q_PROPERTY(QString callName READ callName WRITE setCallName NOTIFY changed)
    // Notices are shown over this item.
    Q_PROPERTY(QQuickItem* screen READ screen WRITE setScreen NOTIFY changed)
    // The stage, rendered for a recording's video.
    Q_PROPERTY(QQuickItem* stage READ stage WRITE setStage NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString peopleLine READ peopleLine NOTIFY changed)
    // No other member has a leg yet.
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    // Each {kind, text, link, muted}: kind "recording", "paused", "notice" or
    // "sharing"; link "", "withdrawConsent" or "stopShare".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // {heading, explanation, offersNoExport, noExportLine}; empty: no card.
    Q_PROPERTY(QVariantMap consentCard READ consentCard NOTIFY changed)
    // Rows of places; a place is null or {key, icon, label, tone, big, acts}.
    Q_PROPERTY(QVariantList controlRows READ controlRows NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed WRITE setCollapsed NOTIFY changed)
    // The tiles: the own tile first, then one per member in the engine's
    // order. Each {key, label, avatarPath, connected, videoOn, sharing,
    // muted, cameraOff, fullScreen ("", "enter", "exit"), self}.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    // The pinned member's account id while it still has a leg; else "".
    Q_PROPERTY(QString pinned READ pinned NOTIFY changed)
    Q_PROPERTY(QVariantMap pinnedTile READ pinnedTile NOTIFY changed)
    // Every member but the pinned one, then the own tile, compact.
    Q_PROPERTY(QVariantList stripTiles READ stripTiles NOTIFY changed)
    Q_PROPERTY(bool fullStage READ fullStage NOTIFY changed)
    Q_PROPERTY(bool chromeShown READ chromeShown NOTIFY changed)
    // The controls card is drawn (not in full stage with the chrome hidden).
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY changed)
    // The full stage's top line: the pinned member and the head count.
    Q_PROPERTY(QString stageLine READ stageLine NOTIFY changed)
    Q_PROPERTY(bool showsMinimise READ showsMinimise NOTIFY changed)
    // The people sheet's rows: {key, label, avatarPath, connected, badges}.
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kChromeFor { 4'000 };

    explicit GroupCallController(QObject* parent = nullptr);
    ~GroupCallController() override;

    void classBegin() override { }
    void componentComplete() override;

    QString callName() const { return m_callName; }
    void setCallName(const QString& name);
    QQuickItem* screen() const { return m_screen; }
    void setScreen(QQuickItem* screen);
    QQuickItem* stage() const { return m_stage; }
    void setStage(QQuickItem* stage);
    bool active() const { return m_active; }
    QString title() const { return QStringLiteral("::") + m_callName; }
    QString peopleLine() const { return m_peopleLine; }
    bool waiting() const { return m_waiting; }
    QVariantList chips() const { return m_chips; }
    QVariantMap consentCard() const { return m_consentCard; }
    QVariantList controlRows() const { return m_controlRows; }
    bool collapsed() const { return m_stageState.collapsed; }
    void setCollapsed(bool collapsed);
    QVariantList tiles() const { return m_tiles; }
    QString pinned() const { return m_pinned; }
    QVariantMap pinnedTile() const { return m_pinnedTile; }
    QVariantList stripTiles() const { return m_stripTiles; }
    bool fullStage() const { return m_stageState.fullStage; }
    bool chromeShown() const { return m_stageState.chromeShown; }
    bool controlsShown() const { return !m_stageState.fullStage || m_stageState.chromeShown; }
    QString stageLine() const { return m_stageLine; }
    bool showsMinimise() const { return !m_stageState.fullStage; }
    QVariantList people() const { return m_people; }

    // The grid for `count` tiles in the stage's free `width` × `height`:
    // {columns, size, scrolling}.
    Q_INVOKABLE static QVariantMap gridFor(int count, double width, double height);

    // A control's tap by its key.
    Q_INVOKABLE void tap(const QString& key);
    Q_INVOKABLE void chipLink(const QString& link);
    Q_INVOKABLE void togglePin(const QString& member);
    Q_INVOKABLE void enterFullStage(const QString& member);
    Q_INVOKABLE void exitFullStage();
    Q_INVOKABLE void toggleChrome();
    // Esc or Alt+Left: leaves full stage; does nothing otherwise.
    Q_INVOKABLE void back();
    Q_INVOKABLE void minimise();
    Q_INVOKABLE void answerRecording(bool accept, bool noExport);
    Q_INVOKABLE void chooseAudioRoute(int index);

Q_SIGNALS:
    void changed();
    // The page leaves the navigator.
    void closeRequested();
    // {label, route, current} of each output, for the audio sheet.
    void audioRoutesReady(const QVariantList& routes);
    // {noteId, title, body} of the call's note, or {initialTitle, call}.
    void noteEditorRequested(const QVariantMap& note);

private:
    void rebuild();
    void afterEnd();
    void buildTiles(AppState& state, const GroupCallFacts& facts);
    QVariantMap tileOf(
        AppState& state, const GroupCallFacts& facts, const QString& member, bool compact, bool pinnedTile) const;
    QVariantMap selfTile(AppState& state, const GroupCallFacts& facts) const;
    void notice(const QString& text, const QString& kind = QStringLiteral("info"));
    void stageChanged();
    void armChrome();
    void recordTap(AppState& state, const GroupCallFacts& facts);
    void autoTextTap(AppState& state, const GroupCallFacts& facts, bool summary);
    void openNotes(AppState& state);
    QCoro::Task<> leaveCall();
    QCoro::Task<> switchCamera(bool on);
    QCoro::Task<> startShare();
    QCoro::Task<> offerAudioRoutes();
    GroupStageCaptureHooks captureHooks();

    QString m_callName;
    QPointer<QQuickItem> m_screen;
    QPointer<QQuickItem> m_stage;
    // The state this screen counted itself mounted on.
    QPointer<AppState> m_mountedOn;
    bool m_active = false;
    bool m_endHandled = false;
    QString m_peopleLine;
    bool m_waiting = true;
    QVariantList m_chips;
    QVariantMap m_consentCard;
    QVariantList m_controlRows;
    QVariantList m_tiles;
    QString m_pinned;
    QVariantMap m_pinnedTile;
    QVariantList m_stripTiles;
    QString m_stageLine;
    QVariantList m_people;
    GroupStageState m_stageState;
    std::unique_ptr<ScheduledCall> m_chromeTimer;
    // Kept after it fired: a call may not be destroyed from inside itself.
    std::unique_ptr<ScheduledCall> m_spentChromeTimer;
    std::vector<AudioRouteOption> m_routes;
    GroupStageCapture m_capture;
};

// What the group call screen reads of the engine and the state.
GroupCallFacts groupCallFacts(AppState& state);

} // namespace velkani
