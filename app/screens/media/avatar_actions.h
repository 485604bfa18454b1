#pragma once

// AvatarActions: what the profile photo viewer offers under a contact's
// photo: six quick emoji and the full picker, each sent at once as a reply
// to the photo, and "Reply to photo", which hands the opener the photo as
// the message to answer. Every action first asks the viewer to close.

#include "app/models/message.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// Called with the message standing for the photo (see profilePhotoQuote).
using PhotoReply = std::function<void(const Message& quote)>;

class AvatarActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened with the viewer")
    Q_PROPERTY(QStringList quickEmoji READ quickEmoji CONSTANT)
public:
    // `opener` is the item the viewer was opened from: the notice after a
    // send shows only while it is still there.
    AvatarActions(AppState& state, QString contactId, std::optional<QString> accountId, QQuickItem* opener,
        PhotoReply reply, QObject* parent = nullptr);

    static QStringList quickEmoji();

    Q_INVOKABLE void reply();
    // Sends `emoji` to the chat as a reply to the photo.
    Q_INVOKABLE void send(const QString& emoji);
    // The full emoji picker over the window of `from`; its pick is sent.
    Q_INVOKABLE void pickEmoji(QQuickItem* from);

Q_SIGNALS:
    void closeRequested();

private:
    QCoro::Task<> runPicker(QPointer<QQuickItem> from);

    QPointer<AppState> m_state;
    QString m_contactId;
    std::optional<QString> m_accountId;
    QPointer<QQuickItem> m_opener;
    PhotoReply m_reply;
};

} // namespace velkani
