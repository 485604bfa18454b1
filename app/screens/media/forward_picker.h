#pragma once

// Forwarding messages to chats: the picker sheet opened over the calling
// screen, whose controller shows the candidate chats by tab and search, and
// the run after sending, which forwards every message to each picked chat
// in turn and names the result in a success notice.

#include "app/models/conversation.h"
#include "app/screens/media/target_pick.h"

#include <QAbstractListModel>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class AppState;

// One message to forward, by its chat and local id; `message`, a copy the
// caller holds, goes when the message is not among the loaded ones (an item
// known only from the stored media index).
struct ForwardItem {
    QString contactId;
    QString messageId;
    std::optional<Message> message = std::nullopt;
};

// Opens the picker sheet for the messages (in that order, from any chats)
// and returns at once; sending forwards them, then `extraText` when it is
// not blank. Nothing opens with no message and a blank text.
void showForwardPickerMulti(QQuickItem* context, const QList<ForwardItem>& items, const QString& extraText = {});
// The same for messages of one chat.
void showForwardPickerMulti(QQuickItem* context, const QString& contactId, const QStringList& messageIds);
// "Forwarded to Ada", "2 forwarded to 2 chats", "Sent to Ada".
QString forwardDoneText(const AppState& state, const QList<Conversation>& picked, int messageCount);

class ForwardPickerController : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The English heading, as given; the shown one adds the tab's name.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    // The English words before the picked chat in the send label.
    Q_PROPERTY(QString verb READ verb WRITE setVerb NOTIFY changed)
    // 0 :Handles, 1 ::Groups, 2 Circles.
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    // The search field's English hint.
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    // Translated texts.
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)
    Q_PROPERTY(QString pickedText READ pickedText NOTIFY changed)
    Q_PROPERTY(bool hasCandidates READ hasCandidates NOTIFY changed)
    Q_PROPERTY(bool allShownPicked READ allShownPicked NOTIFY changed)
    // Select all has chats to take (in Circles, the shown circles' members).
    Q_PROPERTY(bool anyShown READ anyShown NOTIFY changed)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY changed)
    // The picked chats' contact ids, in list order.
    Q_PROPERTY(QStringList picked READ picked NOTIFY changed)
public:
    enum Role {
        RowIdRole = Qt::UserRole + 1,
        DisplayRole,
        InitialsRole,
        GroupRole,
        CircleRole,
        PickedRole,
        // A circle's "3 :Handles"; empty for a chat.
        SubtitleRole,
        // False for a circle without members among the targets.
        EnabledRole,
    };

    explicit ForwardPickerController(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& verb() const { return m_verb; }
    void setVerb(const QString& verb);
    int tab() const { return int(m_pick.tab()); }
    void setTab(int tab);
    const QString& search() const { return m_pick.search(); }
    void setSearch(const QString& text);

    QString heading() const { return m_pick.title(m_title); }
    QString searchHint() const { return m_pick.searchHint(); }
    QString sendLabel() const { return m_pick.sendLabel(m_verb); }
    QString pickedText() const;
    bool hasCandidates() const { return m_pick.hasCandidates(); }
    bool allShownPicked() const { return m_pick.allShownPicked(); }
    bool anyShown() const { return !m_pick.shownChats().isEmpty(); }
    int pickedCount() const { return m_pick.pickedCount(); }
    QStringList picked() const { return m_pick.picked(); }

    // "Handles 3"
    Q_INVOKABLE QString tabLabel(int tab) const;
    // A chat row ticks the chat; a circle row its members.
    Q_INVOKABLE void toggle(const QString& rowId);
    Q_INVOKABLE void toggleAllShown();

Q_SIGNALS:
    void changed();

private:
    struct Row {
        QString id;
        QString display;
        QString initials;
        bool group = false;
        bool circle = false;
        QString subtitle;
        bool enabled = true;
    };

    void rebuild();
    // The rows of the tab and search, after the candidates, tab or search
    // changed.
    void showRows();
    // Picks changed: the ticks and the texts follow.
    void picksChanged();

    TargetPick m_pick;
    QList<Row> m_rows;
    QString m_title = QStringLiteral("Forward to");
    QString m_verb = QStringLiteral("Forward to");
};

} // namespace velkani
