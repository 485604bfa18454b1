#pragma once

// BubbleBodyFacts: what the content column inside one bubble shows, top to
// bottom: the header rows (forwarded, group sender, Focus source, reply
// quote, view-once label), which body stands for the message, the caption,
// link card and labels below it, and where the footer goes. Read from the
// state on every notification; the column keeps no state of its own.

#include "app/screens/conversation/bubble/message_follower.h"

#include <QByteArray>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class Conversation;
class Message;

class BubbleBodyFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    // The media fills the bubble; header rows then get side insets.
    Q_PROPERTY(bool edgeToEdge READ edgeToEdge NOTIFY changed)
    // "Forwarded" or "Forwarded many times" (English); empty when not forwarded.
    Q_PROPERTY(QString forwardedText READ forwardedText NOTIFY changed)
    Q_PROPERTY(bool forwardedMany READ forwardedMany NOTIFY changed)
    Q_PROPERTY(bool senderShown READ senderShown NOTIFY changed)
    Q_PROPERTY(QString senderLabel READ senderLabel NOTIFY changed)
    Q_PROPERTY(QString senderAccountId READ senderAccountId NOTIFY changed)
    Q_PROPERTY(bool focusShown READ focusShown NOTIFY changed)
    Q_PROPERTY(QString focusLabel READ focusLabel NOTIFY changed)
    Q_PROPERTY(QString focusAccountId READ focusAccountId NOTIFY changed)
    Q_PROPERTY(bool focusIsMe READ focusIsMe NOTIFY changed)
    Q_PROPERTY(bool quoteShown READ quoteShown NOTIFY changed)
    Q_PROPERTY(QString quoteText READ quoteText NOTIFY changed)
    // What a tap on the quote jumps to.
    Q_PROPERTY(QString quoteReference READ quoteReference NOTIFY changed)
    Q_PROPERTY(bool viewOnceLabelShown READ viewOnceLabelShown NOTIFY changed)
    // "deleted", "flagged" (a received text the abuse check covers),
    // "viewOnceLocked", "viewOnceOpened", "text", "expression" (a face
    // reaction), or for the kinds whose own
    // bodies come later "preview" (their one-line preview).
    Q_PROPERTY(QString body READ body NOTIFY changed)
    // The flagged cover offers "Don't warn in this chat".
    Q_PROPERTY(bool muteOffered READ muteOffered NOTIFY changed)
    // The message text for "text", the preview line for "preview".
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
    Q_PROPERTY(bool captionShown READ captionShown NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(bool linkCardShown READ linkCardShown NOTIFY changed)
    Q_PROPERTY(QString linkTitle READ linkTitle NOTIFY changed)
    Q_PROPERTY(QString linkHost READ linkHost NOTIFY changed)
    Q_PROPERTY(QString linkDescription READ linkDescription NOTIFY changed)
    // The card's thumbnail as the message carries it; empty without one.
    Q_PROPERTY(QByteArray linkImage READ linkImage NOTIFY changed)
    Q_PROPERTY(QStringList labels READ labels NOTIFY changed)
    // "inline" (at the end of the text or caption), "row" (its own row
    // below) or "none".
    Q_PROPERTY(QString footerPlacement READ footerPlacement NOTIFY changed)
public:
    explicit BubbleBodyFacts(QObject* parent = nullptr);

    bool known() const { return m_shown.known; }
    bool mine() const { return m_shown.mine; }
    bool edgeToEdge() const { return m_shown.edgeToEdge; }
    const QString& forwardedText() const { return m_shown.forwardedText; }
    bool forwardedMany() const { return m_shown.forwardedMany; }
    bool senderShown() const { return m_shown.senderShown; }
    const QString& senderLabel() const { return m_shown.senderLabel; }
    const QString& senderAccountId() const { return m_shown.senderAccountId; }
    bool focusShown() const { return m_shown.focusShown; }
    const QString& focusLabel() const { return m_shown.focusLabel; }
    const QString& focusAccountId() const { return m_shown.focusAccountId; }
    bool focusIsMe() const { return m_shown.focusIsMe; }
    bool quoteShown() const { return m_shown.quoteShown; }
    const QString& quoteText() const { return m_shown.quoteText; }
    const QString& quoteReference() const { return m_shown.quoteReference; }
    bool viewOnceLabelShown() const { return m_shown.viewOnceLabelShown; }
    const QString& body() const { return m_shown.body; }
    bool muteOffered() const { return m_shown.muteOffered; }
    const QString& bodyText() const { return m_shown.bodyText; }
    bool captionShown() const { return m_shown.captionShown; }
    const QString& caption() const { return m_shown.caption; }
    bool linkCardShown() const { return m_shown.linkCardShown; }
    const QString& linkTitle() const { return m_shown.linkTitle; }
    const QString& linkHost() const { return m_shown.linkHost; }
    const QString& linkDescription() const { return m_shown.linkDescription; }
    const QByteArray& linkImage() const { return m_shown.linkImage; }
    const QStringList& labels() const { return m_shown.labels; }
    const QString& footerPlacement() const { return m_shown.footerPlacement; }

    // The covered text shows until the app restarts.
    Q_INVOKABLE void revealFlagged() const;
    // No more covers in this person's chat.
    Q_INVOKABLE void muteWarnings() const;
    // Opens the link card's page in the system's browser; a failure shows
    // its notice over `from`.
    Q_INVOKABLE void openLink(QQuickItem* from) const;

Q_SIGNALS:
    void changed();

private:
    struct Shown {
        bool known = false;
        bool mine = false;
        bool edgeToEdge = false;
        QString forwardedText;
        bool forwardedMany = false;
        bool senderShown = false;
        QString senderLabel;
        QString senderAccountId;
        bool focusShown = false;
        QString focusLabel;
        QString focusAccountId;
        bool focusIsMe = false;
        bool quoteShown = false;
        QString quoteText;
        QString quoteReference;
        bool viewOnceLabelShown = false;
        QString body;
        bool muteOffered = false;
        QString bodyText;
        bool captionShown = false;
        QString caption;
        bool linkCardShown = false;
        QString linkTitle;
        QString linkHost;
        QString linkDescription;
        QByteArray linkImage;
        QString linkUrl;
        QStringList labels;
        QString footerPlacement;

        bool operator==(const Shown&) const = default;
    };

    void rebuild() override;
    static Shown shownFor(const AppState& state, const Conversation& conversation, const Message& message);

    Shown m_shown;
};

} // namespace velkani
