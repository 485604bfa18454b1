#pragma once

// BubbleFacts: what one message row of the conversation shows, read from
// the application state on every notification (and every language change):
// the system notice's layout, the frame's kind, the footer's text and
// status, the reaction chip, which swipes, quick icons and taps the row
// offers. The bubble keeps no state of its own beyond the drag in progress.

#include "app/screens/conversation/bubble/message_follower.h"

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class Conversation;
class Message;

class BubbleFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT
    // What the list hands the row: the chat, the head message's local id and,
    // for an album row, its members' local ids.
    Q_PROPERTY(QStringList memberIds READ memberIds WRITE setMemberIds NOTIFY inputsChanged)

    // False while the chat holds no message of that id.
    Q_PROPERTY(bool known READ known NOTIFY changed)
    // A system notice is a pill with its text, nothing else.
    Q_PROPERTY(bool system READ system NOTIFY changed)
    Q_PROPERTY(QString systemText READ systemText NOTIFY changed)
    Q_PROPERTY(bool systemStart READ systemStart NOTIFY changed)
    Q_PROPERTY(bool systemKey READ systemKey NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    Q_PROPERTY(bool deleted READ deleted NOTIFY changed)
    Q_PROPERTY(bool viewOnceLocked READ viewOnceLocked NOTIFY changed)
    Q_PROPERTY(bool viewOnceOpened READ viewOnceOpened NOTIFY changed)
    // Stickers and expressions: drawn without a fill or border.
    Q_PROPERTY(bool bare READ bare NOTIFY changed)
    // A photo or video shown edge to edge, and one that is not (view-once).
    Q_PROPERTY(bool edgeToEdge READ edgeToEdge NOTIFY changed)
    Q_PROPERTY(bool framedMedia READ framedMedia NOTIFY changed)
    Q_PROPERTY(bool albumRow READ albumRow NOTIFY changed)
    // Edge-to-edge media with a line above it (forwarded, sender, filed
    // from, quote, own view-once).
    Q_PROPERTY(bool headerSpacer READ headerSpacer NOTIFY changed)
    // The reaction chip's label; the chip shows when it is not empty.
    Q_PROPERTY(QString reactionLabel READ reactionLabel NOTIFY changed)
    // The footer row: its text (shown as is), and for own messages the status.
    Q_PROPERTY(bool footerShown READ footerShown NOTIFY changed)
    Q_PROPERTY(bool footerInline READ footerInline NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)
    // "sending", "sent", "delivered" or "read"; an album's least advanced.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool expired READ expired NOTIFY changed)
    // The wire id a tap jumps to (the quoted message); empty when a tap
    // does not jump.
    Q_PROPERTY(QString jumpTarget READ jumpTarget NOTIFY changed)
    // A double tap has an action, so a single tap waits to tell them apart.
    Q_PROPERTY(bool doubleTapArmed READ doubleTapArmed NOTIFY changed)
    Q_PROPERTY(bool chevronShown READ chevronShown NOTIFY changed)
    // The swipes allowed and the right-to-left one's action:
    // "edit", "deleteForMe" or "none".
    Q_PROPERTY(bool swipeToReply READ swipeToReply NOTIFY changed)
    Q_PROPERTY(bool swipeToAction READ swipeToAction NOTIFY changed)
    Q_PROPERTY(QString swipeAction READ swipeAction NOTIFY changed)
    // "react", "reply", "forward" in that order, as the settings ask.
    Q_PROPERTY(QStringList quickIcons READ quickIcons NOTIFY changed)
public:
    explicit BubbleFacts(QObject* parent = nullptr);

    const QStringList& memberIds() const { return m_memberIds; }
    void setMemberIds(const QStringList& ids);

    bool known() const { return m_shown.known; }
    bool system() const { return m_shown.system; }
    const QString& systemText() const { return m_shown.systemText; }
    bool systemStart() const { return m_shown.systemStart; }
    bool systemKey() const { return m_shown.systemKey; }
    bool mine() const { return m_shown.mine; }
    bool deleted() const { return m_shown.deleted; }
    bool viewOnceLocked() const { return m_shown.viewOnceLocked; }
    bool viewOnceOpened() const { return m_shown.viewOnceOpened; }
    bool bare() const { return m_shown.bare; }
    bool edgeToEdge() const { return m_shown.edgeToEdge; }
    bool framedMedia() const { return m_shown.framedMedia; }
    bool albumRow() const { return m_shown.albumRow; }
    bool headerSpacer() const { return m_shown.headerSpacer; }
    const QString& reactionLabel() const { return m_shown.reactionLabel; }
    bool footerShown() const { return m_shown.footerShown; }
    bool footerInline() const { return m_shown.footerInline; }
    const QString& footerText() const { return m_shown.footerText; }
    bool statusShown() const { return m_shown.statusShown; }
    const QString& status() const { return m_shown.status; }
    bool expired() const { return m_shown.expired; }
    const QString& jumpTarget() const { return m_shown.jumpTarget; }
    bool doubleTapArmed() const { return m_shown.doubleTapArmed; }
    bool chevronShown() const { return m_shown.chevronShown; }
    bool swipeToReply() const { return m_shown.swipeToReply; }
    bool swipeToAction() const { return m_shown.swipeToAction; }
    const QString& swipeAction() const { return m_shown.swipeAction; }
    const QStringList& quickIcons() const { return m_shown.quickIcons; }

    // The right-to-left swipe passed its threshold: the edit dialog, or the
    // question before deleting for me.
    Q_INVOKABLE void runSwipeAction(QQuickItem* from);
    // A quick icon other than reply: the reaction sheet or the forward picker.
    Q_INVOKABLE void runQuickIcon(QQuickItem* from, const QString& name);

Q_SIGNALS:
    void changed();

private:
    struct Shown {
        bool known = false;
        bool system = false;
        QString systemText;
        bool systemStart = false;
        bool systemKey = false;
        bool mine = false;
        bool deleted = false;
        bool viewOnceLocked = false;
        bool viewOnceOpened = false;
        bool bare = false;
        bool edgeToEdge = false;
        bool framedMedia = false;
        bool albumRow = false;
        bool headerSpacer = false;
        QString reactionLabel;
        bool footerShown = false;
        bool footerInline = false;
        QString footerText;
        bool statusShown = false;
        QString status;
        bool expired = false;
        QString jumpTarget;
        bool doubleTapArmed = false;
        bool chevronShown = false;
        bool swipeToReply = false;
        bool swipeToAction = false;
        QString swipeAction;
        QStringList quickIcons;

        bool operator==(const Shown&) const = default;
    };

    void rebuild() override;
    Shown shownOf(AppState& state, const Conversation& conversation, const Message& message) const;

    QStringList m_memberIds;
    Shown m_shown;
};

} // namespace velkani
