#pragma once

// ChatMenu: the entries of the conversation header's chat menu for the chat
// shown, and what choosing one does. The keys are the texts the menu and
// the contact's details page answer with.

#include "app/screens/conversation/conversation_follower.h"
#include <QList>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class Conversation;

struct ChatMenuEntry {
    QString key;
    QString label; // English
    QString icon;
    bool danger = false;
    // Drawn filled in the brand colour (protection on, a timer set).
    bool filled = false;

    bool operator==(const ChatMenuEntry&) const = default;
};

// The menu of the chat, in order; each entry only under its condition.
QList<ChatMenuEntry> chatMenuEntries(const AppState& state, const Conversation& conversation);

class ChatMenu : public ConversationFollower {
    Q_OBJECT
    QML_ELEMENT
    // Maps of key, label, icon, danger and filled.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
public:
    explicit ChatMenu(QObject* parent = nullptr);

    QVariantList entries() const;

    // Carries out the entry of `key`; `from` is an item of the screen.
    Q_INVOKABLE void choose(QQuickItem* from, const QString& key);

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;
    QCoro::Task<> act(QPointer<QQuickItem> from, QString key);

    QList<ChatMenuEntry> m_entries;
};

} // namespace velkani
