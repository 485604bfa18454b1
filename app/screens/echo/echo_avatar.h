#pragma once

// The round picture of an Echo (a private Echo's group picture or icon, a
// public Echo's picture from the Echo service or its globe), the preparation
// of a public Echo's picture for upload, and the sharing of a private Echo's
// key.

#include <QByteArray>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// The largest picture the Echo service takes.
inline constexpr qsizetype kEchoAvatarJpegCap = 150000;

// The image (any format the decoder reads) as a JPEG of at most the cap, at
// the best quality of 85, 75, 65, 55, 45 that fits; none when it cannot be
// decoded or even quality 45 is too large.
std::optional<QByteArray> avatarPngToJpeg(const QByteArray& bytes);

// Offers the private Echo's key through the share panel; without a panel the
// text goes to the clipboard with "Acoustic Key copied". An Echo without a
// key shows "This Echo has no shareable key." and shares nothing.
QCoro::Task<> shareEchoKey(QQuickItem* context, QString conversationId);

// What the Echo's picture shows, from the state: for QML's EchoAvatar. The
// conversation wins over the public Echo; neither gives the waves icon.
class EchoAvatarFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY changed)
    Q_PROPERTY(QString echoId READ echoId WRITE setEchoId NOTIFY changed)
    // "group": the group picture; "picture": the network picture; "icon".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    Q_PROPERTY(QString pictureUrl READ pictureUrl NOTIFY changed)
    // A ligature name of the icon font: "waves", "equalizer" or "public".
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
public:
    explicit EchoAvatarFacts(QObject* parent = nullptr);

    const QString& conversationId() const { return m_conversationId; }
    void setConversationId(const QString& id);
    const QString& echoId() const { return m_echoId; }
    void setEchoId(const QString& id);
    const QString& kind() const { return m_kind; }
    const QString& avatarPath() const { return m_avatarPath; }
    const QString& initial() const { return m_initial; }
    const QString& pictureUrl() const { return m_pictureUrl; }
    const QString& icon() const { return m_icon; }
    bool muted() const { return m_muted; }

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_conversationId;
    QString m_echoId;
    QString m_kind;
    QString m_avatarPath;
    QString m_initial;
    QString m_pictureUrl;
    QString m_icon;
    bool m_muted = false;
};

} // namespace velkani
