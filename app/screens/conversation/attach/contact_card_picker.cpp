/*
 * Holds the choices behind the contact-card sheet. The constructor takes a snapshot of the
 * candidates with their labels and avatar paths; the search text and the set of picked ids are
 * then kept apart, so searching changes which rows show but not what is picked. Rows, label and
 * picks are worked out from these on each read, and one changed signal tells the sheet to read
 * them again.
 */
#include "app/screens/conversation/attach/contact_card_picker.h"

#include "app/kit/accounts/display_handle.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

ContactCardPicker::ContactCardPicker(AppState& state, const Conversation& conversation, QObject* parent)
    : QObject(parent)
{
    for (const Conversation& candidate : candidatesFor(state, conversation)) {
        const Contact& contact = candidate.contact();
        m_candidates.append(Candidate { contact, state.contacts().contactDisplay(candidate),
            state.chats().peerAvatarPathFor(contact.accountId()).value_or(QString()) });
    }
}

QList<Conversation> ContactCardPicker::candidatesFor(AppState& state, const Conversation& conversation)
{
    // Conversations that are not loaded give no candidates, so the picker reports itself empty.
    const QList<Conversation>* all = state.loadedConversations();
    if (!all)
        return {};
    const std::optional<QString>& me = state.values().accountId;
    const std::optional<QString>& partner = conversation.contact().accountId();
    QList<Conversation> out;
    for (const Conversation& candidate : *all) {
        const std::optional<QString>& account = candidate.contact().accountId();
        // Two empty optionals compare equal, so a candidate without an account id is also dropped
        // when the user or the partner has none.
        if (AppState::isPickable(candidate) && account != me && account != partner)
            out.append(candidate);
    }
    return out;
}

void ContactCardPicker::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT changed();
}

bool ContactCardPicker::matches(const Candidate& candidate) const
{
    // A search of only spaces shows everybody; " Ann " becomes "ann" and also finds "Joanna".
    const QString needle = m_searchText.trimmed().toLower();
    return needle.isEmpty() || candidate.display.toLower().contains(needle)
        || candidate.contact.handle().toLower().contains(needle);
}

QVariantList ContactCardPicker::rows() const
{
    QVariantList out;
    for (const Candidate& c : m_candidates) {
        if (!matches(c))
            continue;
        const Contact& contact = c.contact;
        out.append(QVariantMap { { u"contactId"_s, contact.id() }, { u"display"_s, c.display },
            { u"handle"_s, displayHandle(contact.handle()) }, { u"initials"_s, contact.initials() },
            { u"avatarPath"_s, c.avatarPath }, { u"accountId"_s, contact.accountId().value_or(QString()) },
            { u"picked"_s, m_picked.contains(contact.id()) } });
    }
    return out;
}

// Counts picks hidden by the search as well: three picks with one row showing still give "Share 3
// :Handles".
QString ContactCardPicker::shareLabel() const
{
    if (m_picked.isEmpty())
        return u"Share"_s;
    if (m_picked.size() == 1)
        return u"Share 1 :Handle"_s;
    return u"Share "_s + QString::number(m_picked.size()) + u" :Handles"_s;
}

void ContactCardPicker::toggle(const QString& contactId)
{
    // The remove call returns false when the id was not picked, so it serves as both the test and
    // the unpicking.
    if (!m_picked.remove(contactId))
        m_picked.insert(contactId);
    Q_EMIT changed();
}

QList<Contact> ContactCardPicker::picked() const
{
    QList<Contact> out;
    // Walks the candidates rather than the set, because a QSet has no dependable order.
    for (const Candidate& c : m_candidates)
        if (m_picked.contains(c.contact.id()))
            out.append(c.contact);
    return out;
}

} // namespace velkani
