/*
 * Runs the submit step of a form and turns its outcome into busy, error or success. `confirm`
 * starts `run`, which awaits the stored step; for prompts that step is `promptSubmit`, built by
 * `promptStep`. The setters for text, busy and error signal real changes alone.
 */
#include "app/kit/sheets/form_submit.h"

#include <QPointer>

namespace velkani {

namespace {

QCoro::Task<std::optional<QString>> promptSubmit(QPointer<FormSubmit> form, bool allowEmpty, PromptValidator validate)
{
    if (!form)
        co_return std::nullopt;
    // Taken once, so the text checked is the text kept, even if the field changes during the
    // check.
    const QString text = form->text().trimmed();
    if (text.isEmpty() && !allowEmpty)
        co_return QStringLiteral("Nothing to save yet.");
    if (validate) {
        auto check = validate(text);
        const std::optional<QString> refusal = co_await std::move(check);
        if (refusal)
            co_return refusal;
    }
    // The form may have gone during the check. The value is set before the step ends, so it is
    // there when `succeeded` is emitted.
    if (form)
        form->setValue(text);
    co_return std::nullopt;
}

} // namespace

void FormSubmit::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void FormSubmit::setValue(const QVariant& value)
{
    m_value = value;
    Q_EMIT valueChanged();
}

void FormSubmit::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void FormSubmit::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void FormSubmit::confirm()
{
    if (m_busy || m_abandoned || !m_step)
        return;
    run(this, m_step);
}

// `step` is taken by value: the coroutine keeps its own copy alive while the task runs, even if
// the form gets another step or is destroyed.
QCoro::Task<> FormSubmit::run(QPointer<FormSubmit> self, Step step)
{
    self->setBusy(true);
    self->setError({});
    auto task = step();
    const std::optional<QString> error = co_await std::move(task);
    // The sheet was dismissed meanwhile: nothing is left to update.
    if (!self || self->m_abandoned)
        co_return;
    // Busy ends before the outcome is told, so the form can be confirmed again after an error.
    self->setBusy(false);
    if (error)
        self->setError(*error);
    else
        Q_EMIT self->succeeded();
}

FormSubmit::Step promptStep(FormSubmit* form, bool allowEmpty, PromptValidator validate)
{
    // The form stores this step itself, hence the weak pointer. The lambda hands copies to
    // `promptSubmit`, so the running task does not lean on its captures.
    return [form = QPointer<FormSubmit>(form), allowEmpty, validate = std::move(validate)] {
        return promptSubmit(form, allowEmpty, validate);
    };
}

} // namespace velkani
