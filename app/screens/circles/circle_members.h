#pragma once

// The member picker of one circle: the chats that may join a circle, by
// contact display, filtered by the search; the picked set, filled once from
// the circle's chats at the first build and kept however the state changes
// meanwhile; and "Save", which makes the circle hold exactly the picks. A
// circle that goes while the picker is open turns it into the gone page.

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <vector>

namespace velkani {

class CircleMembersController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString circleId READ circleId WRITE setCircleId NOTIFY changed)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    // "<name> :Handles", translated.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(int candidateCount READ candidateCount NOTIFY changed)
    // "<n> selected", translated.
    Q_PROPERTY(QString pickedLine READ pickedLine NOTIFY changed)
    // [{contactId, display, initials, group, avatarPath, accountId, picked,
    // note}] of the candidates the search shows; `note` tells of another circle.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
public:
    explicit CircleMembersController(QObject* parent = nullptr);

    const QString& circleId() const { return m_circleId; }
    void setCircleId(const QString& id);
    bool exists() const { return !m_name.isEmpty(); }
    QString title() const;
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    int candidateCount() const { return int(m_candidates.size()); }
    QString pickedLine() const;
    QVariantList rows() const;
    bool saving() const { return m_saving; }

    Q_INVOKABLE void toggle(const QString& contactId);
    // Stores the picks as the circle's chats; `saved` follows.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void changed();
    void saved();

private:
    struct Candidate {
        QString contactId;
        QString display;
        QString initials;
        bool group = false;
        QString avatarPath;
        QString accountId;
        // The other existing circle the chat is in, else empty.
        QString otherCircle;
    };

    void rebuild();
    QCoro::Task<> store(QString circleId, QSet<QString> picked);

    QString m_circleId;
    QString m_name;
    QString m_searchText;
    std::vector<Candidate> m_candidates;
    QSet<QString> m_picked;
    bool m_pickedFilled = false;
    bool m_saving = false;
};

} // namespace velkani
