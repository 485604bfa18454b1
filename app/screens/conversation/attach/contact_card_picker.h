#pragma once

// ContactCardPicker: the sheet of one contact-card share. Its candidates are
// the contacts of the state's conversations, in list order, that may be
// passed on: a one-to-one chat with a linked contact that is not the
// official account, whose account is neither the user's own nor this
// chat's partner's. The search (trimmed, lower-cased) keeps candidates whose
// display label or handle contains it; picks made before a search stay
// picked while it hides them, and the share takes every pick in candidate
// order.

#include "app/models/conversation.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;

class ContactCardPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the contact-card flow")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // [{contactId, display, handle, initials, avatarPath, accountId, picked}]
    // of the candidates the search shows; `handle` as displayed.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // "Share", "Share 1 :Handle" or "Share <n> :Handles" (English).
    Q_PROPERTY(QString shareLabel READ shareLabel NOTIFY changed)
    Q_PROPERTY(bool canShare READ canShare NOTIFY changed)
public:
    ContactCardPicker(AppState& state, const Conversation& conversation, QObject* parent = nullptr);

    // The conversations whose contacts may go on a card in `conversation`.
    static QList<Conversation> candidatesFor(AppState& state, const Conversation& conversation);

    bool empty() const { return m_candidates.isEmpty(); }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QVariantList rows() const;
    QString shareLabel() const;
    bool canShare() const { return !m_picked.isEmpty(); }

    Q_INVOKABLE void toggle(const QString& contactId);
    // The picked contacts in candidate order, hidden ones included.
    QList<Contact> picked() const;

Q_SIGNALS:
    void changed();

private:
    struct Candidate {
        Contact contact;
        QString display;
        QString avatarPath;
    };
    bool matches(const Candidate& candidate) const;

    QList<Candidate> m_candidates;
    QSet<QString> m_picked;
    QString m_searchText;
};

} // namespace velkani
