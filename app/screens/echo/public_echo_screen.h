#pragma once

// The public Echo screen: one attuned Echo's Resonances as cards, sorted by
// Amplitude (newest first on a tie) or by time, the bar's menu for members,
// moderators and the Conductor, the quick post and the Echo's faded and
// empty views. Keeps only view state; every rebuild after the state
// notifies recomputes the cards from the public-Echo state. While the
// screen lives, the state knows the Echo is on screen.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
struct PublicEcho;

class PublicEchoScreenController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString echoId READ echoId WRITE setEchoId NOTIFY changed)
    // The page, for notices and the routes it opens.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    // The state holds the Echo; false: it faded from this device.
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString blurb READ blurb NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The empty view's second line, English.
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
    Q_PROPERTY(QString ownTag READ ownTag NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool sortByNewest READ sortByNewest NOTIFY changed)
    // One map per Resonance in shown order; see cardOf in the source.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // [{value, label}] in menu order, labels translated.
    Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)
    Q_PROPERTY(QString reviewMode READ reviewMode NOTIFY changed)
public:
    explicit PublicEchoScreenController(QObject* parent = nullptr);
    ~PublicEchoScreenController() override;

    void classBegin() override { }
    void componentComplete() override;

    const QString& echoId() const { return m_echoId; }
    void setEchoId(const QString& echoId);
    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    bool known() const { return m_known; }
    const QString& handle() const { return m_handle; }
    const QString& title() const { return m_title; }
    const QString& blurb() const { return m_blurb; }
    bool closed() const { return m_closed; }
    bool loading() const { return m_loading; }
    const QString& emptyLine() const { return m_emptyLine; }
    const QString& ownTag() const { return m_ownTag; }
    bool sending() const { return m_sending; }
    bool sortByNewest() const { return m_sortByNewest; }
    const QVariantList& cards() const { return m_cards; }
    const QVariantList& menu() const { return m_menu; }
    const QString& reviewMode() const { return m_reviewMode; }

    Q_INVOKABLE void toggleSort();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void amplify(const QString& postId);
    Q_INVOKABLE void share(const QString& postId);
    Q_INVOKABLE void openThread(const QString& rootId);
    // The moderation sheet of a post, for moderators.
    Q_INVOKABLE void moderate(const QString& postId);
    // The quick post of the composer bar's text.
    Q_INVOKABLE void send(const QString& text);
    // The full composer with the bar's text.
    Q_INVOKABLE void openRich(const QString& text);
    Q_INVOKABLE void openProfile();
    Q_INVOKABLE void chooseMenu(const QString& value);
    // The review sheet's choice; the current mode sends nothing.
    Q_INVOKABLE void chooseReviewMode(const QString& mode);
    // [{mode, label, blurb}] of the review sheet, translated.
    Q_INVOKABLE QVariantList reviewOptions() const;

Q_SIGNALS:
    void changed();
    // The post went: the bar's text is to be cleared.
    void posted();
    // The menu's "review" asks QML for the review sheet.
    void reviewSheetRequested();

private:
    void rebuild();
    AppState* state();
    const PublicEcho* echo();
    QCoro::Task<> open();
    QCoro::Task<> load();
    QCoro::Task<> post(QString text);
    QCoro::Task<> composeRich(QString text);
    QCoro::Task<> shareText(QString text, QString subject);
    QCoro::Task<> setMode(QString mode);
    QCoro::Task<> confirmOpenness(bool close);
    QCoro::Task<> confirmFade();
    void afterPost(AppState& state);

    QString m_echoId;
    QPointer<QQuickItem> m_page;
    QPointer<AppState> m_state;
    bool m_completed = false;
    bool m_known = false;
    QString m_handle;
    QString m_title;
    QString m_blurb;
    bool m_closed = false;
    bool m_loading = false;
    QString m_emptyLine;
    QString m_ownTag;
    bool m_sending = false;
    bool m_sortByNewest = false;
    QVariantList m_cards;
    QVariantList m_menu;
    QString m_reviewMode;
};

} // namespace velkani
