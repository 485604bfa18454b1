#pragma once

// The offline speech-model row below the transcript language: whether the
// host's speech engine has the model for the language in effect, read
// again whenever that language changes and after every tap. An answer for
// a language no longer in effect is dropped.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class SpeechPackRowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
public:
    explicit SpeechPackRowController(QObject* parent = nullptr);

    QString subtitle() const;
    // The row's line for a status (none: not read yet) of the language
    // called `name`.
    static QString subtitleFor(const std::optional<QString>& status, const QString& name);

    // Runs the speech-model prompts; a success notice when the model is
    // ready, and the status is read again in every case.
    Q_INVOKABLE void tap(QQuickItem* context);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    void readFor(const QString& tag);
    QCoro::Task<> read(QString tag);
    QCoro::Task<> runPrompts(QPointer<QQuickItem> context);

    // The tag the status was read for, and its answer once in.
    std::optional<QString> m_readFor;
    std::optional<QString> m_status;
};

} // namespace velkani
