#pragma once

// The support ticket form behind SupportTicketScreen.qml: the board's name
// and categories (read once per opening), the category the select shows,
// which is also the one sent, the attach switch, filing the ticket with the
// account's board pass and the diagnostics log, the refusal sentences, and
// the preview of what would be attached. A filing outlives a closed form: it
// still logs its outcome but changes nothing on screen.

#include "app/net/relay/board_api.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class SupportTicketController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    // [{key, label}] in the board's order.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(QString category READ category NOTIFY changed)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY inputsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY inputsChanged)
    Q_PROPERTY(bool attach READ attach WRITE setAttach NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The ticket code once the board took the ticket; empty before.
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString buildLine READ buildLine CONSTANT)
public:
    static constexpr int kMaxTitle = 140;
    static constexpr int kMaxDescription = 4000;

    explicit SupportTicketController(QObject* parent = nullptr);
    ~SupportTicketController() override;

    QString intro() const;
    QVariantList categories() const;
    // The category shown and sent: the current one while the board lists it.
    const QString& category() const { return m_category; }
    int categoryIndex() const { return int(m_meta.categories.indexOf(m_category)); }
    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& description() const { return m_description; }
    void setDescription(const QString& description);
    bool attach() const { return m_attach; }
    void setAttach(bool on);
    bool busy() const { return m_busy; }
    const QString& code() const { return m_code; }
    const QString& error() const { return m_error; }
    static QString buildLine();

    Q_INVOKABLE void pickCategory(const QString& key);
    Q_INVOKABLE void send();

    // The preview of the attachment: the event log's export taken now.
    Q_INVOKABLE QString previewText() const;
    // "<n> lines · <m> characters — on this device only until you tap Send." (English)
    Q_INVOKABLE static QString previewCount(const QString& text);

    // A category key as the select shows it (English).
    static QString labelOf(const QString& key);
    // The sentence for a board refusal (English).
    static QString _explain(const QString& code);

Q_SIGNALS:
    void changed();
    void inputsChanged();

private:
    QCoro::Task<> _loadMeta();
    QCoro::Task<> _send();
    void setMeta(BoardMeta meta);

    BoardApi m_api;
    BoardMeta m_meta = BoardMeta::fallback();
    QString m_category = QStringLiteral("issue");
    QString m_title;
    QString m_description;
    bool m_attach = true;
    bool m_busy = false;
    QString m_code;
    QString m_error;
};

} // namespace velkani
