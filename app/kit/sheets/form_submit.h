#pragma once

// The confirm step of a form sheet: busy while the submit step runs; an
// error sentence keeps the sheet open and shows under the fields; success
// reports `succeeded`. A step that ends after the sheet went away changes
// nothing.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velkani {

class FormSubmit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The error sentence (English), empty when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The field's text, for prompts (bound by the sheet).
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The accepted value of a prompt; invalid for other forms.
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
public:
    // An error sentence, or none on success.
    using Step = std::function<QCoro::Task<std::optional<QString>>()>;

    using QObject::QObject;

    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);

    void setStep(Step step) { m_step = std::move(step); }

    // Runs the step unless one is running.
    Q_INVOKABLE void confirm();
    // The sheet closed: a step still running ends without effect.
    Q_INVOKABLE void abandon() { m_abandoned = true; }

Q_SIGNALS:
    void succeeded();
    void busyChanged();
    void errorChanged();
    void textChanged();
    void valueChanged();

private:
    void setBusy(bool busy);
    void setError(const QString& error);
    static QCoro::Task<> run(QPointer<FormSubmit> self, Step step);

    bool m_busy = false;
    bool m_abandoned = false;
    QString m_error;
    QString m_text;
    QVariant m_value;
    Step m_step;
};

// The prompt's submit step over `form`: the trimmed text, refused when empty
// unless `allowEmpty`, then checked by `validate` when given; kept as the
// form's value on success.
using PromptValidator = std::function<QCoro::Task<std::optional<QString>>(QString)>;
FormSubmit::Step promptStep(FormSubmit* form, bool allowEmpty, PromptValidator validate);

} // namespace velkani
