#pragma once

// The report sheet's rules: who is reported (the member in a group, else the
// chat's account), the send switch's title and subtitle for what goes, the
// five reasons, and what a tapped reason does: the account is reported and
// blocked at once, and only with the switch on the messages go to the
// maker's reports store, whose outcome shows as a notice over what opened
// the sheet while that is still there.

#include "app/net/relay/board_api.h"

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class ReportSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    // The reported member's account id in a group chat.
    Q_PROPERTY(QString member READ member WRITE setMember NOTIFY inputsChanged)
    // Local ids of messages picked in the conversation's selection.
    Q_PROPERTY(QStringList picked READ picked WRITE setPicked NOTIFY inputsChanged)
    // The reported account id; empty when the sheet is not to open.
    Q_PROPERTY(QString reported READ reported NOTIFY changed)
    Q_PROPERTY(bool opens READ opens NOTIFY changed)
    Q_PROPERTY(bool group READ group NOTIFY changed)
    // Starts off: the report stays on the device unless the user turns it on.
    Q_PROPERTY(bool sendMessages READ sendMessages WRITE setSendMessages NOTIFY changed)
    Q_PROPERTY(QString switchTitle READ switchTitle NOTIFY changed)
    Q_PROPERTY(QString switchSubtitle READ switchSubtitle NOTIFY changed)
    // [{code, text}] in the sheet's order.
    Q_PROPERTY(QVariantList reasons READ reasons CONSTANT)
public:
    explicit ReportSheetController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& member() const { return m_member; }
    void setMember(const QString& id);
    const QStringList& picked() const { return m_picked; }
    void setPicked(const QStringList& ids);

    const QString& reported() const { return m_reported; }
    bool opens() const { return !m_reported.isEmpty(); }
    bool group() const { return m_group; }
    bool sendMessages() const { return m_sendMessages; }
    void setSendMessages(bool on);
    QString switchTitle() const;
    QString switchSubtitle() const;
    static QVariantList reasons();

    // Reports for the reason of `code`: closes the sheet, reports and blocks
    // the account, then sends the messages when the switch is on. Notices go
    // through the notice area above `from`, taken before the sheet closes.
    Q_INVOKABLE void report(QQuickItem* from, const QString& code);

    // The notice sentence for a sent report's outcome (English).
    static QString reportDoneText(const std::optional<AbuseReportResult>& result);
    // The switch's title for what is picked (English).
    static QString switchTitleFor(bool group, qsizetype picked);

Q_SIGNALS:
    void inputsChanged();
    void changed();
    // The sheet is to close now.
    void closeRequested();

private:
    void rebuild();

    QString m_contactId;
    QString m_member;
    QStringList m_picked;
    QString m_reported;
    bool m_group = false;
    bool m_sendMessages = false;
    bool m_done = false;
};

} // namespace velkani
