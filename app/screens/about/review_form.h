#pragma once

// The review form behind ReviewScreen.qml: one to five stars and an
// optional written review for the maker's board. A rating alone goes without
// any link to the account; a written review first gets the account's board
// pass. The thank-you card replaces the form once the board took it.

#include "app/net/relay/board_api.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class ReviewFormController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // 0 until a star is tapped, then 1 to 5.
    Q_PROPERTY(int rating READ rating NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString thanks READ thanks CONSTANT)
    Q_PROPERTY(QString buildLine READ buildLine CONSTANT)
public:
    static constexpr int kMaxText = 1000;

    explicit ReviewFormController(QObject* parent = nullptr);

    int rating() const { return m_rating; }
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    bool busy() const { return m_busy; }
    bool done() const { return m_done; }
    const QString& error() const { return m_error; }
    static QString intro();
    static QString thanks();
    static QString buildLine();

    // Star n (1 to 5) sets the rating and clears the error sentence.
    Q_INVOKABLE void tapStar(int n);
    Q_INVOKABLE void send();

    // The sentence for a board refusal (English).
    static QString _explain(const QString& code);
    // The maker's web site as the form names it.
    static QString siteDomain();

Q_SIGNALS:
    void changed();
    void inputsChanged();

private:
    QCoro::Task<> _send();

    BoardApi m_api;
    int m_rating = 0;
    QString m_text;
    bool m_busy = false;
    bool m_done = false;
    QString m_error;
};

} // namespace velkani
