#pragma once

// The reply-thread sheet of a public or a private Echo: one Resonance with
// every reply below it as an indented, collapsible tree, Amplify on each, a
// reply target and the Reverb composer. Rebuilt from the state on every
// notification; a root that is gone shows "Gone.". Read-only when the Echo
// is closed or gone, or when the user is no longer attuned to a private one.

#include "app/screens/echo/echo_thread_source.h"
#include "app/screens/echo/echo_thread_tree.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

// Opens the sheet over the window of `context`; finishes once it closes.
QCoro::Task<> openPublicThread(QQuickItem* context, QString echoId, QString rootId);
// The same for a private Echo, by its conversation id.
QCoro::Task<> openPrivateThread(QQuickItem* context, QString conversationId, QString rootId);

// The header's count: "1 Reverb", "<n> Reverbs".
QString reverbCountText(qsizetype total);
// The collapse toggle of a node with direct replies: "▾ 3", "▸ 3 more".
QString threadToggleText(qsizetype childCount, bool collapsed);
// The depth a row indents by: deeper rows indent like the deepest shown.
int threadIndentDepth(int depth);

class EchoThreadController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // One of the two: a public Echo's id, or a private Echo's conversation id.
    Q_PROPERTY(QString echoId READ echoId WRITE setEchoId NOTIFY changed)
    Q_PROPERTY(QString convoId READ convoId WRITE setConvoId NOTIFY changed)
    Q_PROPERTY(QString rootId READ rootId WRITE setRootId NOTIFY changed)
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    // The title, " · " and the count of every reply below the root.
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(bool gone READ gone NOTIFY changed)
    // The root row first, then the replies in reading order: {id, isRoot,
    // depth (0..6), tag, avatar, badge, mine, conductor, time, title, body,
    // removed, mediaLine, amplified, ampLabel, amplifiable, canReverb,
    // childCount, toggleLabel, pressable}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY changed)
    // Shown instead of the composer, English.
    Q_PROPERTY(QString readOnlyLine READ readOnlyLine NOTIFY changed)
    Q_PROPERTY(QString ownTag READ ownTag NOTIFY changed)
    // The reply target's tag; empty while the reply goes to the root.
    Q_PROPERTY(QString replyTag READ replyTag NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
public:
    explicit EchoThreadController(QObject* parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    const QString& echoId() const { return m_echoId; }
    void setEchoId(const QString& echoId);
    const QString& convoId() const { return m_convoId; }
    void setConvoId(const QString& convoId);
    const QString& rootId() const { return m_rootId; }
    void setRootId(const QString& rootId);
    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    const QString& header() const { return m_header; }
    bool gone() const { return m_gone; }
    const QVariantList& rows() const { return m_rows; }
    bool readOnly() const { return m_readOnly; }
    const QString& readOnlyLine() const { return m_readOnlyLine; }
    const QString& ownTag() const { return m_ownTag; }
    QString replyTag() const { return m_replyTag.value_or(QString()); }
    bool sending() const { return m_sending; }

    Q_INVOKABLE void toggle(const QString& id);
    Q_INVOKABLE void amplify(const QString& id);
    // Makes the node the reply target; the root clears it.
    Q_INVOKABLE void replyTo(const QString& id);
    Q_INVOKABLE void clearTarget();
    Q_INVOKABLE void moderate(const QString& id);
    Q_INVOKABLE void send(const QString& text);

Q_SIGNALS:
    void changed();
    // The Reverb went: the field is to be cleared.
    void posted();
    // The reply field is to take the keyboard focus.
    void focusReply();

private:
    void rebuild();
    AppState* state();
    QVariantMap rowOf(const ThreadNode& node, int depth, qsizetype childCount, bool isRoot) const;
    const ThreadNode* nodeOf(const QString& id) const;
    QCoro::Task<> post(QString text);

    QString m_echoId;
    QString m_convoId;
    std::unique_ptr<ThreadSource> m_source;
    QString m_rootId;
    QPointer<QQuickItem> m_page;
    bool m_completed = false;
    std::vector<ThreadNode> m_nodes;
    std::vector<QString> m_collapsed;
    std::optional<QString> m_replyId;
    std::optional<QString> m_replyTag;
    QString m_header;
    bool m_gone = true;
    QVariantList m_rows;
    bool m_readOnly = true;
    QString m_readOnlyLine;
    bool m_moderator = false;
    QString m_ownTag;
    bool m_sending = false;
};

} // namespace velkani
