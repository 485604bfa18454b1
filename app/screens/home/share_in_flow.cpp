/*
 * Offers the state's queue of shared items in a modal sheet and sends them to the chats chosen
 * there. onStateChanged() starts run() when the state is ready; run() shows the sheet, waits for
 * its route to close, then either closes the offer or sends. m_running holds back a second sheet
 * while one is open. m_offered and m_superseded let a state change finish a covered sheet so that
 * a new run can list the newer items.
 */
#include "app/screens/home/share_in_flow.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/home/home_controller.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// `one` already holds its number, `many` does not: 1 gives "1 photo", 3 gives "3 photos".
QString counted(int n, const QString& one, const QString& many)
{
    return n == 1 ? tx(one) : QString::number(n) + u' ' + tx(many);
}

bool routeOpen(QObject* route)
{
    return route && route->property("visible").toBool();
}

// The route's popup item on the window's overlay.
QQuickItem* popupItemOf(QObject* route)
{
    // Climbs from the content to the ancestor that sits directly on the overlay, since stacking is
    // compared among the overlay's children.
    auto* item = route->property("contentItem").value<QQuickItem*>();
    while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay"))
        item = item->parentItem();
    return item;
}

bool holdsRoute(QQuickItem* item)
{
    for (QQuickItem* child : item->childItems())
        if (child->property("velkaniRoute").value<QObject*>())
            return true;
    return false;
}

// No other open route lies over it (notices do not count).
bool routeOnTop(QObject* route)
{
    QQuickItem* own = popupItemOf(route);
    QQuickItem* overlay = own ? own->parentItem() : nullptr;
    // With no overlay there is nothing to compare with, so the route counts as on top.
    if (!overlay)
        return true;
    const QList<QQuickItem*> stacked = overlay->childItems();
    // At equal z later siblings are painted over earlier ones, so only the items after the route's
    // own can cover it.
    for (qsizetype i = stacked.indexOf(own) + 1; i < stacked.size(); ++i)
        if (stacked[i]->isVisible() && holdsRoute(stacked[i]))
            return false;
    return true;
}

} // namespace

QString shareSummary(const QList<SharedItem>& items)
{
    if (items.isEmpty())
        return tx(u"Nothing left to send."_s);
    int photos = 0, videos = 0, files = 0, messages = 0;
    // A path decides before text does: an item with both counts as a photo, video or file, and one
    // with neither as a file.
    for (const SharedItem& item : items) {
        if (item.path && item.mime.startsWith(u"image/"))
            ++photos;
        else if (item.path && item.mime.startsWith(u"video/"))
            ++videos;
        else if (item.text && !item.path)
            ++messages;
        else
            ++files;
    }
    QStringList parts;
    if (photos > 0)
        parts.append(counted(photos, u"1 photo"_s, u"photos"_s));
    if (videos > 0)
        parts.append(counted(videos, u"1 video"_s, u"videos"_s));
    if (files > 0)
        parts.append(counted(files, u"1 file"_s, u"files"_s));
    if (messages > 0)
        parts.append(counted(messages, u"1 message"_s, u"messages"_s));
    // A single item raises exactly one counter, so `parts` has one entry here.
    if (items.size() == 1)
        return parts.first();
    return QString::number(items.size()) + tx(u" items · "_s) + parts.join(u", "_s);
}

ShareInReport shareInReport(const QString& name, int chats, int total, const ShareInOutcome& outcome)
{
    const QString message = outcome.notice.value_or(QString());
    const QString tail = message.isEmpty() ? QString() : u" — "_s + message;
    if (chats == 1) {
        // Sending nothing is not a success even when nothing failed; that case falls through to
        // the error text below.
        if (outcome.failed == 0 && outcome.sent >= 1) {
            return { outcome.sent == 1 ? tx(u"Sent to "_s) + name
                                       : QString::number(outcome.sent) + tx(u" sent to "_s) + name,
                true };
        }
        if (outcome.sent == 0)
            return { message.isEmpty() ? tx(u"Could not send to "_s) + name + u'.' : message, false };
        // With 2 of 3 items sent and the notice "Too big", this gives "2 of 3 sent to Ann — Too
        // big".
        return { QString::number(outcome.sent) + tx(u" of "_s) + QString::number(total) + tx(u" sent to "_s) + name
                + tail,
            false };
    }
    if (outcome.sent == 0) {
        return { message.isEmpty() ? tx(u"Could not send to "_s) + QString::number(chats) + tx(u" chats."_s) : message,
            false };
    }
    // The number here is of chats, not items; a failed item shows in the success flag and in any
    // notice.
    return { tx(u"Sent to "_s) + QString::number(chats) + tx(u" chats"_s) + tail, outcome.failed == 0 };
}

ShareInFlow::ShareInFlow(HomeController& home) : m_home(home)
{
}

bool ShareInFlow::mounted() const
{
    return m_home.screen() != nullptr;
}

