/*
 * Decides what the home screen shows: the current tab, the conversation in the wide layout's pane,
 * and the pages pushed on the navigator. Requests reach it from two sides: signals of the shared
 * HomeRoutes, filtered by window, and requests parked in the application state, which build()
 * takes out. State notifications and tab selections queue a build, and several of them before it
 * runs share one. Steps that navigate or wait for the screen go through afterFrame(), which drops
 * them if no screen is set by then. The controller emits signals for pushes, pops and pane changes
 * and leaves the navigator itself to the listener. Timers refresh the echoes and bring up the ring
 * question.
 */
#include "app/screens/home/home_controller.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/platform/delivery_health.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/home/share_in_flow.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/later_families.h"
#include "app/state/social/public_echo_family.h"

#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>

namespace velkani {

namespace {

// How a built page is shown: pushed on the root navigator, or as a sheet
// panel over the window.
enum class PageKind { page, sheet };

// A lookup of an unknown name yields a default entry: an empty file, which builtPage() turns into
// an empty URL, and the kind page.
struct BuiltPage {
    QString file;
    PageKind kind = PageKind::page;
};

// Pages that are built, by the name callers push them with: screens by
// their file in this module, the kit's sheets by theirs in the kit's.
const QHash<QString, BuiltPage>& builtPages()
{
    // Both prefixes lack a scheme on purpose: builtPage() puts ":" in front for QFile and "qrc:"
    // for the URL.
    static const QString screens = QStringLiteral("/qt/qml/Velkani/Screens/");
    static const QString kit = QStringLiteral("/qt/qml/Velkani/Kit/");
    constexpr PageKind page = PageKind::page;
    constexpr PageKind sheet = PageKind::sheet;
    // The key is what callers use and need not match the file: ChatDetailScreen loads
    // ConversationScreen.qml. The kind comes from the entry, not from the name's ending:
    // MessageInfoScreen is a sheet, LanguagePicker a page.
    static const QHash<QString, BuiltPage> files {
        { QStringLiteral("CreateGroupScreen"), { screens + QStringLiteral("contacts/CreateGroupScreen.qml"), page } },
        { QStringLiteral("ChatsScreen"), { screens + QStringLiteral("chats/ChatsScreen.qml"), page } },
        { QStringLiteral("FilesScreen"), { screens + QStringLiteral("data/FilesScreen.qml"), page } },
        { QStringLiteral("CallsScreen"), { screens + QStringLiteral("calls/CallsScreen.qml"), page } },
        { QStringLiteral("ChatDetailScreen"),
            { screens + QStringLiteral("conversation/ConversationScreen.qml"), page } },
        { QStringLiteral("ChatActionsSheet"), { screens + QStringLiteral("chats/ChatActionsSheet.qml"), sheet } },
        { QStringLiteral("GroupInfoSheet"), { screens + QStringLiteral("groups/GroupInfoSheet.qml"), sheet } },
        { QStringLiteral("GroupEchoPicker"), { screens + QStringLiteral("groups/GroupEchoPicker.qml"), page } },
        { QStringLiteral("CirclesScreen"), { screens + QStringLiteral("circles/CirclesScreen.qml"), page } },
        { QStringLiteral("BackupScreen"), { screens + QStringLiteral("backup/BackupScreen.qml"), page } },
        { QStringLiteral("TransferScreen"), { screens + QStringLiteral("devices/TransferScreen.qml"), page } },
        { QStringLiteral("DeviceSyncScreen"), { screens + QStringLiteral("devices/DeviceSyncScreen.qml"), page } },
        { QStringLiteral("SettingsScreen"), { screens + QStringLiteral("settings/SettingsScreen.qml"), page } },
        { QStringLiteral("AddToCircleSheet"), { screens + QStringLiteral("circles/AddToCircleSheet.qml"), sheet } },
        { QStringLiteral("CircleMembersScreen"),
            { screens + QStringLiteral("circles/CircleMembersScreen.qml"), page } },
        { QStringLiteral("NewFocusScreen"), { screens + QStringLiteral("focus/NewFocusScreen.qml"), page } },
        { QStringLiteral("ContactDetailScreen"),
            { screens + QStringLiteral("contact/ContactDetailScreen.qml"), page } },
        { QStringLiteral("PresenceSheet"), { screens + QStringLiteral("contact/PresenceSheet.qml"), page } },
        { QStringLiteral("DiscoveryScreen"), { screens + QStringLiteral("discovery/DiscoveryScreen.qml"), page } },
        { QStringLiteral("PublicEchoScreen"), { screens + QStringLiteral("echo/PublicEchoScreen.qml"), page } },
        { QStringLiteral("EchoScreen"), { screens + QStringLiteral("echo/EchoScreen.qml"), page } },
        { QStringLiteral("GroupCallScreen"), { screens + QStringLiteral("calls/GroupCallScreen.qml"), page } },
        { QStringLiteral("StoryViewer"), { screens + QStringLiteral("flashes/StoryViewer.qml"), page } },
        { QStringLiteral("StatusListScreen"), { screens + QStringLiteral("flashes/StatusListScreen.qml"), page } },
        { QStringLiteral("StoryHistoryScreen"), { screens + QStringLiteral("flashes/StoryHistoryScreen.qml"), page } },
        { QStringLiteral("SafetyNumberScreen"), { screens + QStringLiteral("security/SafetyNumberScreen.qml"), page } },
        { QStringLiteral("RecoveryQrScreen"), { screens + QStringLiteral("security/RecoveryQrScreen.qml"), page } },
        { QStringLiteral("TrustedContactsScreen"),
            { screens + QStringLiteral("security/TrustedContactsScreen.qml"), page } },
        { QStringLiteral("HeldSharesScreen"), { screens + QStringLiteral("security/HeldSharesScreen.qml"), page } },
        { QStringLiteral("DuressScreen"), { screens + QStringLiteral("security/DuressScreen.qml"), page } },
        { QStringLiteral("SupportTicketScreen"), { screens + QStringLiteral("about/SupportTicketScreen.qml"), page } },
        { QStringLiteral("ReviewScreen"), { screens + QStringLiteral("about/ReviewScreen.qml"), page } },
        { QStringLiteral("DiagnosticsScreen"), { screens + QStringLiteral("about/DiagnosticsScreen.qml"), page } },
        { QStringLiteral("CustomThemesScreen"), { screens + QStringLiteral("themes/CustomThemesScreen.qml"), page } },
        { QStringLiteral("ChatWindowThemeScreen"),
            { screens + QStringLiteral("themes/ChatWindowThemeScreen.qml"), page } },
        { QStringLiteral("AddOnsScreen"), { screens + QStringLiteral("addons/AddOnsScreen.qml"), page } },
        { QStringLiteral("ReactionPacksScreen"), { screens + QStringLiteral("addons/ReactionPacksScreen.qml"), page } },
        { QStringLiteral("LearnScreen"), { screens + QStringLiteral("addons/LearnScreen.qml"), page } },
        { QStringLiteral("BlockSheet"), { kit + QStringLiteral("BlockSheet.qml"), sheet } },
        { QStringLiteral("ReportSheet"), { kit + QStringLiteral("ReportSheet.qml"), sheet } },
        { QStringLiteral("FocusPicker"), { kit + QStringLiteral("FocusPicker.qml"), sheet } },
        { QStringLiteral("LabelSheet"), { kit + QStringLiteral("LabelSheet.qml"), sheet } },
        { QStringLiteral("LanguagePicker"), { kit + QStringLiteral("LanguagePicker.qml"), page } },
        { QStringLiteral("MediaPagerScreen"), { screens + QStringLiteral("media/MediaPagerScreen.qml"), page } },
        { QStringLiteral("VideoPlayerScreen"), { screens + QStringLiteral("media/VideoPlayerScreen.qml"), page } },
        { QStringLiteral("CallVideoPlayerScreen"),
            { screens + QStringLiteral("media/CallVideoPlayerScreen.qml"), page } },
        { QStringLiteral("ChatSearchSheet"), { screens + QStringLiteral("conversation/ChatSearchSheet.qml"), sheet } },
        { QStringLiteral("DisappearingSheet"),
            { screens + QStringLiteral("conversation/DisappearingSheet.qml"), sheet } },
        { QStringLiteral("ScrollToDateSheet"),
            { screens + QStringLiteral("conversation/ScrollToDateSheet.qml"), sheet } },
        { QStringLiteral("PinnedSheet"), { screens + QStringLiteral("conversation/PinnedSheet.qml"), sheet } },
        { QStringLiteral("EphemeralMenu"), { screens + QStringLiteral("conversation/EphemeralMenu.qml"), sheet } },
        { QStringLiteral("MessageLifetimeSheet"),
            { screens + QStringLiteral("conversation/MessageLifetimeSheet.qml"), sheet } },
        { QStringLiteral("MessageInfoScreen"),
            { screens + QStringLiteral("conversation/MessageInfoScreen.qml"), sheet } },
        { QStringLiteral("GroupMessageInfoScreen"),
            { screens + QStringLiteral("conversation/GroupMessageInfoScreen.qml"), sheet } },
    };
    // The table is a function static, built on the first call, so the reference stays valid for
    // later callers.
    return files;
}

// Gives an empty URL both for a name that isn't in the table and for a listed file that isn't
// among the resources, so a caller tests one thing. BlockSheet is looked up as
// ":/qt/qml/Velkani/Kit/BlockSheet.qml" and returned as "qrc:/qt/qml/Velkani/Kit/BlockSheet.qml".
QUrl builtPage(const QString& name)
{
    const QString file = builtPages().value(name).file;
    if (file.isEmpty() || !QFile::exists(u':' + file))
        return {};
    return QUrl(QStringLiteral("qrc:") + file);
}

// Has to stay a key of builtPages(); both the push and the replace of a conversation send it.
const QString kConversationPage = QStringLiteral("ChatDetailScreen");

} // namespace

// HomeRoutes is one shared instance, so its signals reach every live controller; each handler asks
// ours() first, or a request would open its page in other windows too. Passing this as the context
// ends the connections together with the controller.
HomeController::HomeController(QObject* parent)
    : QObject(parent), m_pane(new TwoPaneScope(this)), m_shareIn(std::make_unique<ShareInFlow>(*this))
{
    connect(m_pane, &TwoPaneScope::opened, this, &HomeController::onPaneOpened);
    connect(m_pane, &TwoPaneScope::selectedIdChanged, this, &HomeController::onPaneSelectionChanged);

    HomeRoutes* routes = HomeRoutes::instance();
    connect(routes, &HomeRoutes::conversationPageRequested, this,
        [this](QQuickWindow* window, const QString& contactId, const QString& replyTo) {
            if (ours(window))
                pushConversation(contactId, {}, replyTo);
        });
    connect(routes, &HomeRoutes::pageRequested, this,
        [this](QQuickWindow* window, const QString& name, const QVariantMap& properties) {
            if (ours(window))
                Q_EMIT pushRequested(name, properties);
        });
    connect(routes, &HomeRoutes::replaceRequested, this,
        [this](QQuickWindow* window, QQuickItem* page, const QString& contactId) {
            // Only the contact id goes along: unlike pushConversation(), a replacement carries no
            // jump or reply target.
            if (ours(window))
                Q_EMIT replaceRequested(page, kConversationPage, { { QStringLiteral("contactId"), contactId } });
        });
    // The cast gives null when the application object is missing or isn't a QGuiApplication;
    // resumes are then not observed.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                appResumed();
        });
    }
}

