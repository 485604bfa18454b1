/*
 * Backs two pages. TrustedContactsController keeps only the ticked accounts and a busy flag; it
 * builds its rows from the app state on each read, and handing out or taking back runs as a
 * coroutine that sets the flag around the state's work. HeldSharesController keeps a copy of the
 * piece last opened: open() must succeed before copyOpen(), sendOpen() or deleteOpen() does
 * anything. In both, the coroutines and actions look the state up when they run, and do nothing
 * without one.
 */
#include "trusted_contacts_screen.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/share_panel.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "pin_flows.h"
#include "secret_clipboard.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

TrustedContactsController::TrustedContactsController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &TrustedContactsController::changed);
}

// Below three it counts what is lacking: 1 gives "1 chosen — pick 2 more". From three on it names
// the threshold: 4 gives "Any 3 of these 4 can bring you back".
QString TrustedContactsController::countLineFor(qsizetype chosen)
{
    if (chosen < kFewest)
        return QString::number(chosen) + tx(u" chosen \u2014 pick "_s) + QString::number(kFewest - chosen)
            + tx(u" more"_s);
    return tx(u"Any "_s) + QString::number(thresholdFor(chosen)) + tx(u" of these "_s) + QString::number(chosen)
        + tx(u" can bring you back"_s);
}

QList<Conversation> TrustedContactsController::_candidates(const AppState& state)
{
    QList<Conversation> out;
    for (const Conversation& chat : state.chats().chatConversations()) {
        const std::optional<QString>& account = chat.contact().accountId();
        // A blocked account is sent nothing, so it could never be told to
        // give a piece back.
        if (AppState::isPickable(chat) && !state.isRequest(account) && !state.isBlocked(account))
            out.append(chat);
    }
    return out;
}

QVariantList TrustedContactsController::holders() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return {};
    QVariantList rows;
    // A holder appears as soon as the state lists it; held only changes the wording from waiting
    // to held.
    for (const ShareHolder& holder : state->backup().shares().holders()) {
        const QString piece = tx(u"Piece "_s) + QString::number(holder.i);
        rows.append(QVariantMap { { u"name"_s, holder.name.isEmpty() ? tx(u"Contact"_s) : holder.name },
            { u"label"_s,
                piece + (holder.held ? tx(u" \u00b7 held"_s) : tx(u" \u00b7 sent, waiting for their phone"_s)) },
            { u"held"_s, holder.held } });
    }
    return rows;
}

QVariantList TrustedContactsController::untold() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return {};
    QVariantList rows;
    for (const ShareHolder& holder : state->backup().shares().untold()) {
        rows.append(QVariantMap { { u"name"_s, holder.name.isEmpty() ? tx(u"Contact"_s) : holder.name },
            { u"label"_s, tx(u"Piece "_s) + QString::number(holder.i) + tx(u" \u00b7 taken back, not yet told"_s) } });
    }
    return rows;
}

QString TrustedContactsController::holdersLabel() const
{
    const AppState* state = AppScope::instance().state();
    if (!state || state->backup().shares().holders().empty())
        return {};
    const RecoveryShares& shares = state->backup().shares();
    return tx(u"Holding a piece \u00b7 any "_s) + QString::number(shares.threshold()) + tx(u" of "_s)
        + QString::number(qsizetype(shares.holders().size())) + tx(u" bring you back"_s);
}

QVariantList TrustedContactsController::candidates() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return {};
    QVariantList rows;
    for (const Conversation& chat : _candidates(*state)) {
        // A chat without an account id becomes an empty id, which toggle() refuses to add.
        const QString account = chat.contact().accountId().value_or(QString());
        rows.append(QVariantMap { { u"accountId"_s, account }, { u"name"_s, state->contacts().contactDisplay(chat) },
            { u"chosen"_s, m_chosen.contains(account) } });
    }
    return rows;
}

// The upper bound repeats the cap in toggle(), and m_busy keeps a second set from being started
// while one is being sent.
bool TrustedContactsController::canHandOut() const
{
    return !m_busy && m_chosen.size() >= kFewest && m_chosen.size() <= kMost;
}

void TrustedContactsController::toggle(const QString& accountId)
{
    // Removal is tried before the cap is checked, so with five ticked an untick still works while
    // a sixth tick is ignored without a signal.
    if (m_chosen.removeOne(accountId)) {
        Q_EMIT changed();
        return;
    }
    if (m_chosen.size() >= kMost || accountId.isEmpty())
        return;
    m_chosen.append(accountId);
    Q_EMIT changed();
}

void TrustedContactsController::handOut(QQuickItem* context)
{
    if (!canHandOut())
        return;
    // The task is dropped but keeps running; the result reaches the user through the notice at the
    // end of _setup().
    auto setting = _setup(context);
    Q_UNUSED(setting);
}