void ShareInFlow::afterFrame(std::function<void()> step)
{
    if (QQuickWindow* window = m_home.screen() ? m_home.screen()->window() : nullptr)
        window->update();
    // Qt drops the queued step if this object is destroyed before it runs.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void ShareInFlow::onStateChanged()
{
    AppState* s = AppScope::instance().state();
    if (!s || !mounted())
        return;
    const std::optional<QString> why = s->shareInBlockedBy();
    // This runs on every state change, so a reason is logged only when it differs from the last
    // one.
    if (why != m_lastBlock) {
        m_lastBlock = why;
        if (why)
            EventLog::instance().log(u"share_in", u"waiting", Json { { "why", *why } });
    }
    if (!m_running) {
        if (!s->shareInReady())
            return;
        // Set before the step is queued, or another change in between would queue a second run.
        m_running = true;
        afterFrame([this] {
            auto running = run();
            Q_UNUSED(running);
        });
        return;
    }
    // An uncovered sheet is left alone, as its controller rebuilds the summary itself.
    if (!routeOpen(m_route) || routeOnTop(m_route) || s->pendingShares().size() <= m_offered)
        return;
    // Something lies over the sheet and new items came: a fresh sheet on
    // top lists them all.
    EventLog::instance().log(u"share_in", u"sheet_raised");
    // Clearing m_route makes further changes return early until run() resumes, so the sheet is
    // finished only once.
    QPointer<QObject> route = std::exchange(m_route, nullptr);
    m_superseded = true;
    afterFrame([route] {
        if (routeOpen(route))
            QMetaObject::invokeMethod(route, "finish", Q_ARG(QVariant, QVariant()));
    });
}

QCoro::Task<> ShareInFlow::run()
{
    // The flow, the state and the screen can vanish during either wait, so they are checked again
    // after each.
    QPointer<ShareInFlow> self = this;
    QPointer<AppState> s = AppScope::instance().state();
    QQuickItem* screen = m_home.screen();
    QQmlEngine* engine = screen ? qmlEngine(screen) : nullptr;
    if (!engine || !s || !s->shareInReady()) {
        // Without this reset no later state change could start a run.
        m_running = false;
        co_return;
    }
    const QList<SharedItem> offered = s->pendingShares();
    // Only the ids queued at opening go to closeShareIn(); items that arrive later are not among
    // them.
    QStringList ids;
    for (const SharedItem& item : offered)
        ids.append(item.id);
    m_offered = offered.size();
    m_superseded = false;
    EventLog::instance().log(u"share_in", u"sheet", Json { { "n", m_offered } });
    const QPointer<QQuickItem> messenger = NoticeSlot::messengerOf(screen);
    auto* content = new QQmlComponent(engine, QUrl(u"qrc:/qt/qml/Velkani/Screens/home/ShareInSheet.qml"_s));
    KitSheets sheets;
    QObject* route = sheets.showModal(screen, content);
    if (!route) {
        delete content;
        m_running = false;
        co_return;
    }
    // The route owns the component from here on; when no route was made it is deleted by hand
    // above.
    content->setParent(route);
    m_route = route;
    auto closing = routeClosed(route);
    const QVariant answer = co_await std::move(closing);
    if (!self)
        co_return;
    // From here a state change may start another run, even while the send below is waiting.
    m_running = false;
    m_route = nullptr;
    const bool superseded = std::exchange(m_superseded, false);
    QList<Conversation> chosen;
    if (s) {
        // A dismissed sheet answers with an empty list, and ids without a loaded conversation are
        // skipped.
        for (const QString& id : answer.toStringList())
            if (const Conversation* c = s->loadedConversation(id))
                chosen.append(*c);
    }
    // A superseded sheet must not close its items, because the sheet replacing it has to offer
    // them again.
    if (chosen.isEmpty() && !superseded && s)
        s->closeShareIn(ids);
    if (!mounted() || !s)
        co_return;
    if (chosen.isEmpty()) {
        // With 2 items offered and 3 queued now, the state is looked at again at once.
        if (s->pendingShares().size() > m_offered)
            onStateChanged();
        co_return;
    }
    // Counted before the send, so that the report can say how many items there were to begin with.
    const int total = int(s->pendingShares().size());
    auto sending = s->sendShareInTo(chosen);
    const ShareInOutcome outcome = co_await std::move(sending);
    if (!self || !mounted() || !s)
        co_return;
    const QString name = chosen.size() == 1 ? s->contacts().contactDisplay(chosen.first()) : QString();
    // One item sent is enough to open the chat, even if others failed.
    if (chosen.size() == 1 && outcome.sent > 0)
        m_home.openChat(chosen.first());
    const ShareInReport report = shareInReport(name, int(chosen.size()), total, outcome);
    if (messenger)
        NoticeSlot::instance()->messengerBrandSnack(messenger, report.text, report.success ? u"success"_s : u"error"_s);
    // Items that arrived during the send are offered without waiting for another state change.
    onStateChanged();
}

} // namespace velkani
