#pragma once

// CardBodyFacts: the card a bubble shows for a document, a location, a poll
// or a contact card, read from the state on every notification, and the
// card's actions (open or fetch the file, open the place, stop a live
// share, vote, open the contact's chat or connect).

#include "app/screens/conversation/bubble/message_follower.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class CardBodyFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT

    // "document", "location", "poll", "contact", or empty for other kinds.
    Q_PROPERTY(QString card READ card NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    // The card's icon name and its two lines (English).
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    // Document: the sheet opens on a tap (the file is here); the sender
    // allowed saving it.
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY changed)
    Q_PROPERTY(bool savable READ savable NOTIFY changed)
    // Location: a tap opens the place; my own live share may be stopped.
    Q_PROPERTY(bool placeKnown READ placeKnown NOTIFY changed)
    Q_PROPERTY(bool canStop READ canStop NOTIFY changed)
    // Poll: the question under the name (empty without a name), the rows as
    // {text, count, chosen}, the total line, anonymous.
    Q_PROPERTY(QString question READ question NOTIFY changed)
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(QString totalLine READ totalLine NOTIFY changed)
    Q_PROPERTY(bool anonymous READ anonymous NOTIFY changed)
    // Contact: "Open chat", "Connect" or empty; "This is you" for my own.
    Q_PROPERTY(QString contactButton READ contactButton NOTIFY changed)
    Q_PROPERTY(bool isMe READ isMe NOTIFY changed)
public:
    explicit CardBodyFacts(QObject* parent = nullptr);

    const QString& card() const { return m_shown.card; }
    bool mine() const { return m_shown.mine; }
    const QString& icon() const { return m_shown.icon; }
    const QString& title() const { return m_shown.title; }
    const QString& line() const { return m_shown.line; }
    bool hasFile() const { return m_shown.hasFile; }
    bool savable() const { return m_shown.savable; }
    bool placeKnown() const { return m_shown.placeKnown; }
    bool canStop() const { return m_shown.canStop; }
    const QString& question() const { return m_shown.question; }
    const QVariantList& options() const { return m_shown.options; }
    const QString& totalLine() const { return m_shown.totalLine; }
    bool anonymous() const { return m_shown.anonymous; }
    const QString& contactButton() const { return m_shown.contactButton; }
    bool isMe() const { return m_shown.isMe; }

    // Document without its file: starts the fetch when it is gone or held.
    Q_INVOKABLE void fetchDocument();
    // The document sheet's entries: opens a plain copy in the default
    // program (`choose`: one the user picks), or saves a copy into Downloads.
    Q_INVOKABLE void openDocument(QQuickItem* context, bool choose);
    Q_INVOKABLE void downloadDocument(QQuickItem* context);
    Q_INVOKABLE void openPlace() const;
    Q_INVOKABLE void stopSharing();
    Q_INVOKABLE void vote(int option);
    Q_INVOKABLE void contactAction(QQuickItem* context);

Q_SIGNALS:
    void changed();

private:
    struct Shown {
        QString card;
        bool mine = false;
        QString icon;
        QString title;
        QString line;
        bool hasFile = false;
        bool savable = true;
        bool placeKnown = false;
        double lat = 0;
        double lon = 0;
        bool canStop = false;
        QString question;
        QVariantList options;
        QString totalLine;
        bool anonymous = false;
        QString contactButton;
        bool isMe = false;
        QString contactAccount;
        QString contactName;
        QString contactChat;

        bool operator==(const Shown&) const = default;
    };

    void rebuild() override;
    QCoro::Task<> loadMyVote(QString text);
    QCoro::Task<> runOpen(QPointer<QQuickItem> context, bool choose);
    QCoro::Task<> runConnect(QPointer<QQuickItem> context, QString name, QString accountId);

    Shown m_shown;
    // The anonymous poll's vote as the state answered it, for the body it
    // was asked for.
    QString m_voteAskedFor;
    int m_anonymousVote = -1;
};

} // namespace velkani
