#pragma once

// The application state's message notifications: whether an arrived message
// becomes a system notification, one notification per conversation key with
// a running count and its last lines, the text, title, payload and avatar of
// each post, taking a withdrawn line back out, clearing a key or all of them,
// the answers to a notification's actions, the one-shot navigation requests
// a tap leaves for the home screen, and the wake landing. Nothing is kept
// across runs: ids restart at 4000 with a new state. Main thread only.

#include "app/desktop/notification_types.h"
#include "app/models/conversation.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

class MessageNotifications {
public:
    // The first conversation's notification id; each new key takes the next.
    static constexpr int kFirstId = 4000;
    // Lines kept per key, and the last of them handed to the notification.
    static constexpr size_t kMaxLines = 64;
    static constexpr size_t kShownLines = 7;
    // How long after a tap on the wake notification the next message decides
    // which conversation opens.
    static constexpr qint64 kWakeLandingMs = 12'000;
    // How long the home screen still honours a request to open a conversation.
    static constexpr qint64 kOpenRequestMs = 60'000;

    explicit MessageNotifications(AppState& state);

    // The contact's account id, else the group's contact id; none for a
    // conversation that is never notified.
    static std::optional<QString> keyOf(const Contact& contact);

    // One arrived message of `conversation`; posts without waiting.
    void maybeNotify(
        const Conversation& conversation, std::optional<QString> preview, bool edit, std::optional<QString> wireId);
    // Takes the line of `wireId` out, re-posting quietly or clearing.
    void retract(const Conversation& conversation, const QString& wireId);
    void clear(const QString& key);
    void clearAll();
    // A tap ("open") or an action of a message or Echo notification.
    void handleAction(const QString& action, const QString& payload, const std::optional<QString>& input);
    void openFromNotification(const QString& key, std::optional<QString> jumpWire);
    // The tap on the generic wake notification.
    void onWakeTap(WakeKind kind);
    void armWakeLanding();
    void noteWakeLanding(const Conversation& conversation);
    void readWakeTrail();

    // The key's picture for a notification; none when there is none to show.
    QCoro::Task<std::optional<QByteArray>> avatarFor(QString key) const;

    // The one-shot requests for the home screen.
    std::optional<QString> takeJumpMessage(const Conversation& conversation);
    std::optional<Conversation> takeOpenRequest();
    std::optional<QString> takeEchoRequest() { return std::exchange(m_echoRequest, std::nullopt); }
    bool takeCallsRequest() { return std::exchange(m_callsRequest, false); }
    // Set by the launch notification and the missed-call tap.
    void requestEcho(QString echoId) { m_echoRequest = std::move(echoId); }
    void requestCalls() { m_callsRequest = true; }
    // Whether a conversation waits to be opened by the home screen.
    bool hasOpenRequest() const { return m_openRequest.has_value(); }

    // What each key's notification stands for now.
    std::optional<int> idOf(const QString& key) const;
    int countOf(const QString& key) const;
    QStringList linesOf(const QString& key) const;
    // The last kShownLines of them, as a post hands them over.
    QStringList shownLinesOf(const QString& key) const;
    bool wakeArmed() const { return m_wakeArmedAt != 0; }

private:
    struct Line {
        std::optional<QString> wireId;
        QString text;
    };
    // What the asynchronous part of a post needs, copied out of the state.
    struct Post {
        QString key;
        int id = 0;
        int count = 0;
        QString text;
        QString title;
        QStringList lines;
        std::optional<QString> jumpWire;
        bool quiet = false;
        quint64 generation = 0;
    };

    void post(const Conversation& conversation, const QString& key, int id, int count, const QString& text,
        std::optional<QString> jumpWire, bool quiet);
    // Delivers the key's queued posts in order; ends when the queue is empty.
    QCoro::Task<> drain(QPointer<AppState> state, QString key);
    static QCoro::Task<> deliver(QPointer<AppState> state, Post post);
    quint64 generation(const QString& key) const;
    void raiseGeneration(const QString& key) { ++m_generations[key]; }
    static void sweep(const QString& key);
    // The conversation linked to the key's account, else the one of that id.
    Conversation* find(const QString& key);
    void disarmWakeLanding();
    void refuseLocked(const QString& action, const QString& key);

    AppState& m_state;
    std::map<QString, int> m_ids;
    std::map<QString, int> m_counts;
    std::map<QString, std::vector<Line>> m_lines;
    std::map<QString, quint64> m_generations;
    // Posts waiting for the key's previous post to reach the notification
    // layer, which can replace a notification only once it knows its id.
    std::map<QString, std::deque<Post>> m_queued;
    qint64 m_wakeArmedAt = 0;
    std::optional<QString> m_wakeLanding;
    // The conversation a tap or the wake landing asked for, and when.
    std::optional<std::pair<QString, qint64>> m_openRequest;
    std::optional<QString> m_jumpWire;
    std::optional<QString> m_echoRequest;
    bool m_callsRequest = false;
};

} // namespace velkani
