/*
 * Keeps the state of an inline text editor through start, save and cancel. Saving hands the text
 * to the owner's function and waits; its answer either closes the editor or leaves it open with an
 * error.
 */
#include "app/kit/accounts/inline_handle_edit.h"

namespace velkani {

void InlineHandleEdit::setHandle(const QString& handle)
{
    if (handle == m_handle)
        return;
    m_handle = handle;
    Q_EMIT handleChanged();
    // While editing, the typed text is kept.
    if (!m_editing)
        setText(handle);
}

void InlineHandleEdit::setText(const QString& text)
{
    // Cut before comparing: a 22nd character typed at the end leaves the same 21, so no change is
    // signalled.
    const QString kept = text.left(kMaxLength);
    if (kept == m_text)
        return;
    m_text = kept;
    Q_EMIT textChanged();
}

void InlineHandleEdit::setEditing(bool editing)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT editingChanged();
}

void InlineHandleEdit::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void InlineHandleEdit::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void InlineHandleEdit::start()
{
    if (m_busy)
        return;
    setText(m_handle);
    setError({});
    setEditing(true);
    Q_EMIT started();
}

void InlineHandleEdit::save()
{
    if (m_busy || !m_editing || !m_save)
        return;
    run(this, m_save, m_text);
}

void InlineHandleEdit::cancel()
{
    if (m_busy)
        return;
    setEditing(false);
    setError({});
    setText(m_handle);
}

QCoro::Task<> InlineHandleEdit::run(QPointer<InlineHandleEdit> self, Save save, QString text)
{
    // Set before the save function is called, so a second save, a start or a cancel is ignored
    // until the answer arrives.
    self->setBusy(true);
    auto task = save(std::move(text));
    const std::optional<QString> answer = co_await std::move(task);
    // The editor went away meanwhile: nothing is left to update.
    if (!self)
        co_return;
    self->setBusy(false);
    // No answer means success: it clears the error and closes the editor. A sentence keeps it open
    // with the typed text.
    self->setError(answer.value_or(QString()));
    if (!answer)
        self->setEditing(false);
}

} // namespace velkani