// Defined here, where share_in_flow.h is included, because the unique_ptr member needs the
// complete ShareInFlow to delete it.
HomeController::~HomeController() = default;

void HomeController::componentComplete()
{
    scheduleBuild();
    // Two waits in a row: the delay starts counting only once the queued step runs. Without a
    // screen at that moment nothing is scheduled, and the next resume starts the ask instead.
    afterFrame([this] { askRingBlockerAfter(kRingAskAfterFirstFrame); });
    startEchoRefresh();
}

void HomeController::setScreen(QQuickItem* screen)
{
    if (m_screen == screen)
        return;
    m_screen = screen;
    Q_EMIT screenChanged();
}

// Compares wide() before and after storing the width, so layoutChanged is emitted only when the
// layout flips, not on every step of a resize.
void HomeController::setAvailableWidth(qreal width)
{
    if (qFuzzyCompare(m_availableWidth, width))
        return;
    const bool wasWide = wide();
    m_availableWidth = width;
    if (wasWide != wide())
        Q_EMIT layoutChanged();
}

// Passes onStateChanged along with the lookup. The result can be null, so callers check it;
// deferred steps ask again instead of keeping a pointer from before the wait.
AppState* HomeController::state()
{
    return AppScope::maybeOf(this, &HomeController::onStateChanged);
}

