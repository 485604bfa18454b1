#pragma once

// ConversationController: the view state of one open chat (the screen's
// state object). It reads the conversation from the application state on
// every notification, runs the open steps after the first frame, refreshes
// the peer's presence, marks the chat read while the app is resumed, holds
// the armed reply and the flash highlight, and hands the list, the bubbles
// and the composer what they ask of the screen. Its timers run on the
// injectable clock and stop when the screen closes.

#include "app/models/message.h"
#include "app/models/reply_ref.h"
#include "app/screens/conversation/list/display_row_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velkani {

class AppState;
class ChatHits;
class Conversation;
class ScheduledCall;

class ConversationController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The screen's parameters, set once by the page.
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY contactIdChanged)
    Q_PROPERTY(QString replyTo READ replyTo WRITE setReplyTo NOTIFY paramsChanged)
    Q_PROPERTY(QString jumpTo READ jumpTo WRITE setJumpTo NOTIFY paramsChanged)

    // The list's rows, newest at index 0.
    Q_PROPERTY(DisplayRowModel* rows READ rows CONSTANT)
    // The found messages and the bar above the list.
    Q_PROPERTY(velkani::ChatHits* hits READ hits CONSTANT)
    Q_MOC_INCLUDE("app/screens/conversation/list/chat_hits.h")
    // False while the state holds no conversation of that id.
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY changed)
    Q_PROPERTY(bool isFocus READ isFocus NOTIFY changed)
    Q_PROPERTY(bool isSelf READ isSelf NOTIFY changed)
    // The peer's account id; empty for groups, Focus and the note-to-self chat.
    Q_PROPERTY(QString peerAccountId READ peerAccountId NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    // The blocked bar replaces the whole composer area.
    Q_PROPERTY(bool peerBlocked READ peerBlocked NOTIFY changed)
    // The composer shows; otherwise `readOnlyNote` (English) stands there.
    Q_PROPERTY(bool composerShown READ composerShown NOTIFY changed)
    Q_PROPERTY(QString readOnlyNote READ readOnlyNote NOTIFY changed)
    // The local id of the message the composer quotes; empty when none.
    Q_PROPERTY(QString replyToId READ replyToId NOTIFY replyChanged)
    // The message flash-highlighted after a jump; empty at rest.
    Q_PROPERTY(QString highlightId READ highlightId NOTIFY highlightChanged)
    // Selection mode: some rows are picked.
    Q_PROPERTY(bool selecting READ selecting NOTIFY selectionChanged)
    // The picked rows' head message ids, in no particular order.
    Q_PROPERTY(QStringList pickedIds READ pickedIds NOTIFY selectionChanged)
    // The peer protects the chat against screenshots, which this device
    // cannot prevent: the screen says so.
    Q_PROPERTY(bool peerProtects READ peerProtects NOTIFY changed)
    // How many sends of this chat wait for their time.
    Q_PROPERTY(int scheduledCount READ scheduledCount NOTIFY changed)
    // The user's own avatar beside the composer.
    Q_PROPERTY(QString selfInitials READ selfInitials NOTIFY changed)
    Q_PROPERTY(QString selfAvatarPath READ selfAvatarPath NOTIFY changed)
public:
    // The presence refresh while the chat is open.
    static constexpr int kPresenceEveryMs = 45'000;

    explicit ConversationController(QObject* parent = nullptr);
    ~ConversationController() override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& replyTo() const { return m_replyTo; }
    void setReplyTo(const QString& messageId);
    const QString& jumpTo() const { return m_jumpTo; }
    void setJumpTo(const QString& messageId);

    DisplayRowModel* rows() const { return m_rows; }
    ChatHits* hits() const { return m_hits; }
    bool known() const;
    bool isGroup() const;
    bool isFocus() const;
    bool isSelf() const;
    QString peerAccountId() const;
    QString displayName() const;
    bool peerBlocked() const;
    bool composerShown() const;
    QString readOnlyNote() const;
    bool peerProtects() const;
    int scheduledCount() const;
    QString selfInitials() const;
    QString selfAvatarPath() const;
    // The first two characters (one of a shorter text) of the handle, else
    // of the account id, upper-cased; "U" without either.
    static QString selfInitialsOf(const std::optional<QString>& handle, const std::optional<QString>& accountId);

    void classBegin() override { }
    // Registered with the page: the open steps run after the first frame.
    void componentComplete() override;
    const QString& replyToId() const { return m_replyToId; }
    const QString& highlightId() const { return m_highlightId; }
    bool selecting() const { return !m_picked.isEmpty(); }
    QStringList pickedIds() const { return QStringList(m_picked.begin(), m_picked.end()); }

    // The state and the loaded conversation; null while there is none.
    AppState* state() const;
    const Conversation* conversation() const;

    // The reply target: armed by a bubble's reply or the open step, taken
    // by the next send (which clears it).
    Q_INVOKABLE void armReply(const QString& messageId);
    Q_INVOKABLE void clearReply();
    std::optional<ReplyRef> takeReply();
    // The message the armed reply quotes: the loaded one, or what stands for
    // a profile photo when a profile-photo marker is armed; none otherwise.
    std::optional<Message> armedReply() const;
    // The flash highlight the list's jumps set and clear.
    void setHighlightId(const QString& messageId);

    // A quote tap or the open step's jump: the list's scroller answers.
    Q_INVOKABLE void jumpToMessage(const QString& reference);
    Q_INVOKABLE void jumpToMessageId(const QString& messageId);
    Q_INVOKABLE void scrollToBottom();

    // The list's window over the loaded messages (row_window.h); each
    // answers whether the rows moved.
    bool showOlderRows();
    bool showNewerRows();
    bool showRowsAround(const QString& id);
    // Back at the newest end: the window holds the newest pages again and
    // the state lets go of the older messages it no longer shows.
    bool settleAtNewest();

    // Selection: picks or unpicks a row by its head message id.
    Q_INVOKABLE void toggleRow(const QString& messageId);
    Q_INVOKABLE void clearPicks();
    Q_INVOKABLE bool isPicked(const QString& messageId) const { return m_picked.contains(messageId); }

    // Hooks the message actions fill: the long press or chevron, the double tap.
    Q_INVOKABLE void openMessageMenu(QObject* from, const QString& messageId);
    Q_INVOKABLE void doubleTapMessage(const QString& messageId);

    // The partner's photo full size over the window of `from`; its "Reply
    // to photo" arms the reply to the photo.
    Q_INVOKABLE void openPartnerAvatar(QQuickItem* from);

    // A notice of this screen, shown only while it is open.
    Q_INVOKABLE void snack(const QString& text);

Q_SIGNALS:
    void contactIdChanged();
    void paramsChanged();
    // After every state notification the screen redraws from.
    void changed();
    void replyChanged();
    void highlightChanged();
    void selectionChanged();
    // The composer takes the focus after a reply was armed.
    void composerFocusRequested();
    // The list's scroller acts on these.
    void jumpRequested(const QString& reference);
    void jumpToIdRequested(const QString& messageId);
    void scrollToBottomRequested();

private:
    void rebuild();
    // What every state notification does beyond the rows, in order.
    void onAppChanged(AppState& state);
    void openSteps();
    void startPresence();
    void refreshPresence();
    // Marks the chat seen and read while the app is resumed.
    void markRead();
    bool hasSomethingToMark(const Conversation& conversation) const;
    void afterFrame(void (ConversationController::*step)());
    Conversation* liveConversation() const;
    void closeSteps();

    QString m_contactId;
    QString m_replyTo;
    QString m_jumpTo;
    DisplayRowModel* m_rows;
    ChatHits* m_hits;
    QString m_replyToId;
    QString m_highlightId;
    QSet<QString> m_picked;
    bool m_open = false;
    // While this screen marks the chat read, the notification it causes
    // schedules no further marking.
    bool m_marking = false;
    bool m_markQueued = false;
    std::unique_ptr<ScheduledCall> m_presenceCall;
    // The peer of the presence refresh, kept for the offline announcement.
    std::optional<QString> m_presencePeer;
};

} // namespace velkani
