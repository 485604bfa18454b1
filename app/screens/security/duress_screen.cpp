/*
 * Leads the user through recording a tap pattern twice and saves it once both takes agree. The
 * step is not stored: takes() derives it from the recordings in the app state, and status() and
 * buttons() turn it into a sentence and a button key. The order is recordAgain(), then repeat(),
 * which keeps the first take and starts the second, then save(), which clears the recordings on
 * success. The controller keeps only the busy flag and the outcome of the last save. The chats and
 * the alert contact are read from and written to the state.
 */
#include "duress_screen.h"

#include "app/data/official_account.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/own_account/own_account_family.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

DuressController::DuressController(QObject* parent) : QObject(parent)
{
    if (ScreenSecurity* security = ScreenSecurity::ofWindow())
        m_secure = std::make_unique<SecureScreenState>(*security);
    AppScope::maybeOf(this, &DuressController::changed);
}

DuressController::~DuressController() = default;

QList<Conversation> DuressController::_candidates(const AppState& state)
{
    QList<Conversation> out;
    for (const Conversation& chat : state.chats().chatConversations()) {
        const std::optional<QString>& account = chat.contact().accountId();
        // The account id is optional; a one-to-one contact without one can't be the official
        // account and stays in.
        if (!chat.contact().isGroup() && !(account && OfficialAccount::isOfficial(*account)))
            out.append(chat);
    }
    // A stable sort keeps the state's order for nicknames that differ only in case, such as "Ana"
    // and "ana", so rows don't swap between reads.
    std::stable_sort(out.begin(), out.end(), [](const Conversation& a, const Conversation& b) {
        return a.contact().nickname().toLower() < b.contact().nickname().toLower();
    });
    return out;
}

bool DuressController::_same(const QList<DuressStep>& first, const QList<DuressStep>& second)
{
    // Compares the same text that _save() stores, so two takes that agree here would give the same
    // secret.
    return Duress::patternSecret(first) == Duress::patternSecret(second);
}

DuressController::Takes DuressController::takes() const
{
    Takes t;
    AppState* state = AppScope::instance().state();
    if (!state)
        return t;
    const DuressSwitch& sw = state->ownAccount().duressSwitch();
    t.recording = state->values().duressRecording;
    t.spots = int(sw.recorded().size());
    t.taps = sw.recordedTaps();
    t.first = sw.firstRecording().has_value();
    // A take without spots counts as nothing recorded, not as too short: 1 spot with 2 taps is too
    // few, 0 spots is not.
    t.tooFew = !t.recording && t.spots > 0 && t.taps < kFewestTaps;
    t.match = t.first && t.spots > 0 && _same(*sw.firstRecording(), sw.recorded());
    // Match and mismatch both stay false until a first take is kept and a second has spots.
    t.mismatch = t.first && t.spots > 0 && !t.match;
    return t;
}

bool DuressController::recording() const
{
    return takes().recording;
}

QString DuressController::status() const
{
    const Takes t = takes();
    if (t.recording)
        return tx(
            u"Recording. Go anywhere in the app and tap your spot \u2014 or spots \u2014 the way you will do it for "
            u"real. Press Done on the pill at the top when you have finished."_s);
    if (t.spots == 0 && !t.first)
        return tx(u"Nothing recorded yet."_s);
    // Tested before the mismatch, so a second take of 2 taps is told about the missing taps and
    // not that the takes differ.
    if (t.tooFew) {
        if (t.taps == 1)
            return tx(u"That was one tap. Use at least 3."_s);
        return tx(u"That was "_s) + QString::number(t.taps) + tx(u" taps. Use at least "_s)
            + QString::number(kFewestTaps) + u"."_s;
    }
    if (!t.first) {
        const QString spots = t.spots == 1 ? tx(u" taps on 1 spot."_s)
                                           : tx(u" taps on "_s) + QString::number(t.spots) + tx(u" spots."_s);
        return tx(u"Recorded: "_s) + QString::number(t.taps) + spots + tx(u" Now repeat it exactly, to confirm."_s);
    }
    if (t.match)
        return tx(u"Both takes match. Save it."_s);
    if (t.mismatch)
        return tx(u"The two takes did not match. Record it again from the start."_s);
    // Reached when a first take is kept and the second has no spots yet.
    return tx(u"Repeat the pattern to confirm."_s);
}

