#pragma once

// The review queue of a public Echo, with Approve and Reject on each waiting
// post, and the moderation sheet of one post with the actions the viewer's
// role allows on it. The sheets only choose; the state signs, sends and
// answers, and the queue follows the state.

#include "app/models/public_echo_records.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;
class PublicEchoFamily;

// One row of the moderation sheet; English texts.
struct PublicModRow {
    QString action;
    QString label;
    QString subtitle;
    QString icon;
    bool danger = false;

    bool operator==(const PublicModRow&) const = default;
};

// The rows the viewer gets on `post`, in order.
std::vector<PublicModRow> publicModRows(const PublicEchoFamily& echoes, const PublicEcho& echo, const EchoPost& post);

// Opens the moderation sheet of `post` over `context` and carries out the chosen action.
QCoro::Task<> showPublicModSheet(QQuickItem* context, QString echoId, EchoPost post);
// Loads the queue and opens it over `context`; a refusal shows as a notice and no sheet opens.
QCoro::Task<> showReviewQueueSheet(QQuickItem* context, QString echoId);

class ReviewQueueController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString echoId READ echoId WRITE setEchoId NOTIFY changed)
    // The sheet, for notices.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(int waiting READ waiting NOTIFY changed)
    // One map per waiting post in queue order: id, tag, avatar, badge,
    // kind ("Resonance" or "Reverb"), time, title, body, pictures, clipUrl,
    // posterUrl, hasLink.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
public:
    explicit ReviewQueueController(QObject* parent = nullptr);

    const QString& echoId() const { return m_echoId; }
    void setEchoId(const QString& echoId);
    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    const QString& header() const { return m_header; }
    const QString& explanation() const { return m_explanation; }
    int waiting() const { return int(m_cards.size()); }
    const QVariantList& cards() const { return m_cards; }

    Q_INVOKABLE void approve(const QString& postId) { review(postId, true); }
    Q_INVOKABLE void reject(const QString& postId) { review(postId, false); }

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    QCoro::Task<> review(QString postId, bool approve);

    QString m_echoId;
    QPointer<QQuickItem> m_page;
    QString m_header;
    QString m_explanation;
    QVariantList m_cards;
};

} // namespace velkani