void HomeController::onStateChanged()
{
    // A change of the list can show or drop the selected conversation.
    Q_EMIT paneChanged();
    // Queued rather than called directly: build() itself writes to the state, and a notification
    // from such a write must not start a build inside the running one.
    scheduleBuild();
}

void HomeController::scheduleBuild()
{
    if (m_buildQueued)
        return;
    m_buildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before build(), so a request made during the build queues another one.
            // setCurrentTab() does this when a tab request is taken; cleared afterwards, that
            // request would be lost.
            m_buildQueued = false;
            build();
        },
        Qt::QueuedConnection);
}

// Every step runs on every build; each request is consumed where it is
// taken, so it acts once.
void HomeController::build()
{
    AppState* s = state();
    if (!s)
        return;
    takeDiscovery(*s);
    // A notification tapped while the app is locked brings up the lock
    // screen; its requests wait for the first build after the unlock, where
    // a conversation's still expires a minute after the tap.
    const bool locked = s->locked();
    // Runs before setHomeTab(), so the state learns the newly requested tab in this same build.
    if (!locked)
        takeTabRequests(*s);
    s->chats().setHomeTab(m_currentTab);
    // The calls are marked as seen only after this build has finished, and through a freshly
    // fetched state, which may be gone by then.
    if (m_currentTab == calls && s->chats().hasUnseenMissedCall() && !s->paused()) {
        afterFrame([this] {
            if (AppState* now = state())
                now->chats().markCallsSeen();
        });
    }
    if (!locked)
        takeConversationRequest(*s);
    takeGroupCallRequest(*s);
    if (!locked)
        takeEchoRequest(*s);
    m_shareIn->onStateChanged();
}

