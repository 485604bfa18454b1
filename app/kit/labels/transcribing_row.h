#pragma once

// What the transcribing row shows of the running transcription: the state's
// status line and latest recognised words, followed as the state changes,
// and its Cancel.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class TranscribingRowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Empty while no transcription runs.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // Empty until words are recognised.
    Q_PROPERTY(QString words READ words NOTIFY changed)
public:
    explicit TranscribingRowController(QObject* parent = nullptr);

    const QString& status() const { return m_status; }
    const QString& words() const { return m_words; }

    // Asks the state to stop the transcription.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_status;
    QString m_words;
};

} // namespace velkani
