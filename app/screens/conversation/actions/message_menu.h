#pragma once

// The message actions menu: the catalogue of its items (one switch each in
// Settings), the message kinds that decide what may be copied, forwarded or
// shared, and the rows the menu shows for one message. The sheet closes with
// the chosen row's key, or "react:" followed by an emoji ("react:::more::"
// for the full picker), and the action runs once it is closed.

#include "app/screens/conversation/actions/selection_actions.h"
#include "app/screens/conversation/bubble/message_follower.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class Conversation;
class Message;

struct MessageMenuItem {
    QString key;
    QString label; // English
    QString icon;
};

// The catalogue in the order the menu and Settings list it.
const QList<MessageMenuItem>& messageMenuCatalogue();

// The six quick reactions of the menu's row and the quick reaction sheet.
const QStringList& quickReactions();
// What the quick reaction sheet closes with when its "+" is pressed.
inline constexpr char16_t kMoreReactions[] = u"::more::";

// Not deleted, not view-once, and a text, photo, video, file, sticker or
// voice note (copyKindOf and shareMediaOf are the selection bar's).
bool forwardKindOf(const Message& message);

struct MessageMenuRow {
    QString key; // the catalogue's, or "resend"; "copy" copies the media when `media`
    QString label; // English
    QString icon;
    bool danger = false;
    bool filled = false;
    bool media = false;

    bool operator==(const MessageMenuRow&) const = default;
};

struct MessageMenuContent {
    // Every catalogue item is switched off: the note shows.
    bool allOff = false;
    bool reactions = false;
    QList<MessageMenuRow> rows;
};

// The menu for `message`, or nothing at all for a deleted one (`rows`
// empty, no reactions, no note).
MessageMenuContent messageMenuFor(AppState& state, const Conversation& conversation, const Message& message);

// What the menu's sheet draws for one message.
class MessageMenuFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT
    // Maps of key, label, icon, danger and filled, in order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool allOff READ allOff NOTIFY changed)
    Q_PROPERTY(bool reactions READ reactions NOTIFY changed)
    Q_PROPERTY(QStringList quickReactions READ quickReactions CONSTANT)
public:
    explicit MessageMenuFacts(QObject* parent = nullptr);

    const QVariantList& rows() const { return m_rows; }
    bool allOff() const { return m_allOff; }
    bool reactions() const { return m_reactions; }
    QStringList quickReactions() const;

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;

    QVariantList m_rows;
    bool m_allOff = false;
    bool m_reactions = false;
};

// Opens the menu of the loaded message; nothing for a deleted or unknown one.
QCoro::Task<> showMessageActions(QPointer<QQuickItem> from, QString contactId, QString messageId);
// What a double tap on the message's bubble does by the double-tap setting:
// forward it (the default), copy it, share it, or nothing when "off"; a
// sender's refusal shows as a notice over `from`.
QCoro::Task<> runDoubleTap(QPointer<QQuickItem> from, QString contactId, QString messageId);
// The quick reaction sheet for the message and the reaction chosen there.
QCoro::Task<> pickReaction(QPointer<QQuickItem> from, QString contactId, QString messageId);

} // namespace velkani
