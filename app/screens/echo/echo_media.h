#pragma once

// The media of an Echo post: the carousel's pages (the clip first, then the
// pictures), the viewer and the clip screen it opens, and the clip screen's
// player. The player loops the clip, holds the process's single "video"
// playback slot while it plays and gives the slot back when it closes, so a
// later claim elsewhere never reaches a player that is gone.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class TurnPlayer;

// The address of the Echo screens' route `file`.
QUrl echoRouteUrl(const QString& file);

// The carousel's pages of `pictures` and an optional clip (empty `clipUrl`:
// none), its counter and where a tap goes.
class EchoCarouselPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList pictures READ pictures WRITE setPictures NOTIFY changed)
    Q_PROPERTY(QString clipUrl READ clipUrl WRITE setClipUrl NOTIFY changed)
    Q_PROPERTY(QString posterUrl READ posterUrl WRITE setPosterUrl NOTIFY changed)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY changed)
    // [{kind: "clip" | "picture", url}] in page order.
    Q_PROPERTY(QVariantList pages READ pages NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // The counter and the dots show with more than one page.
    Q_PROPERTY(bool paged READ paged NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
public:
    using QObject::QObject;

    const QStringList& pictures() const { return m_pictures; }
    void setPictures(const QStringList& pictures);
    const QString& clipUrl() const { return m_clipUrl; }
    void setClipUrl(const QString& url);
    const QString& posterUrl() const { return m_posterUrl; }
    void setPosterUrl(const QString& url);
    int index() const { return m_index; }
    void setIndex(int index);
    QVariantList pages() const;
    int count() const { return int(m_pictures.size()) + (hasClip() ? 1 : 0); }
    bool paged() const { return count() > 1; }
    QString counter() const;

    // The picture shown on `page`, -1 for the clip's page.
    Q_INVOKABLE int pictureAt(int page) const;
    // The viewer at the page's picture, or the clip screen, over `from`.
    Q_INVOKABLE void open(QQuickItem* from, int page) const;

Q_SIGNALS:
    void changed();

private:
    bool hasClip() const { return !m_clipUrl.isEmpty(); }

    QStringList m_pictures;
    QString m_clipUrl;
    QString m_posterUrl;
    int m_index = 0;
};

// The clip screen's player of `url`, started once the screen is complete.
class EchoClipPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY inputChanged)
    // The QML VideoOutput the frames go to.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY inputChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    // Played and buffered parts, 0 to 1.
    Q_PROPERTY(double played READ played NOTIFY progressChanged)
    Q_PROPERTY(double buffered READ buffered NOTIFY progressChanged)
public:
    explicit EchoClipPlayer(QObject* parent = nullptr);
    ~EchoClipPlayer() override;

    const QString& url() const { return m_url; }
    void setUrl(const QString& url);
    QObject* videoOutput() const { return m_output; }
    void setVideoOutput(QObject* output);
    bool loaded() const;
    bool failed() const { return m_failed; }
    bool playing() const;
    double played() const;
    double buffered() const;

    // Creates the player, loops it, claims the slot and plays.
    Q_INVOKABLE void start();
    // A tap: claims the slot again before it plays a paused clip.
    Q_INVOKABLE void toggle();
    // The scrub bar: to `fraction` of the clip.
    Q_INVOKABLE void seek(double fraction);
    // The screen closes: the player goes and the slot is given back.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void inputChanged();
    void stateChanged();
    void progressChanged();

private:
    void fail();

    QString m_url;
    QPointer<QObject> m_output;
    TurnPlayer* m_media;
    bool m_failed = false;
};

} // namespace velkani
