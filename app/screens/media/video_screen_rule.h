#pragma once

// When the full-screen player of one video closes by itself: at the
// message's expiry, and for a view-once video once the account's reveal
// time is over, but never before the video has played to its end once.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/util/clock.h"

#include <memory>

namespace velkani {

class VideoScreenRule : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputChanged)
    // The inline player reports its first end (only for a view-once video).
    Q_PROPERTY(bool watchesEnd READ watchesEnd NOTIFY inputChanged)

public:
    explicit VideoScreenRule(QObject* parent = nullptr);
    ~VideoScreenRule() override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    bool watchesEnd() const { return m_viewOnce; }

    // Arms the timers once, for the message as it is now.
    Q_INVOKABLE void start();
    Q_INVOKABLE void playedOnce();

Q_SIGNALS:
    void inputChanged();
    void closeRequested();

private:
    void close();

    QString m_contactId;
    QString m_messageId;
    bool m_viewOnce = false;
    bool m_started = false;
    bool m_playedOnce = false;
    bool m_timeUp = false;
    std::unique_ptr<ScheduledCall> m_expiry;
    std::unique_ptr<ScheduledCall> m_reveal;
};

} // namespace velkani
