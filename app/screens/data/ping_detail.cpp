/*
 * Fills the detail sheet of one Ping and carries out what is chosen on it. The sheet's object
 * looks the Ping up by id in the application state and turns it into display strings, which do not
 * follow later changes of that state. The coroutine shows the sheet, waits for its route to close
 * with a result string, and only then opens, marks, edits or deletes. It works on the Ping copy it
 * was given, not on a fresh read.
 */
#include "app/screens/data/ping_detail.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/screens/conversation/actions/message_sheet.h"
#include "app/screens/conversation/actions/ping_editor.h"
#include "app/screens/data/pings_shown.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/util/clock.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace velkani {

QString pingTitle(const Ping& ping)
{
    return ping.name.isEmpty() ? tx(u"Ping"_s) : ping.name;
}

void PingDetail::setPingId(const QString& id)
{
    // Setting the same id again does not read the state anew.
    if (id == m_pingId)
        return;
    m_pingId = id;
    AppState* state = AppScope::instance().state();
    const std::optional<Ping> ping = state ? state->chats().pingById(id) : std::nullopt;
    if (!ping) {
        Q_EMIT changed();
        return;
    }
    const qint64 now = Clock::instance().nowMs();
    m_done = ping->done;
    m_action = ping->action.isEmpty() ? u"—"_s : ping->action;
    // A done Ping ends in the done mark instead of its distance from now.
    m_when = pingWhen(ping->at, now, QTimeZone::systemTimeZone())
        + (ping->done ? tx(u" · Done"_s) : u" · "_s + pingDistance(ping->at, now));
    const QString quote = ping->preview ? u"“"_s + *ping->preview + u"”"_s : QString();
    if (const Conversation* chat = state->messages().focusConvoFor(ping->conversationId)) {
        m_place = ping->conversationId.startsWith(u"f:"_s) ? u"focus"_s : u"chat"_s;
        m_placeText = state->contacts().contactDisplay(*chat) + (quote.isEmpty() ? QString() : u'\n' + quote);
    } else {
        m_place = quote.isEmpty() ? QString() : u"quote"_s;
        m_placeText = quote;
    }
    Q_EMIT changed();
}

QCoro::Task<> showPingDetail(QPointer<QQuickItem> from, Ping ping, std::function<void(const Ping&)> open)
{
    QQmlEngine* engine = from ? qmlEngine(from) : nullptr;
    if (!engine)
        co_return;
    QQmlComponent* content = messageSheet(engine, "PingDetailSheet", { { "pingId", ping.id } });
    KitSheets sheets;
    QObject* route = sheets.showSheet(from, content, pingTitle(ping));
    if (!route) {
        // With no route to own it, the content is deleted here.
        delete content;
        co_return;
    }
    // As a child of the route, the content is deleted together with it.
    content->setParent(route);
    auto closing = routeClosed(route);
    const QString chosen = (co_await std::move(closing)).toString();
    // The page and the state may have gone while the sheet was open, so both are checked before
    // acting.
    QPointer<AppState> state = AppScope::instance().state();
    if (!state || !from)
        co_return;
    if (chosen == u"open") {
        open(ping);
    } else if (chosen == u"done") {
        // The new value is the opposite of the mark in the copy taken before the sheet opened.
        auto marking = state->chats().setPingDone(ping, !ping.done);
        co_await std::move(marking);
    } else if (chosen == u"edit") {
        auto editing = showPingSheet(from, ping.conversationId, ping.messageId.value_or(QString()), ping.id);
        co_await std::move(editing);
    } else if (chosen == u"delete") {
        auto asking = velkaniConfirm(from,
            ConfirmArgs { .title = u"Delete this Ping?"_s,
                .body = u"Its reminder is taken down too. The message it was set on is not touched."_s,
                .confirmLabel = u"Delete"_s,
                .icon = u"delete"_s,
                .danger = true });
        const bool confirmed = co_await std::move(asking);
        // The confirmation waits as well, so the state is checked a second time before the
        // deletion.
        if (confirmed && state) {
            auto deleting = state->chats().deletePing(ping);
            co_await std::move(deleting);
        }
    }
}

} // namespace velkani
