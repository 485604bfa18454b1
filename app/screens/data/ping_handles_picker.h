#pragma once

// The chats picker of the Pings section: every chat that still exists and
// holds at least one Ping (done or not), by display name, each with its
// number of Pings and a tick; the ticked chat ids start as the tab's picked
// set and stay in the order they were ticked. Ticked ids of chats that are
// gone stay ticked and count in the button's number.

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;

class PingHandlesPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The ticked chat ids; set once by the opener.
    Q_PROPERTY(QStringList picked READ picked WRITE setPicked NOTIFY changed)
    // [{id, name, initials, avatar, group, focus, count, on}].
    Q_PROPERTY(QVariantList chats READ chats NOTIFY changed)
    // "Show every :Handle", "Show 1 :Handle", "Show 3 :Handles", translated.
    Q_PROPERTY(QString doneLabel READ doneLabel NOTIFY changed)
public:
    explicit PingHandlesPicker(QObject* parent = nullptr);

    const QStringList& picked() const { return m_picked; }
    void setPicked(const QStringList& picked);
    QVariantList chats() const;
    QString doneLabel() const;

    Q_INVOKABLE void toggle(const QString& chatId);

Q_SIGNALS:
    void changed();

private:
    struct Chat {
        QString id;
        QString name;
        QString initials;
        QString avatar;
        int count = 0;
    };
    void readChats(AppState& state);

    QList<Chat> m_chats;
    QStringList m_picked;
};

} // namespace velkani
