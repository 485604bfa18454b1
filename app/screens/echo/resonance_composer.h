#pragma once

// The full composer of a Resonance: an optional title, a long Markdown body
// with its counter and up to ten pictures, each prepared on this device
// before anything leaves it. Posting runs the think-twice check over the
// text, uploads the pictures one by one in order and then posts; a failed
// upload keeps every picture attached for the next try. Holds only what is
// typed and attached; the state signs and sends.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

// True when a post was made from the composer opened over `context`.
QCoro::Task<bool> showResonanceComposer(QQuickItem* context, QString echoId, QString text);

// "Pictures" with none attached, else the count out of the most.
QString echoPicturesLabel(qsizetype attached);

class ResonanceComposerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString echoId READ echoId WRITE setEchoId NOTIFY changed)
    // The page, for the pickers and notices it opens.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool canPost READ canPost NOTIFY changed)
    Q_PROPERTY(int pictureCount READ pictureCount NOTIFY changed)
    // One "data:" address per attached picture, in order.
    Q_PROPERTY(QStringList thumbs READ thumbs NOTIFY changed)
    Q_PROPERTY(QString picturesLabel READ picturesLabel NOTIFY changed)
    Q_PROPERTY(bool canAddPictures READ canAddPictures NOTIFY changed)
    // The body's UTF-16 units out of the most.
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
public:
    static constexpr int kMaxImages = 10;
    // Named only in the note below the fields: clips are not posted from here.
    static constexpr int kClipMaxSec = 60;

    explicit ResonanceComposerController(QObject* parent = nullptr);

    const QString& echoId() const { return m_echoId; }
    void setEchoId(const QString& echoId);
    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& body() const { return m_body; }
    void setBody(const QString& body);
    bool busy() const { return m_busy; }
    const QString& status() const { return m_status; }
    bool canPost() const;
    int pictureCount() const { return int(m_pictures.size()); }
    QStringList thumbs() const;
    QString picturesLabel() const { return echoPicturesLabel(pictureCount()); }
    bool canAddPictures() const { return !m_busy && pictureCount() < kMaxImages; }
    QString counter() const;
    const std::vector<QByteArray>& pictures() const { return m_pictures; }

    // Asks where from and adds the chosen pictures, prepared in turn.
    Q_INVOKABLE void pick();
    Q_INVOKABLE void removePicture(int index);
    Q_INVOKABLE void post();
    // The note below the fields, English.
    Q_INVOKABLE QString note() const;

Q_SIGNALS:
    void changed();
    // The post went: the sheet closes with true.
    void posted();

private:
    void rebuild() { Q_EMIT changed(); }
    AppState* state();
    void setBusy(bool busy, QString status = {});
    void notice(const QString& text);
    QCoro::Task<> picking();
    struct Chosen;
    // What the user chose, in order; none when nothing was.
    QCoro::Task<std::optional<Chosen>> choose();
    QCoro::Task<std::optional<QByteArray>> load(Chosen chosen, int index);
    QCoro::Task<> posting();

    QString m_echoId;
    QPointer<QQuickItem> m_page;
    QString m_title;
    QString m_body;
    std::vector<QByteArray> m_pictures;
    bool m_busy = false;
    QString m_status;
};

} // namespace velkani
