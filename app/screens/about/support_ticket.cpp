/*
 * Runs the ticket form from loading the board's categories to filing the ticket. The constructor
 * starts _loadMeta, whose answer replaces the fallback list through setMeta, while the setters
 * keep title and description within their limits. After send has checked the input, _send gets a
 * pass, files the ticket and then attaches the log if asked, in that order, since each step needs
 * the one before. The result lands in m_code or m_error, and a filled m_code blocks further sends.
 */
#include "app/screens/about/support_ticket.h"

#include "app/diag/build_identity.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/support/support_family.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

SupportTicketController::SupportTicketController(QObject* parent) : QObject(parent)
{
    // The form is usable at once with the fallback categories. The read goes on by itself after
    // the task object is dropped.
    auto loading = _loadMeta();
    Q_UNUSED(loading);
}

SupportTicketController::~SupportTicketController() = default;

QCoro::Task<> SupportTicketController::_loadMeta()
{
    // The page may close during the read, so nothing after the wait touches this directly, and the
    // board client is a local copy.
    const QPointer<SupportTicketController> self(this);
    const BoardApi api = m_api;
    auto reading = api.meta();
    BoardMeta meta = co_await std::move(reading);
    // An answer after the page closed is dropped.
    if (self)
        self->setMeta(std::move(meta));
}

void SupportTicketController::setMeta(BoardMeta meta)
{
    // A category the new list still has is kept. If "feedback" is current and the list becomes
    // issue, security, the current one turns into "issue"; an empty list leaves an empty category.
    m_meta = std::move(meta);
    // What the select shows is what is sent, so it becomes current.
    if (!m_meta.categories.contains(m_category))
        m_category = m_meta.categories.value(0);
    Q_EMIT changed();
}

QString SupportTicketController::intro() const
{
    if (m_meta.env.isEmpty())
        return tx(u"Filed on the public board and confirmed as yours — no phone number, no email, ever."_s);
    return tx(u"Filed on the %1 board and confirmed as yours — no phone number, no email, ever."_s).arg(m_meta.env);
}

QString SupportTicketController::labelOf(const QString& key)
{
    static const QHash<QString, QString> labels { { u"issue"_s, u"Issue"_s },
        { u"vulnerability"_s, u"Vulnerability"_s }, { u"security"_s, u"Security"_s },
        { u"feedback"_s, u"Feedback"_s } };
    // A key without an entry is its own label, so a category newly added by the board still shows
    // up.
    return labels.value(key, key);
}

QVariantList SupportTicketController::categories() const
{
    QVariantList out;
    // Only the label is translated. The key stays as the board sent it, because pickCategory and
    // the ticket use it unchanged.
    for (const QString& key : m_meta.categories)
        out.append(QVariantMap { { u"key"_s, key }, { u"label"_s, tx(labelOf(key)) } });
    return out;
}

void SupportTicketController::setTitle(const QString& title)
{
    // Counted in UTF-16 units, like the description's limit: a title of 150 keeps its first 140.
    const QString cut = title.left(kMaxTitle);
    if (cut == m_title)
        return;
    m_title = cut;
    Q_EMIT inputsChanged();
}

void SupportTicketController::setDescription(const QString& description)
{
    const QString cut = description.left(kMaxDescription);
    if (cut == m_description)
        return;
    m_description = cut;
    Q_EMIT inputsChanged();
}

void SupportTicketController::setAttach(bool on)
{
    // The switch is fixed during a filing, so what it shows matches the copy _send took at its
    // start.
    if (m_attach == on || m_busy)
        return;
    m_attach = on;
    Q_EMIT changed();
}

QString SupportTicketController::buildLine()
{
    return u"Build "_s + kVelkaniBuildLabelFull;
}

void SupportTicketController::pickCategory(const QString& key)
{
    // A key outside the board's current list is refused, which keeps m_category a value the select
    // can show.
    if (m_busy || key == m_category || !m_meta.categories.contains(key))
        return;
    m_category = key;
    Q_EMIT changed();
}

