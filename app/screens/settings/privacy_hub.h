#pragma once

// The Privacy hub's switches and the findability row: presence sharing,
// last seen (usable and shown on only while presence sharing is on; its
// stored value is kept while off), link previews, and who can find me by
// number.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class PrivacyHubController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool sharePresence READ sharePresence NOTIFY changed)
    Q_PROPERTY(QString presenceSubtitle READ presenceSubtitle NOTIFY changed)
    // The value the last-seen switch shows.
    Q_PROPERTY(bool lastSeenShown READ lastSeenShown NOTIFY changed)
    Q_PROPERTY(bool lastSeenEnabled READ sharePresence NOTIFY changed)
    Q_PROPERTY(QString lastSeenSubtitle READ lastSeenSubtitle NOTIFY changed)
    Q_PROPERTY(bool linkPreviews READ linkPreviews NOTIFY changed)
    Q_PROPERTY(QString findabilitySubtitle READ findabilitySubtitle NOTIFY changed)
public:
    explicit PrivacyHubController(QObject* parent = nullptr);

    bool sharePresence() const { return m_sharePresence; }
    QString presenceSubtitle() const { return m_presenceSubtitle; }
    bool lastSeenShown() const { return m_lastSeenShown; }
    QString lastSeenSubtitle() const { return m_lastSeenSubtitle; }
    bool linkPreviews() const { return m_linkPreviews; }
    QString findabilitySubtitle() const { return m_findabilitySubtitle; }

    Q_INVOKABLE void setSharePresence(bool on);
    // Ignored while presence sharing is off.
    Q_INVOKABLE void setShareLastSeen(bool on);
    Q_INVOKABLE void setLinkPreviews(bool on);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> saveLinkPreviews(bool on);

    bool m_sharePresence = true;
    QString m_presenceSubtitle;
    bool m_lastSeenShown = true;
    QString m_lastSeenSubtitle;
    bool m_linkPreviews = true;
    QString m_findabilitySubtitle;
};

} // namespace velkani
