#pragma once

// The private Echo screen: one group conversation with Echo data, its
// Resonances newest first as cards, the composer for members, and the menu
// with the Acoustic Key, rotating it and closing the Echo for the
// Conductor, and fading. Three faces recomputed from the state on every
// rebuild: faded (no such Echo here), active (the user can post) and read
// only (closed, or no longer attuned).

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
class Conversation;

// The Fade warning: `cascaded` when a group's cascade attuned the user.
QString privateFadeBody(bool cascaded);

class PrivateEchoScreenController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The conversation id, "g:" and the group id.
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool canPost READ canPost NOTIFY changed)
    Q_PROPERTY(bool conductor READ conductor NOTIFY changed)
    // Below the cards instead of the composer, English; empty while the user can post.
    Q_PROPERTY(QString readOnlyLine READ readOnlyLine NOTIFY changed)
    // The empty state's two lines, verbatim and English.
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
    Q_PROPERTY(QString ownTag READ ownTag NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // [{value, label}] in menu order, labels translated.
    Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)
public:
    explicit PrivateEchoScreenController(QObject* parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    bool known() const { return m_known; }
    const QString& handle() const { return m_handle; }
    const QString& name() const { return m_name; }
    bool canPost() const { return m_canPost; }
    bool conductor() const { return m_conductor; }
    const QString& readOnlyLine() const { return m_readOnlyLine; }
    const QString& emptyTitle() const { return m_emptyTitle; }
    const QString& emptyLine() const { return m_emptyLine; }
    const QString& ownTag() const { return m_ownTag; }
    bool sending() const { return m_sending; }
    const QVariantList& cards() const { return m_cards; }
    const QVariantList& menu() const { return m_menu; }

    // After the think-twice check of the text; Edit keeps it in the field.
    Q_INVOKABLE void send(const QString& text);
    Q_INVOKABLE void amplify(const QString& postId);
    // The reply thread of the post.
    Q_INVOKABLE void openThread(const QString& postId);
    // Copies the post's body.
    Q_INVOKABLE void share(const QString& postId);
    Q_INVOKABLE void chooseMenu(const QString& value);

Q_SIGNALS:
    void changed();
    // The post went: the field is to be cleared.
    void posted();

private:
    void rebuild();
    AppState* state();
    // Looked up again on every call: no conversation is kept between them.
    const Conversation* find();
    QString ownId();
    QCoro::Task<> posting(QString text);
    QCoro::Task<> rotate();
    QCoro::Task<> close();
    QCoro::Task<> fade();

    QString m_contactId;
    QPointer<QQuickItem> m_page;
    bool m_completed = false;
    bool m_known = false;
    QString m_handle;
    QString m_name;
    bool m_canPost = false;
    bool m_conductor = false;
    QString m_readOnlyLine;
    QString m_emptyTitle;
    QString m_emptyLine;
    QString m_ownTag;
    bool m_sending = false;
    QVariantList m_cards;
    QVariantList m_menu;
};

} // namespace velkani
