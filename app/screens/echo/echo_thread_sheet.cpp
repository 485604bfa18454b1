/*
 * Opens reply threads and turns one Echo's replies into the rows the sheet draws. Setting a public
 * or private id picks the thread source; rebuild() reads it into a flat node list, derives the
 * tree and flattens that into one map per visible row. Amplify, moderation and sending go out
 * through the same source. Folds and the reply target are the controller's own state and outlive a
 * rebuild, except that a target whose node has vanished is dropped. The setters of the ids rebuild
 * only once componentComplete() has run.
 */
#include "app/screens/echo/echo_thread_sheet.h"

#include "app/kit/labels/think_twice.h"
#include "app/kit/labels/time_labels.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/echo/echo_media.h"
#include "app/screens/echo/echo_post_card.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Finishes when the sheet closes, or at once if no route opened. The properties come by value, so
// they live in the coroutine's frame.
QCoro::Task<> openThread(QQuickItem* context, QVariantMap properties)
{
    QObject* route = openRoute(context, echoRouteUrl(u"EchoThreadSheet.qml"_s), std::move(properties));
    if (!route)
        co_return;
    auto closing = routeClosed(route);
    co_await std::move(closing);
}

} // namespace

// The property name tells the controller which source to build: `echoId` here, `convoId` for a
// private Echo.
QCoro::Task<> openPublicThread(QQuickItem* context, QString echoId, QString rootId)
{
    return openThread(context, { { u"echoId"_s, echoId }, { u"rootId"_s, rootId } });
}

QCoro::Task<> openPrivateThread(QQuickItem* context, QString conversationId, QString rootId)
{
    return openThread(context, { { u"convoId"_s, conversationId }, { u"rootId"_s, rootId } });
}

QString reverbCountText(qsizetype total)
{
    return plural(total, u"1 Reverb"_s, QString::number(total) + u" Reverbs"_s);
}

QString threadToggleText(qsizetype childCount, bool collapsed)
{
    return collapsed ? u"\u25b8 "_s + QString::number(childCount) + tx(u" more"_s)
                     : u"\u25be "_s + QString::number(childCount);
}

int threadIndentDepth(int depth)
{
    // Rows indent no deeper than this.
    constexpr int kMaxIndentDepth = 6;
    // A depth of 4 stays 4, while 9 becomes 6 and a negative depth 0.
    return std::clamp(depth, 0, kMaxIndentDepth);
}

// Rows and header hold finished, translated strings, so a change of language has to build them
// again.
EchoThreadController::EchoThreadController(QObject* parent) : QObject(parent)
{
    connect(&Lang::instance(), &Lang::revisionChanged, this, &EchoThreadController::rebuild);
}

void EchoThreadController::componentComplete()
{
    // QML assigns the properties one after another. Until this flag is set, the id setters only
    // store their value, which spares a rebuild with, say, a source but no root yet.
    m_completed = true;
    rebuild();
}

// Replaces the source as well as the id, so if both ids are ever given, the one set last supplies
// the thread.
void EchoThreadController::setEchoId(const QString& echoId)
{
    if (echoId == m_echoId)
        return;
    m_echoId = echoId;
    m_source = publicThreadSource(echoId);
    if (m_completed)
        rebuild();
}

void EchoThreadController::setConvoId(const QString& convoId)
{
    if (convoId == m_convoId)
        return;
    m_convoId = convoId;
    m_source = privateThreadSource(convoId);
    if (m_completed)
        rebuild();
}

void EchoThreadController::setRootId(const QString& rootId)
{
    if (rootId == m_rootId)
        return;
    m_rootId = rootId;
    if (m_completed)
        rebuild();
}

void EchoThreadController::setPage(QQuickItem* page)
{
    if (page == m_page)
        return;
    m_page = page;
    // No row depends on the page, so a signal is enough and nothing is rebuilt.
    Q_EMIT changed();
}

AppState* EchoThreadController::state()
{
    // Hands over rebuild() as the callback for state changes. The result can be null, which each
    // caller tests.
    return AppScope::maybeOf(this, &EchoThreadController::rebuild);
}

// The pointer leads into m_nodes and is valid only until the next rebuild() replaces that list, so
// don't keep it across a wait.
const ThreadNode* EchoThreadController::nodeOf(const QString& id) const
{
    // The last node of an id, as the tree reads it.
    const auto found = std::ranges::find(m_nodes.rbegin(), m_nodes.rend(), id, &ThreadNode::id);
    return found == m_nodes.rend() ? nullptr : &*found;
}

void EchoThreadController::rebuild()
{
    AppState* s = state();
    // Without a state or a source only the title is filled in; the node list is then empty, the
    // root isn't found and the sheet counts as gone.
    ThreadFacts facts = s && m_source ? m_source->read(*s) : ThreadFacts { .title = tx(u"Echo"_s) };
    // Only the nodes are moved out; the other facts are still read below.
    m_nodes = std::move(facts.nodes);
    m_readOnly = facts.readOnly;
    m_readOnlyLine = facts.readOnlyLine;
    m_moderator = facts.moderator;
    m_ownTag = facts.ownTag;
    const ThreadChildren children = threadChildren(m_nodes);
    const ThreadNode* root = nodeOf(m_rootId);
    m_gone = root == nullptr;
    // Counts replies at every depth, whatever is folded, whereas childCount takes direct replies
    // only. A root with two replies, one of which has three of its own, shows "5 Reverbs" but a
    // childCount of 2.
    m_header = facts.title + u" \u00b7 "_s + reverbCountText(threadDescendants(children, m_rootId));
    const auto childCount = [&](const QString& id) {
        const auto found = children.find(id);
        return found == children.end() ? qsizetype(0) : qsizetype(found->second.size());
    };
    m_rows.clear();
    // The root is added by hand at depth 0, since threadRows() supplies what lies below it. With
    // no root the rows stay empty, even if replies are still in the list.
    if (root) {
        m_rows.append(rowOf(*root, 0, childCount(root->id), true));
        for (const ThreadRow& row : threadRows(children, m_rootId, m_collapsed))
            m_rows.append(rowOf(*row.node, row.depth, childCount(row.node->id), false));
    }
    // A target that has left the thread is forgotten, id and tag together, so the next Reverb goes
    // to the root instead of a missing parent.
    if (m_replyId && !nodeOf(*m_replyId)) {
        m_replyId.reset();
        m_replyTag.reset();
    }
    Q_EMIT changed();
}

