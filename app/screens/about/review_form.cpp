/*
 * Takes a star rating and optional text and submits them to the board in one coroutine. The
 * setters hold the input, send checks it and starts _send, and _send copies what it needs before
 * its first wait. The outcome comes back through m_busy, m_error and m_done, announced together by
 * one changed signal. Once m_done is set, send does nothing more.
 */
#include "app/screens/about/review_form.h"

#include "app/diag/build_identity.h"
#include "app/l10n/lang.h"
#include "app/net/transport/deployment.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/support/support_family.h"
#include "app/util/platform_constants.h"

#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

ReviewFormController::ReviewFormController(QObject* parent) : QObject(parent)
{
}

void ReviewFormController::setText(const QString& text)
{
    // The limit counts UTF-16 units, so a paste of 1005 keeps the first 1000. The comparison uses
    // the cut text, so a call that leaves the stored text as it was emits nothing.
    const QString cut = text.left(kMaxText);
    if (cut == m_text)
        return;
    m_text = cut;
    Q_EMIT inputsChanged();
}

QString ReviewFormController::siteDomain()
{
    // QUrl finds no host in an origin written without a scheme, so the origin is then shown as it
    // stands.
    const QString host = QUrl(Deployment::current().webOrigin).host();
    return host.isEmpty() ? Deployment::current().webOrigin : host;
}

QString ReviewFormController::intro()
{
    return tx(u"No account or :Handle is saved with your review; a written one is first checked with a one-time pass "_s
              u"from your account. Published on %1, not the app/Play Store."_s)
        .arg(siteDomain());
}

QString ReviewFormController::thanks()
{
    return tx(u"Your rating is in — it'll show up on %1 alongside everyone else's."_s).arg(siteDomain());
}

QString ReviewFormController::buildLine()
{
    return u"Build "_s + kVelkaniBuildLabelFull;
}

void ReviewFormController::tapStar(int n)
{
    // A tap during a send is ignored, so the stars shown stay those of the review under way.
    if (m_busy || n < 1 || n > 5)
        return;
    m_rating = n;
    m_error.clear();
    Q_EMIT changed();
}

QString ReviewFormController::_explain(const QString& code)
{
    if (code == u"pow_required")
        return tx(u"The board asked for a proof-of-work and this device could not produce one. Try again."_s);
    if (code == u"bad_rating")
        return tx(u"Pick a star rating first."_s);
    if (code == u"feedback_too_long")
        return tx(u"That review is too long — 1000 characters maximum."_s);
    return tx(u"The board refused this (%1)."_s).arg(code);
}

void ReviewFormController::send()
{
    if (m_busy || m_done)
        return;
    if (m_rating < 1 || m_rating > 5) {
        m_error = tx(u"Pick a star rating first."_s);
        Q_EMIT changed();
        return;
    }
    // A QCoro task starts at once, so m_busy is set before send returns and a second tap stops at
    // the guard above. Dropping the task object does not cancel the coroutine.
    auto sending = _send();
    Q_UNUSED(sending);
}

QCoro::Task<> ReviewFormController::_send()
{
    // The controller can be destroyed during any wait below, so after one its members are reached
    // only through self, once that is checked.
    const QPointer<ReviewFormController> self(this);
    const QPointer<AppState> state(AppScope::instance().state());
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    const BoardApi api = m_api;
    const QString text = m_text.trimmed();
    BoardReview review { m_rating, std::nullopt, platform::kPlatformWord.toString(), kVelkaniBuildLabelFull,
        std::nullopt };
    QString failure;
    try {
        if (!text.isEmpty()) {
            if (!state)
                throw SupportPassError(tx(u"Could not reach the board. Check the connection and try again."_s));
            review.feedback = text;
            // The pass is awaited before the review is submitted: if getting it throws, no review
            // goes out.
            auto passing = state->support().boardPassForTicket(api);
            review.pass = co_await std::move(passing);
        }
        auto submitting = api.submitReview(std::move(review));
        co_await std::move(submitting);
    } catch (const SupportPassError& error) {
        failure = error.sentence();
    } catch (const BoardError& error) {
        failure = _explain(error.code());
    } catch (const std::exception&) {
        failure = tx(u"Could not reach the board. Check the connection and try again."_s);
    }
    // The store hand-off after four or five stars has no store on this computer.
    if (!self)
        co_return;
    // Busy ends on success and failure alike. An empty failure means the board took the review;
    // otherwise the form stays open with its rating and text for another try.
    self->m_busy = false;
    self->m_error = failure;
    self->m_done = failure.isEmpty();
    Q_EMIT self->changed();
}

} // namespace velkani