QString DuressController::buttons() const
{
    const Takes t = takes();
    if (t.recording)
        return {};
    if (t.tooFew || t.mismatch)
        return u"record-again"_s;
    if (t.spots == 0)
        return u"record"_s;
    // A mismatch has already returned above, so a kept first take at this point means both takes
    // match. save() relies on this when it tests for "save".
    return t.first ? u"save"_s : u"repeat"_s;
}

QVariantList DuressController::candidates() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return {};
    const QStringList& visible = state->storeBacked().duressVisible;
    QVariantList rows;
    for (const Conversation& chat : _candidates(*state)) {
        const QString id = chat.contact().id();
        rows.append(QVariantMap {
            { u"contactId"_s, id }, { u"name"_s, chat.contact().nickname() }, { u"visible"_s, visible.contains(id) } });
    }
    return rows;
}

QString DuressController::alertContact() const
{
    const AppState* state = AppScope::instance().state();
    return state ? state->storeBacked().duressContact : QString();
}

void DuressController::_record()
{
    // The outcome of an earlier save no longer applies once a new take starts.
    m_message.clear();
    m_saved = false;
    if (AppState* state = AppScope::instance().state())
        state->ownAccount().duressStartRecording();
    Q_EMIT changed();
}

void DuressController::recordAgain()
{
    if (AppState* state = AppScope::instance().state())
        state->ownAccount().duressResetRecording();
    _record();
}

void DuressController::repeat()
{
    AppState* state = AppScope::instance().state();
    // Testing the button key again keeps a take that is too short, or one still being recorded,
    // from becoming the first.
    if (!state || buttons() != u"repeat")
        return;
    // Must come before _record(), which starts the next take.
    state->ownAccount().duressSwitch().keepFirstRecording();
    _record();
}

void DuressController::startOver()
{
    if (AppState* state = AppScope::instance().state())
        state->ownAccount().duressResetRecording();
    Q_EMIT changed();
}

void DuressController::save()
{
    if (m_busy || buttons() != u"save")
        return;
    auto saving = _save();
    Q_UNUSED(saving);
}

QCoro::Task<> DuressController::_save()
{
    const QPointer<DuressController> self(this);
    m_busy = true;
    m_message.clear();
    m_saved = false;
    Q_EMIT changed();
    AppState* state = AppScope::instance().state();
    // A local copy, so the pattern does not depend on the state during the wait below.
    const std::optional<QList<DuressStep>> first
        = state ? state->ownAccount().duressSwitch().firstRecording() : std::nullopt;
    // None stands for success, so the result starts as a refusal; without a state or a first take
    // it stays one and becomes the message.
    std::optional<QString> result = tx(u"Record the pattern first."_s);
    if (state && first) {
        auto setting = state->ownAccount().setDuressSecret(Duress::patternSecret(*first));
        result = co_await std::move(setting);
    }
    if (!self)
        co_return;
    // The state is looked up again because it may have changed during the wait. The takes are
    // cleared only on success, so after a refusal the user can save again without recording anew.
    state = AppScope::instance().state();
    if (!result && state)
        state->ownAccount().duressResetRecording();
    m_busy = false;
    m_message = result.value_or(QString());
    m_saved = !result;
    Q_EMIT changed();
}

void DuressController::setVisible(const QString& contactId, bool on)
{
    if (AppState* state = AppScope::instance().state()) {
        auto setting = state->ownAccount().setDuressVisible(contactId, on);
        Q_UNUSED(setting);
    }
}

void DuressController::setAlertContact(const QString& contactId)
{
    if (AppState* state = AppScope::instance().state()) {
        // An id of blanks alone becomes empty, which alertContact() reports as nobody.
        auto setting = state->ownAccount().setDuressContact(contactId.trimmed());
        Q_UNUSED(setting);
    }
}

} // namespace velkani
