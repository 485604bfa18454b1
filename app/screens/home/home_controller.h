#pragma once

// The home shell's logic behind HomeScreen.qml: the current tab, the
// desktop or narrow layout, the desktop pane's selection, and the state's
// one-shot navigation requests, taken in a fixed order on every build and
// carried out after the frame. It also runs the periodic refresh of public
// Echoes and the question about a setting that keeps calls from ringing.
// Pages are pushed by the screen's QML on the root navigator, on request.

#include "app/kit/two_pane_scope.h"
#include "app/models/conversation.h"
#include "app/util/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velkani {

class AppState;
class ShareInFlow;

class HomeController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The HomeScreen item: its window decides which route requests are ours.
    Q_PROPERTY(QQuickItem* screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
    Q_PROPERTY(velkani::TwoPaneScope* pane READ pane CONSTANT)
    // "pane-<id>" or "pane-<id>-<jump>" while a listed conversation is
    // selected, else empty: a new key builds a fresh conversation screen.
    Q_PROPERTY(QString paneKey READ paneKey NOTIFY paneChanged)
    Q_PROPERTY(QString paneContactId READ paneContactId NOTIFY paneChanged)
    Q_PROPERTY(QString paneJump READ paneJump NOTIFY paneChanged)
    Q_PROPERTY(QString paneReplyTo READ paneReplyTo NOTIFY paneChanged)
    // The chat list is folded away (only while a conversation is open).
    Q_PROPERTY(bool listHidden READ listHidden NOTIFY paneChanged)
public:
    enum Tab { chats = 0, calls = 1, echoes = 2, data = 3, settings = 4 };
    Q_ENUM(Tab)

    static constexpr qreal kWideFrom = 880;
    static constexpr std::chrono::milliseconds kRingAskAfterFirstFrame { 6'000 };
    static constexpr std::chrono::milliseconds kRingAskAfterResume { 2'000 };
    static constexpr std::chrono::milliseconds kFirstEchoRefresh { 8'000 };
    static constexpr std::chrono::milliseconds kEchoRefreshEvery { 180'000 };

    explicit HomeController(QObject* parent = nullptr);
    ~HomeController() override;

    void classBegin() override { }
    void componentComplete() override;

    QQuickItem* screen() const { return m_screen; }
    void setScreen(QQuickItem* screen);
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);
    // 880 px or more; an unknown width counts as wide.
    bool wide() const { return !(m_availableWidth < kWideFrom); }
    int currentTab() const { return m_currentTab; }
    TwoPaneScope* pane() const { return m_pane; }
    QString paneKey() const;
    QString paneContactId() const;
    const QString& paneJump() const { return m_paneJump; }
    const QString& paneReplyTo() const { return m_paneReplyTo; }
    bool listHidden() const;

    // A tap on a bottom-bar item.
    Q_INVOKABLE void selectTab(int tab);
    // A tap on a rail item: also unfolds a folded chat list.
    Q_INVOKABLE void selectRailTab(int tab);
    Q_INVOKABLE void closePane();
    // The real page file for `name` when it is built, else empty (the
    // screen then shows a named placeholder).
    Q_INVOKABLE QUrl pageSource(const QString& name) const;
    // The same for pages pushed on a navigator other than the root one.
    static QUrl builtPageSource(const QString& name);
    // Whether the page `name` opens as a sheet panel over the window rather
    // than as a page on the root navigator.
    Q_INVOKABLE bool isSheet(const QString& name) const;
    // Opens `page` (made for a page stack) with its `properties` as a sheet
    // panel over this screen's window; it closes once the page pops itself.
    Q_INVOKABLE QObject* openSheet(QQmlComponent* page, const QVariantMap& properties);

    // The app came back to the front.
    void appResumed();
    // Opens the conversation as a tapped notification does, after the frame.
    void openChat(Conversation conversation);

Q_SIGNALS:
    void screenChanged();
    void layoutChanged();
    void currentTabChanged();
    void paneChanged();
    // For the screen's QML, which owns the pages: pop the root navigator to
    // its first route; push the page `name`; replace `page` with one.
    void popToFirstRequested();
    void pushRequested(const QString& name, const QVariantMap& properties);
    void replaceRequested(QQuickItem* page, const QString& name, const QVariantMap& properties);

private:
    AppState* state();
    void onStateChanged();
    void scheduleBuild();
    void build();
    void takeDiscovery(AppState& state);
    void takeTabRequests(AppState& state);
    void takeConversationRequest(AppState& state);
    void drainNotifOpen();
    void openPending(Conversation conversation);
    void takeGroupCallRequest(AppState& state);
    void takeEchoRequest(AppState& state);
    void setCurrentTab(int tab);
    void onPaneOpened(const QString& contactId, const QString& replyTo);
    void onPaneSelectionChanged();
    // Runs `step` after the current frame, unless this screen is gone.
    void afterFrame(std::function<void()> step);
    bool windowIsWide() const;
    bool ours(QQuickWindow* window) const;
    void pushConversation(const QString& contactId, const QString& jumpTo, const QString& replyTo);
    void startEchoRefresh();
    void schedulePeriodicRefresh();
    void refreshEchoes();
    void askRingBlockerAfter(std::chrono::milliseconds delay);
    QCoro::Task<> maybeAskRingBlocker();

    QPointer<QQuickItem> m_screen;
    qreal m_availableWidth = 0;
    int m_currentTab = chats;
    TwoPaneScope* m_pane;
    QString m_paneJump;
    QString m_paneReplyTo;
    std::optional<Conversation> m_pendingOpen;
    bool m_discoveryShown = false;
    bool m_ringQuestionOpen = false;
    bool m_buildQueued = false;
    std::unique_ptr<ScheduledCall> m_firstRefresh;
    std::unique_ptr<ScheduledCall> m_periodicRefresh;
    std::unique_ptr<ScheduledCall> m_ringAsk;
    std::unique_ptr<ShareInFlow> m_shareIn;
};

} // namespace velkani