QString SupportTicketController::_explain(const QString& code)
{
    // The table is built once and holds the English sentences; tx runs on each call, so the stored
    // text is never tied to one language.
    static const QHash<QString, QString> sentences {
        { u"pow_required"_s,
            u"The board asked for a proof-of-work and this device could not produce one. Try again."_s },
        { u"bad_body"_s, u"A description is needed."_s },
        { u"body_too_long"_s, u"The description is too long — 4000 characters maximum."_s },
        { u"title_too_long"_s, u"The title is too long — 140 characters maximum."_s },
        { u"title_required"_s, u"A title is needed."_s },
        { u"bad_category"_s, u"That category is not on the board’s list any more."_s },
    };
    const auto it = sentences.find(code);
    if (it != sentences.end())
        return tx(*it);
    // A refusal code the table does not know is shown inside the sentence, so the user can still
    // quote it.
    return tx(u"The board refused the ticket (%1)."_s).arg(code);
}

void SupportTicketController::send()
{
    // A non-empty code means this form's ticket is already filed, so another tap must not file it
    // again.
    if (m_busy || !m_code.isEmpty())
        return;
    // Trimmed text decides, so a title of spaces counts as missing. The fields themselves keep
    // what was typed; _send trims its own copies.
    if (m_title.trimmed().isEmpty() || m_description.trimmed().isEmpty()) {
        m_error = tx(u"A title and a description are both needed."_s);
        Q_EMIT changed();
        return;
    }
    // The coroutine runs up to its first wait before this returns, so m_busy already guards
    // against a second tap.
    auto sending = _send();
    Q_UNUSED(sending);
}

QCoro::Task<> SupportTicketController::_send()
{
    // Both pointers turn null when their object is destroyed. The state is needed only to get the
    // pass, while self is checked at the end before the form is updated.
    const QPointer<SupportTicketController> self(this);
    const QPointer<AppState> state(AppScope::instance().state());
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    // Everything the filing needs is copied: it runs on when the form closes.
    const BoardApi api = m_api;
    // The last field is the pass, left empty here and filled in once the account's pass has
    // arrived.
    BoardTicket ticket { m_title.trimmed(), m_description.trimmed(), m_category, kVelkaniBuildLabelFull, {} };
    const bool attach = m_attach;
    QString code;
    QString failure;
    try {
        if (!state)
            throw SupportPassError(tx(u"Could not reach the support board. Check the connection and try again."_s));
        auto passing = state->support().boardPassForTicket(api);
        ticket.pass = co_await std::move(passing);
        // Copied out first, because the ticket is moved into the filing and its category is still
        // needed for the log event.
        const QString category = ticket.category;
        auto filing = api.createTicket(std::move(ticket));
        code = co_await std::move(filing);
        bool attached = false;
        // The log goes up second because it is filed under the code the board has just returned.
        // The export is taken now, so it can hold events newer than the preview the user read. A
        // false answer is only noted in the event below, and the ticket still counts as filed.
        if (attach) {
            auto attaching = api.attachLog(code, EventLog::instance().exportText());
            attached = co_await std::move(attaching);
        }
        EventLog::instance().log(u"support", u"ticket_filed", Json { { "category", category }, { "log", attached } });
    } catch (const SupportPassError& error) {
        EventLog::instance().log(u"support", u"ticket_unverified_not_sent");
        failure = error.sentence();
    } catch (const BoardError& error) {
        EventLog::instance().log(u"support", u"ticket_refused", Json { { "why", error.code() } });
        failure = _explain(error.code());
    } catch (const std::exception& error) {
        EventLog::instance().log(u"support", u"ticket_failed", Json { { "why", EventLog::ownErrText(error) } });
        failure = tx(u"Could not reach the support board. Check the connection and try again."_s);
    }
    if (!self)
        co_return;
    self->m_busy = false;
    self->m_error = failure;
    // Set only on success, because a filled code is what tells the form the ticket was taken.
    if (failure.isEmpty())
        self->m_code = code;
    Q_EMIT self->changed();
}

QString SupportTicketController::previewText() const
{
    return EventLog::instance().exportText();
}

QString SupportTicketController::previewCount(const QString& text)
{
    // Lines are newlines plus one: "a", newline, "b" gives 2 lines and 3 characters. Empty text is
    // handled apart, as it would otherwise count as one line.
    const qsizetype lines = text.isEmpty() ? 0 : text.count(u'\n') + 1;
    return tx(u"%1 lines · %2 characters — on this device only until you tap Send."_s)
        .arg(QString::number(lines), QString::number(text.size()));
}

} // namespace velkani
