#pragma once

// GroupCallBarController: a group chat's way into its group call. The bar above the
// list shows the call the group has (voice or video, how many are in it)
// with "Join", "Return" while the user is in that call, or a spinner while
// a join is under way; the header's call buttons start a call. Every start
// and join that succeeds opens the group call screen; each refusal or
// failure says why. On every rebuild of a group chat, after the frame, a
// pending request to show the group's call screen is taken once (it joins
// or returns), and while no group call is active the engine's end notice
// is shown once.

#include "app/screens/conversation/conversation_follower.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class GroupCallBarController : public ConversationFollower {
    Q_OBJECT
    QML_ELEMENT
    // The page the screen's notices and the call screen go over.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    // The group has a call.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool video READ video NOTIFY changed)
    // "Video call · 3 in the call" (English).
    Q_PROPERTY(QString line READ line NOTIFY changed)
    // "Join" or "Return"; the button is disabled with its spinner while
    // `busy`.
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit GroupCallBarController(QObject* parent = nullptr);

    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    bool shown() const { return m_shown; }
    bool video() const { return m_video; }
    const QString& line() const { return m_line; }
    QString buttonLabel() const;
    bool busy() const;
    bool joining() const { return m_joining; }

    Q_INVOKABLE void join();
    Q_INVOKABLE void start(bool video);
    QCoro::Task<> joinGroupCall();
    QCoro::Task<> startGroupCall(bool video);

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;
    void afterFrameChecks();
    bool inThisCall() const;
    bool engineJoining() const;
    // The group's id and name; empty without a live group.
    QString groupId() const;
    QString groupName() const;
    // Still on screen with the chat the operation began in.
    bool alive(const QString& contactId) const;
    void notice(const QString& text, bool error = false);
    void openCallScreen(const QString& name);

    QPointer<QQuickItem> m_page;
    bool m_shown = false;
    bool m_video = false;
    QString m_line;
    bool m_inCall = false;
    bool m_engineJoining = false;
    bool m_joining = false;
    bool m_checksQueued = false;
};

} // namespace velkani
