#pragma once

// What the story strip and the Flashes page show: one entry per contact
// with a live Flash in the state's author order (unviewed first), split into
// recent and viewed updates, and the user's own row. Rebuilt on every change
// of the state; keeps no data of its own.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;

class StoryAuthorsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // {author, label, initials, avatar, unviewed, subtitle} per author.
    Q_PROPERTY(QVariantList authors READ authors NOTIFY changed)
    Q_PROPERTY(QVariantList recent READ recent NOTIFY changed)
    Q_PROPERTY(QVariantList viewed READ viewed NOTIFY changed)
    // The own row while the user has live Flashes; empty otherwise.
    Q_PROPERTY(QVariantMap mine READ mine NOTIFY changed)
public:
    explicit StoryAuthorsController(QObject* parent = nullptr);

    const QVariantList& authors() const { return m_authors; }
    const QVariantList& recent() const { return m_recent; }
    const QVariantList& viewed() const { return m_viewed; }
    const QVariantMap& mine() const { return m_mine; }

    // The list's age of a posting time: "Just now", minutes, hours, then
    // "Yesterday"; translated.
    static QString listAgo(qint64 ts, qint64 nowMs);

    Q_INVOKABLE void openViewer(QQuickItem* from, const QString& author);
    Q_INVOKABLE void openAll(QQuickItem* from);
    Q_INVOKABLE void openFlashbacks(QQuickItem* from);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    QVariantMap row(AppState& state, const QString& author, bool own) const;

    QVariantList m_authors;
    QVariantList m_recent;
    QVariantList m_viewed;
    QVariantMap m_mine;
};

} // namespace velkani
