/*
 * Runs the name sheet and the delete question as coroutines that wait for the user's answer and
 * then change the circles through the state's chats. Context and state are checked before a sheet
 * opens, and the state again after a wait wherever it is still needed. Names are judged inside the
 * prompt, through its validate callback, so the code after the prompt stores the answer without a
 * second check.
 */
#include "app/screens/circles/circle_flows.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/screens/circles/circle_texts.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"

namespace velkani {

namespace {

QCoro::Task<std::optional<QString>> checkName(QPointer<AppState> state, QString renamingId, QString name)
{
    // Without a state there is nothing to judge against, so no refusal is given; editCircleName
    // tests the state again before storing, so the name goes nowhere.
    if (!state)
        co_return std::nullopt;
    co_return circleNameRefusal(*state, name, renamingId);
}

} // namespace

std::optional<CircleDef> storedCircle(const AppState& state, const QString& id)
{
    const auto& circles = state.collections().circles;
    const auto found = circles.find(id);
    // An unknown id gives none, which callers use to learn that a circle has gone.
    if (found == circles.end())
        return std::nullopt;
    return CircleDef::fromJson(found->first, found->second);
}

QCoro::Task<std::optional<CircleDef>> editCircleName(
    QPointer<QQuickItem> context, QPointer<AppState> state, std::optional<CircleDef> existing)
{
    if (!context || !state)
        co_return std::nullopt;
    // Empty for a new circle; for a rename it lets the name check accept the circle's own name.
    const QString renamingId = existing ? existing->id() : QString();
    PromptArgs args;
    args.title = existing ? QStringLiteral("Rename circle") : QStringLiteral("New circle");
    args.icon = QStringLiteral("circles");
    args.confirmLabel = existing ? QStringLiteral("Save") : QStringLiteral("Create");
    args.hint = QStringLiteral("Frenz, for friends, Fam for Family");
    args.initial = existing ? existing->name() : QString();
    args.note = QStringLiteral("A circle groups your :Handles. Each chat keeps its own settings.");
    // Empty names get the editor's own refusal, not the prompt's.
    args.allowEmpty = true;
    args.validate = [state, renamingId](QString name) { return checkName(state, renamingId, std::move(name)); };
    auto asking = velkaniPrompt(context, std::move(args));
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !state)
        co_return std::nullopt;
    if (!existing) {
        auto creating = state->chats().createCircle(*name);
        std::optional<CircleDef> created = co_await std::move(creating);
        co_return created;
    }
    auto renaming = state->chats().renameCircle(renamingId, *name);
    co_await std::move(renaming);
    if (!state)
        co_return std::nullopt;
    // Read back from the state because `existing` still carries the old name; a circle deleted
    // meanwhile gives none.
    co_return storedCircle(*state, renamingId);
}

QCoro::Task<bool> confirmDeleteCircle(QPointer<QQuickItem> context, QPointer<AppState> state, CircleDef circle)
{
    if (!context || !state)
        co_return false;
    // Counted before the question opens, so the body shows the number at that moment.
    const qsizetype count = state->chats().circleMembers(circle.id()).size();
    ConfirmArgs args;
    args.title = tx(QStringLiteral("Delete ")) + circle.name() + u'?';
    args.body = circleDeleteBody(count);
    args.confirmLabel = QStringLiteral("Delete");
    args.icon = QStringLiteral("delete");
    args.danger = true;
    auto asking = velkaniConfirm(context, std::move(args));
    const bool yes = co_await std::move(asking);
    if (!yes || !state)
        co_return false;
    auto deleting = state->chats().deleteCircle(circle.id());
    co_await std::move(deleting);
    co_return true;
}

} // namespace velkani
