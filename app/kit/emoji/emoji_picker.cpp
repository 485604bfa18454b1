#include "app/kit/emoji/emoji_picker.h"

#include "app/kit/emoji/emoji_data.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/state/prefs/emoji_recents.h"
#include "app/state/prefs/prefs_family.h"

#include <QPointer>

namespace velkani {

EmojiPickerController::EmojiPickerController(QObject* parent) : QObject(parent)
{
    loadRecents();
}

QStringList EmojiPickerController::tabs() const
{
    QStringList names { QStringLiteral("Recents") };
    for (const EmojiGroup& group : EmojiData::shipped().groups())
        names.append(group.name);
    return names;
}

void EmojiPickerController::setTab(int tab)
{
    // Recents, then one tab a group.
    if (tab == m_tab || tab < 0 || size_t(tab) > EmojiData::shipped().groups().size())
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
    Q_EMIT emojiChanged();
}

QStringList EmojiPickerController::emoji() const
{
    return m_tab == 0 ? m_recents : EmojiData::shipped().groupTexts(m_tab - 1);
}

QString EmojiPickerController::emptyResultText() const
{
    return m_query.trimmed().isEmpty() ? QStringLiteral("Type to search every emoji") : QStringLiteral("No matches");
}

QStringList EmojiPickerController::tonesOf(const QString& emoji) const
{
    return EmojiData::shipped().tonesOf(emoji);
}

void EmojiPickerController::pick(const QString& emoji)
{
    if (emoji.isEmpty())
        return;
    putFirst(m_recents, emoji, EmojiRecents::kLimit);
    Q_EMIT emojiChanged();
    record(emoji);
    Q_EMIT picked(emoji);
}

void EmojiPickerController::openSearch()
{
    m_searching = true;
    m_query.clear();
    m_results.clear();
    Q_EMIT searchChanged();
}

void EmojiPickerController::closeSearch()
{
    m_searching = false;
    m_query.clear();
    m_results.clear();
    Q_EMIT searchChanged();
}

void EmojiPickerController::search(const QString& text)
{
    if (!m_searching)
        return;
    m_query = text;
    m_results = EmojiData::shipped().search(text);
    Q_EMIT searchChanged();
}

QCoro::Task<> EmojiPickerController::loadRecents()
{
    QPointer<EmojiPickerController> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    auto listing = state->prefs().emojiRecents();
    const QStringList list = co_await std::move(listing);
    // A pick made while Recents were read stays in front.
    if (!self)
        co_return;
    QStringList merged = self->m_recents;
    for (const QString& emoji : list) {
        if (!merged.contains(emoji) && merged.size() < EmojiRecents::kLimit)
            merged.append(emoji);
    }
    self->m_recents = merged;
    Q_EMIT self->emojiChanged();
}

QCoro::Task<> EmojiPickerController::record(QString emoji)
{
    // Goes on after the picker closed: the state keeps the list.
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    auto recording = state->prefs().recordEmojiRecent(std::move(emoji));
    co_await std::move(recording);
}

QCoro::Task<std::optional<QString>> showFullEmojiPicker(QQuickItem* context)
{
    QObject* route = context ? openKitRoute(context, QStringLiteral("EmojiSheet.qml"), {}) : nullptr;
    if (!route)
        co_return std::nullopt;
    auto closing = routeClosed(route);
    const QVariant value = co_await std::move(closing);
    if (value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return value.toString();
}

} // namespace velkani