QCoro::Task<> TrustedContactsController::_setup(QPointer<QQuickItem> context)
{
    const QPointer<TrustedContactsController> self(this);
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // Ticks are account ids, but the state wants contact ids, so the ticks are matched against a
    // fresh candidate list. The result follows the chat list's order, not the order of ticking,
    // and leaves out an account blocked since it was ticked. The threshold is worked out from this
    // list: four ticks with one dropped give three people and a threshold of 2.
    QStringList chosen;
    for (const Conversation& chat : _candidates(*state)) {
        if (m_chosen.contains(chat.contact().accountId().value_or(QString())))
            chosen.append(chat.contact().id());
    }
    m_busy = true;
    Q_EMIT changed();
    auto splitting = state->backup().shares().setupTrustedContacts(chosen, thresholdFor(chosen.size()));
    const std::optional<QString> refusal = co_await std::move(splitting);
    // The page may have closed during the wait; the state's work is done either way, but m_busy
    // and m_chosen are gone with the controller.
    if (!self)
        co_return;
    m_busy = false;
    // After a refusal the ticks stay, so the user can try again without choosing anew. Clearing
    // comes before the signal so that one update covers both the ticks and the busy flag.
    if (!refusal)
        m_chosen.clear();
    Q_EMIT changed();
    if (refusal)
        flowNotice(context, *refusal, u"error"_s);
    else
        flowNotice(context,
            tx(u"Pieces sent. Each person is told in your chat with them; a tick shows when their phone has it."_s),
            u"success"_s);
}

void TrustedContactsController::takeBack(QQuickItem* context)
{
    if (m_busy)
        return;
    auto removing = _remove(context);
    Q_UNUSED(removing);
}

QCoro::Task<> TrustedContactsController::_remove(QPointer<QQuickItem> context)
{
    const QPointer<TrustedContactsController> self(this);
    ConfirmArgs args;
    args.title = u"Take all pieces back?"_s;
    args.body = u"Their pieces are withdrawn and become useless. You can hand out a new set any time."_s;
    args.confirmLabel = u"Take back"_s;
    args.cancelLabel = u"Keep"_s;
    args.icon = u"refresh"_s;
    args.danger = true;
    auto asking = velkaniConfirm(context, std::move(args));
    const bool confirmed = co_await std::move(asking);
    // Looked up only after the answer, since the state may have changed or gone while the question
    // stood. The buttons are not marked busy until the user has confirmed.
    AppState* state = AppScope::instance().state();
    if (!self || !confirmed || !state)
        co_return;
    m_busy = true;
    Q_EMIT changed();
    auto removing = state->backup().shares().removeTrustedContacts();
    co_await std::move(removing);
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

HeldSharesController::HeldSharesController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &HeldSharesController::changed);
}

namespace {

QString ownerOf(const HeldShare& held)
{
    return held.name.isEmpty() ? tx(u"Someone"_s) : held.name;
}

} // namespace

// For piece 2 of a set of 5 with threshold 3 the line reads "Piece 2 of 5 · any 3 bring them
// back".
QVariantList HeldSharesController::pieces() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return {};
    QVariantList rows;
    for (const HeldShare& held : state->backup().shares().heldShares()) {
        rows.append(QVariantMap { { u"name"_s, ownerOf(held) },
            { u"line"_s,
                tx(u"Piece "_s) + QString::number(held.piece.i) + tx(u" of "_s) + QString::number(held.piece.n)
                    + tx(u" \u00b7 any "_s) + QString::number(held.piece.t) + tx(u" bring them back"_s) } });
    }
    return rows;
}

QVariantMap HeldSharesController::open(int index)
{
    // Emptied first, so when opening fails the sheet's actions find nothing instead of the piece
    // opened before.
    m_open.reset();
    const AppState* state = AppScope::instance().state();
    if (!state || index < 0 || size_t(index) >= state->backup().shares().heldShares().size())
        return {};
    const HeldShare& held = state->backup().shares().heldShares()[size_t(index)];
    // A stored piece that no longer reads as one opens nothing.
    const std::optional<RecoveryShare> piece = RecoveryShare::fromJson(held.piece.toJson());
    if (!piece)
        return {};
    // A copy, not the index: the stored list may change while the sheet is open, and the actions
    // must still mean the piece shown.
    m_open = held;
    return { { u"title"_s, tx(u"Piece "_s) + QString::number(piece->i) + tx(u" for "_s) + ownerOf(held) },
        { u"text"_s, piece->encode() } };
}

void HeldSharesController::copyOpen(QQuickItem* context)
{
    if (!m_open)
        return;
    // Goes through SecretClipboard so that the copy is marked as a secret and cleared after 60
    // seconds if still there. The piece stays open and can be copied again.
    SecretClipboard::copy(m_open->piece.encode());
    flowNotice(context, tx(u"Piece copied"_s), u"success"_s);
}

void HeldSharesController::sendOpen(QQuickItem* context)
{
    ShareSheet* sheet = ShareSheet::current();
    if (!m_open || !sheet)
        return;
    auto sharing = sheet->present(context, ShareRequest { m_open->piece.encode(), u"Velkani recovery piece"_s, {} });
    Q_UNUSED(sharing);
}

void HeldSharesController::deleteOpen()
{
    AppState* state = AppScope::instance().state();
    if (!m_open || !state)
        return;
    // The exchange empties m_open as the piece is handed over, so a second press, or a later copy
    // or send, does nothing. Without a state the piece stays open.
    auto deleting = state->backup().shares().deleteHeldShare(*std::exchange(m_open, std::nullopt));
    Q_UNUSED(deleting);
}

} // namespace velkani