void HomeController::takeDiscovery(AppState& s)
{
    // m_discoveryShown limits this to one push for the life of the controller, even if the state
    // raises its flag again.
    if (!s.chats().discoveryAfterTour() || s.chats().discoveryAsked() || m_discoveryShown)
        return;
    m_discoveryShown = true;
    s.chats().clearDiscoveryAfterTour();
    afterFrame([this] {
        Q_EMIT pushRequested(QStringLiteral("DiscoveryScreen"), { { QStringLiteral("firstRun"), true } });
    });
}

void HomeController::takeTabRequests(AppState& s)
{
    // Each request is taken even when several are set, and the last one wins: with both chats and
    // data requested, the tab ends on data.
    if (s.takeNavToChats())
        setCurrentTab(chats);
    if (s.takeNavToCalls()) {
        setCurrentTab(calls);
        afterFrame([this] { Q_EMIT popToFirstRequested(); });
    }
    if (s.chats().takeNavToData()) {
        setCurrentTab(data);
        afterFrame([this] {
            Q_EMIT popToFirstRequested();
            // The hidden flag is written only when it is set, which spares a pointless change of
            // the state.
            AppState* now = state();
            if (now && now->chats().desktopListHidden())
                now->chats().setDesktopListHidden(false);
        });
    }
}

void HomeController::takeConversationRequest(AppState& s)
{
    // A conversation already waiting goes first; the state's request then stays untaken until a
    // later build.
    if (!m_pendingOpen)
        m_pendingOpen = s.takeNavToConvo();
    drainNotifOpen();
}

