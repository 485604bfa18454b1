/*
 * Lets the user choose which saved numbers people can find the account by, then has the
 * application state apply the choice. `rebuild` copies the slots and own numbers from the state,
 * and the property getters derive rows and wording from those copies. The switch and the ticks are
 * local edits that reach the state only through `saveChoice`, a coroutine that waits for the
 * answer. `m_saving` locks those edits meanwhile; if the screen is still there afterwards, `fail`
 * unlocks it or `finish` closes it.
 */
#include "app/screens/discovery/discovery_screen.h"

#include "app/data/account_slots.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/kit/sheets/route_result.h"
#include "app/l10n/lang.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/conversation/page_pop.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/social/findable_numbers.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

DiscoveryScreenController::DiscoveryScreenController(QObject* parent) : QObject(parent)
{
    // The getters translate whenever they are read, so a language change needs only `changed` to
    // make QML read them again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &DiscoveryScreenController::changed);
}

void DiscoveryScreenController::componentComplete()
{
    // Waits until QML has set the initial properties: the first build takes the switch's starting
    // position from `m_firstRun`, and building in the constructor would miss it.
    rebuild();
}

void DiscoveryScreenController::setFirstRun(bool firstRun)
{
    if (firstRun == m_firstRun)
        return;
    m_firstRun = firstRun;
    Q_EMIT changed();
}

void DiscoveryScreenController::setOutcome(QObject* outcome)
{
    if (outcome == m_outcome)
        return;
    m_outcome = outcome;
    Q_EMIT changed();
}

void DiscoveryScreenController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &DiscoveryScreenController::rebuild);
    if (!state)
        return;
    // The rows come from the slots in the settings but the ticks from the state's own numbers, so
    // a row can start unticked.
    m_slots = state->settings().discovery.numbers;
    m_options = DiscoveryChoice::options(m_slots);
    m_own = state->discovery().discoveryOwnNumbers();
    // The switch and the ticks are the user's from the first build on.
    if (!m_started) {
        m_started = true;
        m_on = m_firstRun || !m_own.isEmpty();
        m_ticked = QSet<QString>(m_own.begin(), m_own.end());
    }
    Q_EMIT changed();
}

QVariantList DiscoveryScreenController::optionRows() const
{
    QVariantList out;
    for (const FindableOption& option : m_options) {
        const QString line = option.number
            ? *option.number + tx(u" · not on a SIM in this "_s) + tx(u"device"_s) + tx(u" — untick to remove it"_s)
            : option.reason.value_or(QString());
        out.append(QVariantMap { { u"id"_s, option.id }, { u"title"_s, tx(option.title) }, { u"line"_s, line },
            { u"ticked"_s, option.number && m_ticked.contains(*option.number) },
            { u"tickable"_s, option.number.has_value() } });
    }
    return out;
}

bool DiscoveryScreenController::hasNumber() const
{
    return std::ranges::any_of(m_options, [](const FindableOption& o) { return o.number.has_value(); });
}

QString DiscoveryScreenController::listHeading() const
{
    return m_options.size() <= 1 ? tx(u"The number people can find you by"_s)
                                 : tx(u"Which numbers should people be able to find you by?"_s);
}

QString DiscoveryScreenController::primaryLabel() const
{
    if (m_saving)
        return tx(u"Working…"_s);
    if (!m_on)
        return m_own.isEmpty() ? tx(u"Continue"_s) : tx(u"Turn off"_s);
    return hasNumber() ? tx(u"Save"_s) : tx(u"OK"_s);
}

bool DiscoveryScreenController::perAccount() const
{
    return AccountSlots::entries().size() >= 2;
}

void DiscoveryScreenController::setOn(bool on)
{
    if (m_saving || on == m_on)
        return;
    m_on = on;
    Q_EMIT changed();
}

