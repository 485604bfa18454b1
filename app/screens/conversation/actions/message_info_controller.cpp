/*
 * Computes the values of the message info views from the loaded chat each time they are read,
 * keeping the two ids and the chosen bucket between reads. The getters find the message through
 * message(), which reaches the app state through state(). For a group message, bucketsOf()
 * combines otherMembers() with the message's receipt sets, and counts(), members() and
 * shownBucket() work from the result. Setting an id or choosing a bucket emits changed().
 */
#include "app/screens/conversation/actions/message_info_controller.h"

#include "app/models/conversation.h"
#include "app/screens/conversation/actions/message_info.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/peers/peers_family.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A row is muted when its value is a placeholder instead of a time, that is, absent or unrecorded.
QVariantMap timeRow(const QString& key, const QString& label, const std::optional<qint64>& at)
{
    return { { u"key"_s, key }, { u"label"_s, label }, { u"value"_s, infoValue(at) },
        { u"muted"_s, !at || Message::isUnrecorded(*at) } };
}

} // namespace

MessageInfoController::MessageInfoController(QObject* parent) : QObject(parent)
{
}

void MessageInfoController::setContactId(const QString& id)
{
    m_contactId = id;
    Q_EMIT changed();
}

void MessageInfoController::setMessageId(const QString& id)
{
    m_messageId = id;
    Q_EMIT changed();
}

// The const_cast lets the const getters call maybeOf(), which is given this object together with
// rebuild as the member to call.
AppState* MessageInfoController::state() const
{
    return AppScope::maybeOf(const_cast<MessageInfoController*>(this), &MessageInfoController::rebuild);
}

// The search runs from the end of the list. The result is a borrowed pointer, looked up anew by
// each getter instead of being stored.
const Message* MessageInfoController::message() const
{
    AppState* s = state();
    const Conversation* conversation = s ? s->loadedConversation(m_contactId) : nullptr;
    if (!conversation)
        return nullptr;
    const QList<Message>& messages = conversation->messages();
    const auto found
        = std::find_if(messages.rbegin(), messages.rend(), [&](const Message& m) { return m.id() == m_messageId; });
    return found == messages.rend() ? nullptr : &*found;
}

bool MessageInfoController::groupPage() const
{
    // Focus chats have their own prefix, so a group id is never one.
    const Message* m = message();
    return m && m->mine() && m_contactId.startsWith(u"g:");
}

QVariantList MessageInfoController::rows() const
{
    const Message* m = message();
    if (!m)
        return {};
    const bool focus = m_contactId.startsWith(u"f:");
    const bool group = m_contactId.startsWith(u"g:");
    QVariantList out { timeRow(u"sent"_s, u"Sent"_s, m->sentAt() ? m->sentAt() : std::optional<qint64>(m->t())) };
    // The user's own message in a one-to-one chat gets sent, delivered and read; a received one
    // gets sent, received and seen, in groups too. An own message in a group or a Focus keeps the
    // sent row alone.
    if (m->mine() && !focus && !group) {
        out.append(timeRow(u"delivered"_s, u"Delivered"_s, m->deliveredAt()));
        out.append(timeRow(u"read"_s, u"Read"_s, m->readAt()));
    } else if (!m->mine()) {
        out.append(timeRow(u"received"_s, u"Received"_s, m->t()));
        out.append(timeRow(u"seen"_s, u"Seen"_s, m->seenAt()));
    }
    return out;
}

QString MessageInfoController::sentText() const
{
    const Message* m = message();
    if (!m)
        return {};
    return infoValue(m->sentAt().value_or(m->t()));
}

QString MessageInfoController::preview() const
{
    const Message* m = message();
    return m ? messagePreview(*m) : QString();
}

QStringList MessageInfoController::otherMembers() const
{
    AppState* s = state();
    const Conversation* conversation = s ? s->loadedConversation(m_contactId) : nullptr;
    if (!conversation || !conversation->group())
        return {};
    return conversation->group()->othersExcept(s->values().accountId.value_or(QString()));
}

QString MessageInfoController::groupLine() const
{
    AppState* s = state();
    const Conversation* conversation = s ? s->loadedConversation(m_contactId) : nullptr;
    // A chat that is not loaded or has no group gives an empty name, and otherMembers() then gives
    // a count of 0.
    const QString name = conversation && conversation->group() ? conversation->group()->name() : QString();
    const qsizetype count = otherMembers().size();
    const QString members = count == 1 ? u"1 member besides you"_s : QString::number(count) + u" members besides you"_s;
    return name + u" · "_s + members;
}

std::map<ReceiptBucket, QStringList> MessageInfoController::bucketsOf(const Message& m) const
{
    return receiptBuckets(otherMembers(), m.deliveredBy(), m.readBy());
}

// A negative m_selected means nothing was chosen, and the bucket follows the receipts: with nobody
// in seen and two members in delivered it is delivered, 1.
int MessageInfoController::shownBucketOf(const std::map<ReceiptBucket, QStringList>& buckets) const
{
    return m_selected >= 0 ? m_selected : int(firstReceiptBucket(buckets));
}

QVariantList MessageInfoController::counts() const
{
    const Message* m = message();
    if (!m)
        return { 0, 0, 0 };
    QVariantList out;
    // std::map iterates in key order, so the counts come out as pending, delivered, seen, matching
    // the bucket numbers 0 to 2.
    for (const auto& [bucket, ids] : bucketsOf(*m))
        out.append(int(ids.size()));
    return out;
}

int MessageInfoController::shownBucket() const
{
    // A choice is returned without looking up the message, so it holds even while none is loaded.
    if (m_selected >= 0)
        return m_selected;
    const Message* m = message();
    return m ? shownBucketOf(bucketsOf(*m)) : int(ReceiptBucket::pending);
}

QString MessageInfoController::shownBucketName() const
{
    return receiptBucketName(ReceiptBucket(shownBucket()));
}

QVariantList MessageInfoController::members() const
{
    const Message* m = message();
    AppState* s = state();
    if (!m || !s)
        return {};
    const auto buckets = bucketsOf(*m);
    QVariantList out;
    // at() throws on a missing key, so this relies on receiptBuckets() filling in all three and on
    // selectBucket() keeping the choice within 0 to 2.
    for (const QString& id : buckets.at(ReceiptBucket(shownBucketOf(buckets)))) {
        const QString label = s->peers().groupSenderLabel(id);
        out.append(QVariantMap { { u"id"_s, id }, { u"label"_s, label }, { u"initials"_s, senderInitials(label) },
            { u"avatarPath"_s, s->chats().peerAvatarPathFor(id).value_or(QString()) } });
    }
    return out;
}

// The wording depends on which bucket is empty: nobody left in pending is good news, nobody in
// seen is not.
QString MessageInfoController::emptyNote() const
{
    switch (ReceiptBucket(shownBucket())) {
    case ReceiptBucket::pending:
        return u"On every member's device already."_s;
    case ReceiptBucket::delivered:
        return u"Nobody here right now."_s;
    case ReceiptBucket::seen:
        return u"Nobody has seen it yet."_s;
    }
    return {};
}

void MessageInfoController::selectBucket(int bucket)
{
    // Keeps the number a valid ReceiptBucket: 7 becomes 2 and -1 becomes 0, so passing a negative
    // number does not bring back the automatic choice.
    m_selected = std::clamp(bucket, 0, 2);
    Q_EMIT changed();
}

} // namespace velkani