void HomeController::drainNotifOpen()
{
    if (!m_pendingOpen)
        return;
    // The exchange empties the slot before the step is queued, so a second drain finds nothing and
    // the conversation opens once. Moving out of the optional alone would leave it engaged.
    Conversation conversation = *std::exchange(m_pendingOpen, std::nullopt);
    afterFrame([this, conversation = std::move(conversation)] { openPending(conversation); });
}

// Shares the slot and the path of a notification's conversation, but drains at once without
// waiting for a build. A conversation still in the slot is overwritten.
void HomeController::openChat(Conversation conversation)
{
    m_pendingOpen = std::move(conversation);
    drainNotifOpen();
}

// Chooses among three places: an echo group goes to its own screen on the echoes tab, a wide
// window uses the pane, and a narrow one pops to the first page and pushes the conversation.
void HomeController::openPending(Conversation conversation)
{
    AppState* s = state();
    if (!s)
        return;
    const QString contactId = conversation.contact().id();
    if (conversation.group() && conversation.group()->echo()) {
        Q_EMIT popToFirstRequested();
        setCurrentTab(echoes);
        Q_EMIT pushRequested(QStringLiteral("EchoScreen"), { { QStringLiteral("contactId"), contactId } });
        return;
    }
    // Taken ahead of the layout choice because both the pane and the pushed page need it; an empty
    // string stands for no jump.
    const QString jump = s->takeNavJumpMessage(conversation).value_or(QString());
    if (windowIsWide()) {
        setCurrentTab(chats);
        m_pane->open(contactId);
        // Set after open(), because onPaneOpened() clears m_paneJump and would wipe a value set
        // earlier. The signal that follows makes paneKey() be read again with the jump in it.
        m_paneJump = jump;
        Q_EMIT paneChanged();
        return;
    }
    Q_EMIT popToFirstRequested();
    pushConversation(contactId, jump, {});
}

void HomeController::takeGroupCallRequest(AppState& s)
{
    // Only looks at the request; the queued step takes it. Two builds before that step may queue
    // two steps, but only the one whose takeGroupCallScreen() succeeds pushes the screen.
    const std::optional<QString> groupId = s.chats().groupCallScreenForHome();
    if (!groupId)
        return;
    afterFrame([this, groupId = *groupId] {
        AppState* now = state();
        if (!now || !now->chats().takeGroupCallScreen(groupId))
            return;
        QString name;
        // The name is known only while the group's conversation is loaded; otherwise, or when it
        // is empty, the fallback below is used.
        if (const Conversation* c = now->loadedConversation(Group::convIdFor(groupId)); c && c->group())
            name = c->group()->name();
        if (name.isEmpty())
            name = QStringLiteral("Group");
        Q_EMIT pushRequested(QStringLiteral("GroupCallScreen"), { { QStringLiteral("callName"), name } });
    });
}

void HomeController::takeEchoRequest(AppState& s)
{
    // Taken right away, unlike the group call's request, so the id is copied into the step.
    const std::optional<QString> echoId = s.takeNavToEcho();
    if (!echoId)
        return;
    afterFrame([this, echoId = *echoId] {
        Q_EMIT popToFirstRequested();
        setCurrentTab(echoes);
        Q_EMIT pushRequested(QStringLiteral("PublicEchoScreen"), { { QStringLiteral("echoId"), echoId } });
    });
}

void HomeController::setCurrentTab(int tab)
{
    // Relies on chats being the first and settings the last tab value. Anything outside is ignored
    // and queues no build.
    if (tab < chats || tab > settings)
        return;
    // Selecting the tab already shown still rebuilds.
    scheduleBuild();
    if (m_currentTab == tab)
        return;
    m_currentTab = tab;
    Q_EMIT currentTabChanged();
}

void HomeController::selectTab(int tab)
{
    setCurrentTab(tab);
}

// Differs from selectTab() in that it also brings back a hidden list, even when the tab is already
// current.
void HomeController::selectRailTab(int tab)
{
    setCurrentTab(tab);
    AppState* s = state();
    if (s && s->chats().desktopListHidden())
        s->chats().setDesktopListHidden(false);
}

