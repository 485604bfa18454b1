/*
 * Keeps the poll's fields for the sheet and judges them on confirm. Name, question and switch
 * share the changed signal, while the option list announces only a change in its number of fields.
 * The setters ignore an equal value, so a two-way binding settles after one round.
 */
#include "app/screens/conversation/attach/poll_form.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

void PollForm::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void PollForm::setQuestion(const QString& question)
{
    if (question == m_question)
        return;
    m_question = question;
    Q_EMIT changed();
}

void PollForm::setAnonymous(bool on)
{
    if (on == m_anonymous)
        return;
    m_anonymous = on;
    Q_EMIT changed();
}

QString PollForm::anonymityNote() const
{
    return m_anonymous
        ? u"Nobody — not even you — is shown who chose what, and no Velkani app keeps it. Each member’s app casts one vote."_s
        : u"Members can see who voted for what."_s;
}

void PollForm::setOption(int index, const QString& text)
{
    // An index outside the list is ignored, so a late edit from a field cannot grow the list; only
    // addOption does that.
    if (index < 0 || index >= m_options.size() || m_options[index] == text)
        return;
    // The fields keep their own text: no redraw of the list.
    m_options[index] = text;
}

void PollForm::addOption()
{
    // With 9 fields a tenth is added; with 10 the call does nothing and emits nothing.
    if (!canAddOption())
        return;
    m_options.append(QString());
    Q_EMIT optionCountChanged();
}

std::optional<QString> PollForm::check() const
{
    if (m_question.trimmed().isEmpty())
        return kNoQuestion;
    // Blank fields may stand anywhere: "Tea", "", "Coffee" counts 2 and passes, while "Tea" and a
    // field of spaces counts 1 and is refused.
    const auto filled = std::count_if(
        m_options.cbegin(), m_options.cend(), [](const QString& option) { return !option.trimmed().isEmpty(); });
    if (filled < 2)
        return kTooFewOptions;
    return std::nullopt;
}

} // namespace velkani
