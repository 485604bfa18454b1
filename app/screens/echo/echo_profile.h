#pragma once

// The "About this Echo" sheet of a private Echo (by its conversation id) or
// a public one (by its Echo id, attuned or from the directory): picture,
// handle, name, blurb, topics, the five counts, the facts, the user's own
// wave-mark with its role and, in a public Echo, the standing line, and the
// actions of the user's role: the Conductor sets the picture and the
// topics, a poster picks their mark, a reader shares or attunes. Holds
// nothing of its own: every fact is read from the state on each rebuild.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// Opens the sheet over `context`; give one of the two ids. With an Echo id
// the user's standing is asked for first, without waiting for it.
QCoro::Task<> showEchoProfileSheet(QQuickItem* context, QString convoId, QString echoId);

class EchoProfileController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString convoId READ convoId WRITE setConvoId NOTIFY changed)
    Q_PROPERTY(QString echoId READ echoId WRITE setEchoId NOTIFY changed)
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(bool isPublic READ isPublic NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString blurb READ blurb NOTIFY changed)
    Q_PROPERTY(QStringList topics READ topics NOTIFY changed)
    // [{value, label}]: Resonances, Reverbs, Amplifies, reach, today.
    Q_PROPERTY(QVariantList counts READ counts NOTIFY changed)
    // [{key, icon, label, value}] in order, texts translated.
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(QString ownTag READ ownTag NOTIFY changed)
    // "Conductor", "moderator" or "", English.
    Q_PROPERTY(QString role READ role NOTIFY changed)
    // Public Echo with a known own tag only; else empty. Translated.
    Q_PROPERTY(QString standingLine READ standingLine NOTIFY changed)
    // The badge code of the standing line, "" for none.
    Q_PROPERTY(QString standingBadge READ standingBadge NOTIFY changed)
    // The user's pack mark in a public Echo, "" for the drawn wave-mark.
    Q_PROPERTY(QString ownAvatar READ ownAvatar NOTIFY changed)
    Q_PROPERTY(bool canShareKey READ canShareKey NOTIFY changed)
    // The Conductor of an Echo that is not closed.
    Q_PROPERTY(bool canSetPicture READ canSetPicture NOTIFY changed)
    Q_PROPERTY(bool canSetTopics READ canSetTopics NOTIFY changed)
    // A public Echo the user is not attuned to.
    Q_PROPERTY(bool canAttune READ canAttune NOTIFY changed)
public:
    explicit EchoProfileController(QObject* parent = nullptr);

    const QString& convoId() const { return m_convoId; }
    void setConvoId(const QString& id);
    const QString& echoId() const { return m_echoId; }
    void setEchoId(const QString& id);
    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    bool found() const { return m_found; }
    bool isPublic() const { return !m_echoId.isEmpty(); }
    const QString& handle() const { return m_handle; }
    const QString& name() const { return m_name; }
    const QString& blurb() const { return m_blurb; }
    const QStringList& topics() const { return m_topics; }
    const QVariantList& counts() const { return m_counts; }
    const QVariantList& facts() const { return m_facts; }
    const QString& ownTag() const { return m_ownTag; }
    const QString& role() const { return m_role; }
    const QString& standingLine() const { return m_standingLine; }
    const QString& standingBadge() const { return m_standingBadge; }
    const QString& ownAvatar() const { return m_ownAvatar; }
    bool canShareKey() const { return m_canShareKey; }
    bool canSetPicture() const { return m_conductor && !m_closed; }
    bool canSetTopics() const { return m_conductor; }
    bool canAttune() const { return isPublic() && m_found && !m_attuned; }
    // The value of the fact `key` ("started", "last", "kind", "state", "review", "waiting"), or "".
    Q_INVOKABLE QString fact(const QString& key) const;

    Q_INVOKABLE void shareKey();
    Q_INVOKABLE void share();
    // The editing flows and Attune; each tells its outcome in a notice.
    Q_INVOKABLE void pickPicture();
    Q_INVOKABLE void pickTopics();
    Q_INVOKABLE void pickMark();
    Q_INVOKABLE void attune();

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    void rebuildPrivate();
    void rebuildPublic();
    void addFact(const QString& key, const QString& icon, const QString& label, const QString& value);
    AppState* state();
    void notify(const std::optional<QString>& failed, const QString& success);
    QCoro::Task<> sharing();
    QCoro::Task<> pickingPicture();
    QCoro::Task<> pickingTopics();
    QCoro::Task<> pickingMark();
    QCoro::Task<> attuning();

    QString m_convoId;
    QString m_echoId;
    QPointer<QQuickItem> m_page;
    bool m_found = false;
    QString m_handle;
    QString m_name;
    QString m_blurb;
    QStringList m_topics;
    QVariantList m_counts;
    QVariantList m_facts;
    QString m_ownTag;
    QString m_role;
    QString m_standingLine;
    QString m_standingBadge;
    QString m_ownAvatar;
    std::optional<QString> m_standingAvatar;
    bool m_canShareKey = false;
    bool m_conductor = false;
    bool m_closed = false;
    bool m_attuned = false;
};

} // namespace velkani