// Jump and reply target belong to the conversation being closed; left in place, they would carry
// over to the next one.
void HomeController::closePane()
{
    m_pane->close();
    m_paneJump.clear();
    m_paneReplyTo.clear();
    Q_EMIT paneChanged();
}

// Empty while the selected conversation isn't loaded, though the selection itself stays: once the
// conversation is loaded, it shows again without a new selection.
QString HomeController::paneContactId() const
{
    const QString& selected = m_pane->selectedId();
    if (selected.isEmpty())
        return {};
    AppState* s = AppScope::instance().state();
    return s && s->loadedConversation(selected) ? selected : QString();
}

// The jump is part of the key, so opening the same conversation at another message changes it: id
// "abc" gives "pane-abc", and with jump "m7" it gives "pane-abc-m7". The reply target is left out,
// so clearing it doesn't alter the key.
QString HomeController::paneKey() const
{
    const QString id = paneContactId();
    if (id.isEmpty())
        return {};
    return QStringLiteral("pane-") + id + (m_paneJump.isEmpty() ? QString() : QStringLiteral("-") + m_paneJump);
}

// The state's flag counts only while the pane has a conversation to show; without one the list is
// reported as visible.
bool HomeController::listHidden() const
{
    AppState* s = AppScope::instance().state();
    return s && s->chats().desktopListHidden() && !paneContactId().isEmpty();
}

QUrl HomeController::pageSource(const QString& name) const
{
    return builtPage(name);
}

QUrl HomeController::builtPageSource(const QString& name)
{
    return builtPage(name);
}

// An unknown name counts as a page, so false doesn't prove that the name exists; pageSource()
// tells that.
bool HomeController::isSheet(const QString& name) const
{
    return builtPages().value(name).kind == PageKind::sheet;
}

// Wraps the component and its properties in the kit's sheet route over the home screen. Returns
// null when no screen is set.
QObject* HomeController::openSheet(QQmlComponent* page, const QVariantMap& properties)
{
    if (!m_screen)
        return nullptr;
    return openKitRoute(m_screen, QStringLiteral("SheetPageRoute.qml"),
        { { QStringLiteral("page"), QVariant::fromValue(page) }, { QStringLiteral("pageProperties"), properties } });
}

// Drops the jump of the previous conversation and offers the reply target for one pass of the
// event loop: the first paneChanged hands it out, the queued step clears it and signals again.
void HomeController::onPaneOpened(const QString&, const QString& replyTo)
{
    m_paneJump.clear();
    m_paneReplyTo = replyTo;
    Q_EMIT paneChanged();
    if (replyTo.isEmpty())
        return;
    // Handed to the pane's conversation screen once.
    afterFrame([this] {
        m_paneReplyTo.clear();
        Q_EMIT paneChanged();
    });
}

void HomeController::onPaneSelectionChanged()
{
    // Only an emptied selection clears the jump here; for a newly opened conversation
    // onPaneOpened() does it.
    if (m_pane->selectedId().isEmpty())
        m_paneJump.clear();
    Q_EMIT paneChanged();
}

// Waits for the event loop, not for a rendered frame. Steps run in the order they were queued, the
// screen is checked when the step runs rather than when it is queued, and Qt discards pending
// steps if the controller is destroyed.
void HomeController::afterFrame(std::function<void()> step)
{
    QMetaObject::invokeMethod(
        this,
        [this, step = std::move(step)] {
            if (m_screen)
                step();
        },
        Qt::QueuedConnection);
}

// Measures the whole window where wide() goes by the available width, which serves as the fallback
// without a window. A width of exactly kWideFrom counts as wide.
bool HomeController::windowIsWide() const
{
    const QQuickWindow* window = m_screen ? m_screen->window() : nullptr;
    return window ? !(window->width() < kWideFrom) : wide();
}

// A null window addresses every controller that has a screen; a controller without one takes no
// requests.
bool HomeController::ours(QQuickWindow* window) const
{
    return m_screen && (!window || window == m_screen->window());
}

