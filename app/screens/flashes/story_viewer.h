#pragma once

// The full-page player of one author's Flashes ("" for the user's own): the
// live items read afresh from the state at every step, a 5-second timer for
// text and picture items (media items are timed by their player), taps by
// thirds, hold to pause, quick reactions, the reply, the take-down of an own
// item, and the page's pop at most once. Showing a contact's item marks it
// viewed. Keeps only view state.

#include "app/models/story_item.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

class StoryViewerController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString author READ author WRITE setAuthor NOTIFY changed)
    // The page, for the routes it opens.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The current item's age, translated.
    Q_PROPERTY(QString ago READ ago NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    // The own footer's "Seen by" text with the reactions' line, translated.
    Q_PROPERTY(QString seenLine READ seenLine NOTIFY changed)
    Q_PROPERTY(QString reacted READ reacted NOTIFY changed)
    Q_PROPERTY(bool mediaTimed READ mediaTimed NOTIFY changed)
    // One fill fraction (0..1) per item, in item order.
    Q_PROPERTY(QVariantList fractions READ fractions NOTIFY progressChanged)
    // "<n>s", or empty while there is none to show.
    Q_PROPERTY(QString secondsLabel READ secondsLabel NOTIFY progressChanged)
    Q_PROPERTY(QStringList quickReactions READ quickReactions CONSTANT)
public:
    // How long a text or picture item shows.
    static constexpr qint64 kItemMs = 5000;

    explicit StoryViewerController(QObject* parent = nullptr);
    ~StoryViewerController() override;

    void classBegin() override { }
    void componentComplete() override;

    const QString& author() const { return m_author; }
    void setAuthor(const QString& author);
    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    int count() const { return static_cast<int>(m_items.size()); }
    int index() const { return m_index; }
    bool mine() const { return m_author.isEmpty(); }
    const QString& title() const { return m_title; }
    QString ago() const;
    QString itemId() const { return current() ? current()->id : QString(); }
    QString kind() const;
    QString body() const { return current() ? current()->body.value_or(QString()) : QString(); }
    QString seenLine() const;
    const QString& reacted() const { return m_reacted; }
    bool mediaTimed() const;
    QVariantList fractions() const;
    QString secondsLabel() const;
    static QStringList quickReactions();
    // The item timer's value, 0..1.
    double progress() const;
    bool progressRunning() const { return m_progRunning; }
    bool closed() const { return m_closed; }

    // A tap at `x` of a page `width` wide: the left third goes back.
    Q_INVOKABLE void tapAt(qreal x, qreal width);
    Q_INVOKABLE void next();
    Q_INVOKABLE void prev();
    // A long press and its release: pause and resume a timed item.
    Q_INVOKABLE void hold();
    Q_INVOKABLE void release();
    Q_INVOKABLE void react(const QString& emoji);
    Q_INVOKABLE void reactWithAny();
    Q_INVOKABLE void reply();
    Q_INVOKABLE void takeDown();
    Q_INVOKABLE void addFlash();
    Q_INVOKABLE void openFlashbacks();
    Q_INVOKABLE void closeOnce();
    // From the playing media view; a negative value was not given.
    Q_INVOKABLE void mediaTick(qint64 positionMs, qint64 totalMs);
    Q_INVOKABLE void mediaDone();
    // The viewer page came back on top: the current item starts over.
    Q_INVOKABLE void restartItem() { onShown(); }

Q_SIGNALS:
    void changed();
    void progressChanged();
    // The page is to leave its navigator; asked at most once.
    void closeRequested();

private:
    AppState* state();
    void rebuild();
    const StoryItem* current() const;
    void onShown();
    void progForward();
    void progStop();
    void onFrame();
    void moveTo(int index);
    // While a route of the viewer is open the item timer stands and the
    // page never pops itself; `end` once the route has closed.
    struct Cover {
        explicit Cover(StoryViewerController* viewer);
        ~Cover() { end(); }
        void end();
        QPointer<StoryViewerController> viewer;
    };
    QCoro::Task<> replyFlow();
    QCoro::Task<> pickFlow();
    QCoro::Task<> takeDownFlow();
    QCoro::Task<> composerFlow();

    QString m_author;
    QPointer<QQuickItem> m_page;
    bool m_completed = false;
    std::vector<StoryItem> m_items;
    QString m_title;
    int m_index = 0;
    QString m_shownId;
    bool m_closed = false;
    int m_routesOpen = 0;
    QString m_reacted;
    bool m_progRunning = false;
    qint64 m_progStartMs = 0;
    qint64 m_progElapsedMs = 0;
    QTimer m_frame;
    qint64 m_mediaPos = 0;
    qint64 m_mediaTotal = 0;
};

} // namespace velkani