void DiscoveryScreenController::_toggle(const QString& id)
{
    if (m_saving)
        return;
    const auto option = std::ranges::find(m_options, id, &FindableOption::id);
    if (option == m_options.end() || !option->number)
        return;
    m_error.clear();
    // `remove` returns true when the number was ticked, so one call both tests and unticks; only
    // an unticked number reaches the insert.
    if (!m_ticked.remove(*option->number))
        m_ticked.insert(*option->number);
    Q_EMIT changed();
}

void DiscoveryScreenController::_save(QQuickItem* page)
{
    if (m_saving)
        return;
    saveChoice(page);
}

void DiscoveryScreenController::_skip(QQuickItem* page)
{
    if (m_saving || !m_firstRun)
        return;
    if (AppState* state = AppScope::maybeOf(this, &DiscoveryScreenController::rebuild))
        state->discovery().markDiscoveryAsked();
    finish(page, false);
}

bool DiscoveryScreenController::leave(QQuickItem* page)
{
    if (m_firstRun)
        return false;
    popRootPage(rootNavigatorOf(page));
    return true;
}

QCoro::Task<> DiscoveryScreenController::saveChoice(QPointer<QQuickItem> page)
{
    // The coroutine can resume after the page or this controller is destroyed. `self` is null
    // then, whereas `this` would dangle, so once the wait is over members are reached through
    // `self`.
    QPointer<DiscoveryScreenController> self = this;
    QPointer<AppState> state = AppScope::maybeOf(this, &DiscoveryScreenController::rebuild);
    if (!state)
        co_return;
    // Takes fresh slots first, because `slotsFor` keeps a number in place by comparing with
    // `m_slots`; stale ones could move it.
    rebuild();
    m_saving = true;
    m_error.clear();
    Q_EMIT changed();
    std::optional<QString> result;
    if (m_on) {
        QList<QString> chosen;
        for (const FindableOption& option : m_options)
            if (option.number && m_ticked.contains(*option.number))
                chosen.append(*option.number);
        // Nothing ticked is an error only when there was a number to tick. With no number at all
        // the button reads "OK", so the question is marked as asked and the page closes without a
        // notice.
        if (chosen.isEmpty()) {
            if (hasNumber()) {
                fail(tx(u"Tick a number to make findable, or turn the switch off."_s));
                co_return;
            }
            state->discovery().markDiscoveryAsked();
            finish(page, false);
            co_return;
        }
        const DiscoveryChoice::Slots wanted = DiscoveryChoice::slotsFor(m_slots, chosen);
        auto setting = state->discovery().setDiscoveryNumbers({ wanted[0], wanted[1] });
        result = co_await std::move(setting);
    } else if (!m_own.isEmpty()) {
        auto disabling = state->discovery().disableDiscovery();
        result = co_await std::move(disabling);
    } else {
        state->discovery().markDiscoveryAsked();
    }
    // The screen may have gone while the relay answered.
    if (!self || !page)
        co_return;
    // A value here is the sentence to show; an empty result means success, also for the branch
    // above that waits for nothing.
    if (result) {
        self->fail(*result);
        co_return;
    }
    self->finish(page, true);
}

void DiscoveryScreenController::finish(QQuickItem* page, bool notice)
{
    if (notice) {
        // Counted anew, since the save may have changed the numbers after `m_own` was copied.
        const qsizetype findable
            = AppScope::instance().state() ? AppScope::instance().state()->discovery().discoveryOwnNumbers().size() : 0;
        const QString text = !m_on ? u"Discovery is off — the fingerprint is gone"_s
            : findable <= 1        ? u"People who have your number can find you"_s
                                   : u"People who have either of your numbers can find you"_s;
        showVelkaniSnack(page, { .text = text, .kind = u"success"_s });
    }
    // Reported before the pop, while the page is still in place. The cast gives null when no
    // outcome was set or it has been destroyed.
    if (auto* outcome = qobject_cast<RouteResult*>(m_outcome.data()))
        outcome->report(true);
    popRootPage(rootNavigatorOf(page));
}

void DiscoveryScreenController::fail(const QString& sentence)
{
    m_saving = false;
    m_error = sentence;
    Q_EMIT changed();
}

} // namespace velkani