// Sends all three properties even when empty, so an empty jumpTo or replyTo means there is none.
void HomeController::pushConversation(const QString& contactId, const QString& jumpTo, const QString& replyTo)
{
    Q_EMIT pushRequested(kConversationPage,
        { { QStringLiteral("contactId"), contactId }, { QStringLiteral("jumpTo"), jumpTo },
            { QStringLiteral("replyTo"), replyTo } });
}

void HomeController::startEchoRefresh()
{
    m_firstRefresh = Clock::instance().schedule(kFirstEchoRefresh, [this] { refreshEchoes(); });
    schedulePeriodicRefresh();
}

// Each run arranges the next one, so the chain goes on even when a refresh is skipped for want of
// a screen or a state.
void HomeController::schedulePeriodicRefresh()
{
    m_periodicRefresh = Clock::instance().schedule(kEchoRefreshEvery, [this] {
        refreshEchoes();
        // The next one from the event loop: a call may not replace itself.
        QMetaObject::invokeMethod(this, &HomeController::schedulePeriodicRefresh, Qt::QueuedConnection);
    });
}

void HomeController::refreshEchoes()
{
    if (AppState* s = m_screen ? state() : nullptr) {
        // Held only to be dropped: nothing here waits for the refresh or looks at its outcome.
        auto refreshing = s->publicEchoes().refreshAttunedPublic();
        Q_UNUSED(refreshing);
    }
}

void HomeController::appResumed()
{
    if (!m_screen)
        return;
    refreshEchoes();
    // With the calls tab already in front, coming back to the app counts as seeing the calls,
    // without waiting for a state notification to trigger a build.
    if (m_currentTab == calls) {
        if (AppState* s = state())
            s->chats().markCallsSeen();
    }
    askRingBlockerAfter(kRingAskAfterResume);
}

void HomeController::askRingBlockerAfter(std::chrono::milliseconds delay)
{
    // The start and a resume share the one m_ringAsk slot. The screen is checked again when the
    // delay ends, since it may have gone meanwhile.
    m_ringAsk = Clock::instance().schedule(delay, [this] {
        if (!m_screen)
            return;
        auto asking = maybeAskRingBlocker();
        Q_UNUSED(asking);
    });
}

// Guarded by its flag, so the start and a resume never show it twice.
QCoro::Task<> HomeController::maybeAskRingBlocker()
{
    // Controller and state can both be destroyed while the coroutine is suspended, so they are
    // held as QPointers and tested after the wait.
    QPointer<AppState> s = state();
    if (!s || m_ringQuestionOpen || !s->chats().quietForPrompt())
        co_return;
    m_ringQuestionOpen = true;
    QPointer<HomeController> self(this);
    // Created only after the flag is set, so the early return above can't clear the flag of a
    // question still open. From here on every exit clears it, provided the controller still
    // exists.
    const auto reopen = qScopeGuard([self] {
        if (self)
            self->m_ringQuestionOpen = false;
    });
    const std::optional<QString> gate = co_await s->chats().ringBlockerToAsk();
    // The checks are repeated because the app may have become busy during the wait; self is tested
    // before its screen is read.
    if (!gate || !self || !self->m_screen || !s || !s->chats().quietForPrompt())
        co_return;
    const auto& snapshot = s->later().deliveryHealth();
    // Without a health snapshot, or without an oem value in it, ringAsk() gets an empty string and
    // may still return a question.
    const std::optional<RingAsk> ask
        = DeliveryHealth::ringAsk(*gate, snapshot ? snapshot->oem.value_or(QString()) : QString());
    if (!ask)
        co_return;
    // Recorded before the question is shown, so it counts as asked whatever the answer, even if
    // the app quits while it is open.
    s->chats().markRingBlockerAsked(*gate);
    const bool confirmed = co_await velkaniConfirm(self->m_screen,
        ConfirmArgs { ask->title, ask->body, ask->button, QStringLiteral("ring"), QStringLiteral("Not now") });
    // Uses only the local gate, so nothing here depends on the controller or the state having
    // outlived the question.
    if (confirmed)
        DeliveryHealth::openRingFix(*gate);
}

} // namespace velkani