// A removed node keeps its row and its toggle but loses its title, Amplify, Reverb and moderation.
QVariantMap EchoThreadController::rowOf(const ThreadNode& node, int depth, qsizetype childCount, bool isRoot) const
{
    const bool collapsed = std::ranges::find(m_collapsed, node.id) != m_collapsed.end();
    QVariantMap row {
        { u"id"_s, node.id },
        { u"isRoot"_s, isRoot },
        { u"depth"_s, threadIndentDepth(depth) },
        { u"tag"_s, node.tag },
        { u"avatar"_s, node.avatar.value_or(QString()) },
        { u"badge"_s, node.badge.value_or(QString()) },
        { u"mine"_s, node.mine },
        { u"conductor"_s, node.conductor },
        { u"time"_s, formatTime(node.time.toMSecsSinceEpoch()) },
        { u"title"_s, node.removed ? QString() : node.title },
        { u"body"_s, node.body },
        { u"removed"_s, node.removed },
        { u"mediaLine"_s, echoMediaLine(node) },
        { u"amplified"_s, node.amplifiedByMe },
        { u"ampLabel"_s, echoCountLabel(node.amp, u"Amplify"_s) },
        { u"amplifiable"_s, !node.removed && !m_readOnly },
        { u"canReverb"_s, !node.removed && !m_readOnly },
        { u"childCount"_s, childCount },
        { u"toggleLabel"_s, childCount > 0 ? threadToggleText(childCount, collapsed) : QString() },
        { u"pressable"_s, m_moderator && !node.removed },
    };
    addEchoMedia(row, node);
    return row;
}

// Folds are remembered by id and not pruned in rebuild(), so a node that vanishes and returns is
// still folded.
void EchoThreadController::toggle(const QString& id)
{
    if (const auto found = std::ranges::find(m_collapsed, id); found != m_collapsed.end())
        m_collapsed.erase(found);
    else
        m_collapsed.push_back(id);
    rebuild();
}

void EchoThreadController::amplify(const QString& id)
{
    AppState* s = state();
    const ThreadNode* node = nodeOf(id);
    if (!s || !m_source || !node || node->removed || m_readOnly)
        return;
    m_source->amplify(*s, *node);
}

void EchoThreadController::replyTo(const QString& id)
{
    const ThreadNode* node = nodeOf(id);
    if (!node || m_readOnly)
        return;
    // An unset target means the root, which post() fills in as the parent.
    if (id == m_rootId) {
        m_replyId.reset();
        m_replyTag.reset();
    } else {
        m_replyId = node->id;
        m_replyTag = node->tag;
    }
    // The new tag is announced before the field is asked to take the focus.
    Q_EMIT changed();
    Q_EMIT focusReply();
}

void EchoThreadController::clearTarget()
{
    m_replyId.reset();
    m_replyTag.reset();
    Q_EMIT changed();
}

void EchoThreadController::moderate(const QString& id)
{
    AppState* s = state();
    const ThreadNode* node = nodeOf(id);
    if (!s || !m_source || !node || node->removed || !m_moderator || !m_page)
        return;
    m_source->moderate(m_page, *s, *node);
}

void EchoThreadController::send(const QString& text)
{
    // Text of blanks alone is not sent, and the trimmed form is what gets posted.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_sending || m_readOnly || !m_page || !m_source)
        return;
    post(trimmed);
}

QCoro::Task<> EchoThreadController::post(QString text)
{
    QPointer<EchoThreadController> self = this;
    QPointer<AppState> s = state();
    if (!s)
        co_return;
    auto asking = thinkTwice(m_page, *s, text, u"echo_reply"_s);
    const bool go = co_await std::move(asking);
    // The user may decline, or the sheet may close while the question is open; nothing has been
    // marked as sending by then.
    if (!go || !self || !s)
        co_return;
    m_sending = true;
    Q_EMIT changed();
    // Read after the question, so the target that holds at this moment counts.
    const QString parent = m_replyId.value_or(m_rootId);
    auto posting = m_source->send(s, parent, text);
    const std::optional<QString> failed = co_await std::move(posting);
    // Members may be touched again only after this test, as the controller can be destroyed while
    // the post is under way.
    if (!self)
        co_return;
    m_sending = false;
    // On failure the reply target stays and posted() isn't emitted, so the text remains in the
    // field for another try.
    if (failed) {
        Q_EMIT changed();
        if (m_page)
            showVelkaniSnack(m_page, { .text = *failed, .kind = u"error"_s });
        co_return;
    }
    // Only a Reverb that went through clears the target, and posted() then has the field emptied.
    m_replyId.reset();
    m_replyTag.reset();
    Q_EMIT changed();
    Q_EMIT posted();
}

} // namespace velkani
