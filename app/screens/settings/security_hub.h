#pragma once

// The Security hub's rows that read the state: screenshot protection with
// its summary over the chats I protect, the message-safety and delete
// switches, and the trusted-contacts and held-pieces rows.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class SecurityHubController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool protectDefault READ protectDefault NOTIFY changed)
    Q_PROPERTY(QString protectionSummary READ protectionSummary NOTIFY changed)
    Q_PROPERTY(bool safetyBlur READ safetyBlur NOTIFY changed)
    Q_PROPERTY(bool safetyNudge READ safetyNudge NOTIFY changed)
    Q_PROPERTY(bool confirmDeletes READ confirmDeletes NOTIFY changed)
    Q_PROPERTY(QString trustedSubtitle READ trustedSubtitle NOTIFY changed)
    Q_PROPERTY(int heldCount READ heldCount NOTIFY changed)
    Q_PROPERTY(QString heldSubtitle READ heldSubtitle NOTIFY changed)
public:
    explicit SecurityHubController(QObject* parent = nullptr);

    bool protectDefault() const { return m_protectDefault; }
    const QString& protectionSummary() const { return m_protectionSummary; }
    bool safetyBlur() const { return m_safetyBlur; }
    bool safetyNudge() const { return m_safetyNudge; }
    bool confirmDeletes() const { return m_confirmDeletes; }
    const QString& trustedSubtitle() const { return m_trustedSubtitle; }
    int heldCount() const { return m_heldCount; }
    const QString& heldSubtitle() const { return m_heldSubtitle; }

    // The screenshot row's summary: `counted` one-to-one chats with an
    // account, `protectedCount` of them protected by me.
    static QString protectionSummaryFor(int counted, int protectedCount, bool protectDefault);
    // The trusted-contacts row: `holders` people hold a piece, any
    // `needed` of them rebuild the key; a plain offer without holders.
    static QString trustedSubtitleFor(int holders, int needed);
    // The held-pieces row for pieces held for `people` people.
    static QString heldSubtitleFor(int people);

    Q_INVOKABLE void setProtectAll(bool on);
    Q_INVOKABLE void setSafetyBlur(bool on);
    Q_INVOKABLE void setSafetyNudge(bool on);
    Q_INVOKABLE void setConfirmDeletes(bool on);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    enum class Switch { protectAll, safetyBlur, safetyNudge, confirmDeletes };
    static QCoro::Task<> save(Switch which, bool on);

    bool m_protectDefault = false;
    QString m_protectionSummary;
    bool m_safetyBlur = true;
    bool m_safetyNudge = true;
    bool m_confirmDeletes = true;
    QString m_trustedSubtitle;
    int m_heldCount = 0;
    QString m_heldSubtitle;
};

} // namespace velkani
