#pragma once

// Editing and deleting one message: the edit dialog, the delete options that
// apply, the question before a delete (with "Don’t ask me again" where the
// user did not ask for it by a swipe), the deletes themselves and the undo
// offered after a delete for me.

#include "app/models/message.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class Conversation;

// The chat and the message as they are loaded now; both null (the state
// kept) when either is gone.
struct LoadedMessage {
    QPointer<AppState> state;
    const Conversation* conversation = nullptr;
    const Message* message = nullptr;
};
LoadedMessage findLoaded(const QString& contactId, const QString& messageId);

// The menu row of an option is the catalogue's "delete_" item of its key.
struct DelOpt {
    QString key; // "me", "peer" or "both"
    bool danger = false;

    bool operator==(const DelOpt&) const = default;
};

QList<DelOpt> deleteOptionsFor(const Conversation& conversation, const Message& message);

// True when the delete may go ahead. Asks only when `force` is set or the
// ask-before-deleting setting is on; without `force` the dialog offers to
// stop asking.
QCoro::Task<bool> confirmDelete(QPointer<QQuickItem> context, QPointer<AppState> state, QString title, QString body,
    bool force, std::optional<QString> note = std::nullopt);

// Runs the delete of `key` for the message after the question; true when a
// delete was carried out. `single` limits it to this item of an album.
QCoro::Task<bool> runDeleteFor(
    QPointer<QQuickItem> context, QString contactId, QString messageId, QString key, bool force, bool single = false);
// The same for a message given by value (the caller's copy), which need
// not be among the loaded messages: its chat must be loaded.
QCoro::Task<bool> runDeleteFor(
    QPointer<QQuickItem> context, QString contactId, Message message, QString key, bool force, bool single = false);

// The edit dialog, starting from `draft` (the message's text when none).
QCoro::Task<> editDialog(
    QPointer<QQuickItem> context, QString contactId, QString messageId, std::optional<QString> draft = std::nullopt);

// What the question's extra part shows while it is open, and what the user
// ticked there. One question is open at a time.
class DeleteAsk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool offerStop READ offerStop NOTIFY changed)
    Q_PROPERTY(bool stopAsking READ stopAsking WRITE setStopAsking NOTIFY changed)
public:
    static DeleteAsk* instance();
    static DeleteAsk* create(QQmlEngine*, QJSEngine*);

    const QString& note() const { return m_note; }
    bool offerStop() const { return m_offerStop; }
    bool stopAsking() const { return m_stopAsking; }
    void setStopAsking(bool on);
    void reset(QString note, bool offerStop);

    // The notice's "Undo".
    Q_INVOKABLE void undo();

Q_SIGNALS:
    void changed();

private:
    DeleteAsk() = default;

    QString m_note;
    bool m_offerStop = false;
    bool m_stopAsking = false;
};

} // namespace velkani
