#pragma once

// The Privacy hub's view-once card: "Once closed", or a custom time of
// minutes and seconds (at most an hour) after which an opened view-once
// item closes by itself. The fields are seeded once from the stored time;
// the custom choice stays selected while nothing is stored yet.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace velkani {

class ViewOnceRevealController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString minutes READ minutes WRITE setMinutes NOTIFY changed)
    Q_PROPERTY(QString seconds READ seconds WRITE setSeconds NOTIFY changed)
    // "closed" or "custom".
    Q_PROPERTY(QString choice READ choice NOTIFY changed)
    Q_PROPERTY(bool setShown READ setShown NOTIFY changed)
public:
    static constexpr qint64 kLongestSec = 3600;

    explicit ViewOnceRevealController(QObject* parent = nullptr);

    QString minutes() const { return m_minutes; }
    void setMinutes(const QString& text);
    QString seconds() const { return m_seconds; }
    void setSeconds(const QString& text);
    QString choice() const;
    bool setShown() const;

    // The typed time in seconds when it is valid: above 0, seconds at most
    // 59, at most an hour; an empty or unreadable field counts 0, both so is none.
    static std::optional<qint64> typedSeconds(const QString& minutes, const QString& seconds);

    Q_INVOKABLE void set();
    Q_INVOKABLE void chooseClosed();
    Q_INVOKABLE void chooseCustom();

Q_SIGNALS:
    void changed();

private:
    qint64 stored() const;
    static QCoro::Task<> store(qint64 seconds);

    QString m_minutes;
    QString m_seconds;
    bool m_customMode = false;
};

} // namespace velkani
