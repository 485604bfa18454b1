/*
 * Offers the languages as a searchable list and switches to the one picked. `rebuild` is the
 * single place that fills the rows and the fields behind the properties: it takes a snapshot of
 * the state, turns it into rows, filters them by the search and emits `changed`. It runs on
 * construction, when the language revision changes and on a new search text. A pick runs as a
 * coroutine that outlives the call, and either closes the sheet or shows the error while the sheet
 * stays open.
 */
#include "app/kit/pickers/language_picker.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/l10n/lang_pack.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/prefs/prefs_family.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

std::vector<LanguageRow> languageRows(const std::optional<std::vector<LangIndexEntry>>& index,
    const std::map<QString, QString>& installed, const LangPack* active)
{
    // Built-in English does not depend on the index or a state, so there is a row to go back to in
    // either case. Its note is empty, which leaves "Built in" alone as the subtitle.
    std::vector<LanguageRow> rows { { u"en"_s, tx(u"Built in"_s), u"English"_s, {} } };
    if (index) {
        for (const LangIndexEntry& entry : *index) {
            // `installed` maps a code to the hash of the pack held. The same hash as in the index
            // means up to date; another hash means an update; no entry means a download.
            const auto have = installed.find(entry.code);
            QString note;
            if (have != installed.end() && have->second == entry.sha256)
                note = tx(u"On this device"_s);
            else if (have != installed.end())
                note = tx(u"Update · "_s) + entry.sizeLabel();
            else
                note = tx(u"Download · "_s) + entry.sizeLabel();
            rows.push_back({ entry.code, entry.english, entry.name, note });
        }
    } else if (active) {
        // Without an index the other installed packs are not listed, just the active one, which by
        // being active is on the device.
        rows.push_back({ active->code(), active->english(), active->name(), tx(u"On this device"_s) });
    }
    return rows;
}

std::vector<LanguageRow> keptRows(std::vector<LanguageRow> rows, const QString& search, const QString& current)
{
    // The current row survives a search that does not match it, so the list still shows what is in
    // use.
    std::erase_if(rows, [&](const LanguageRow& row) {
        return row.code != current && !LanguagePickerController::matches(search, row.code, row.english, row.name);
    });
    return rows;
}

LanguagePickerController::LanguagePickerController(QObject* parent) : QAbstractListModel(parent)
{
    // Rows hold text already translated by `tx`, so they are made anew when the language changes.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &LanguagePickerController::rebuild);
    rebuild();
}

void LanguagePickerController::componentComplete()
{
    if (AppState* state = AppScope::instance().state()) {
        // The task starts at once and runs on after its handle is dropped; nothing here waits for
        // it.
        auto refreshing = state->prefs().languages().refreshIndex();
        Q_UNUSED(refreshing);
    }
}

bool LanguagePickerController::matches(
    const QString& search, const QString& code, const QString& english, const QString& name)
{
    // Trimmed and lowercased as the three fields are lowercased, so " GER" finds "German". A
    // search of blanks alone matches each row.
    const QString needle = search.trimmed().toLower();
    return needle.isEmpty() || code.toLower().contains(needle) || name.toLower().contains(needle)
        || english.toLower().contains(needle);
}

int LanguagePickerController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LanguagePickerController::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LanguageRow& row = m_rows[size_t(index.row())];
    switch (role) {
    case CodeRole:
        return row.code;
    case NameRole:
        return row.name;
    case SubtitleRole:
        // For instance "German · On this device"; a row without a note shows no dangling dot.
        return row.note.isEmpty() ? row.english : row.english + u" · "_s + row.note;
    case CurrentRole:
        return row.code == m_current;
    case InstallingRole:
        // An empty optional equals no string, so no row is marked while nothing installs.
        return m_installing == row.code;
    default:
        return {};
    }
}

QHash<int, QByteArray> LanguagePickerController::roleNames() const
{
    return { { CodeRole, "code" }, { NameRole, "name" }, { SubtitleRole, "subtitle" }, { CurrentRole, "current" },
        { InstallingRole, "installing" } };
}

void LanguagePickerController::setSearch(const QString& text)
{
    if (text == m_search)
        return;
    m_search = text;
    // No signal of its own here: `rebuild` emits `changed` once the rows fit the new text.
    rebuild();
}

QString LanguagePickerController::emptyLine() const
{
    // Trimmed as in `matches`, so the sentence quotes what was searched for. While the index is
    // unknown or empty it stays away, as there is no published list to have searched.
    const QString trimmed = m_search.trimmed();
    if (m_rows.size() > 1 || trimmed.isEmpty() || !m_indexKnown || !m_indexNonEmpty)
        return {};
    return tx(u"No language matches “"_s) + trimmed + u"”."_s;
}

QString LanguagePickerController::note() const
{
    // The host is read from the store's own origin, so the sentence follows that setting.
    const QString host = QUrl(LangStore::defaults().origin).host();
    return tx(u"Languages come from "_s) + host
        + tx(u" when you pick one, signed by Velkani and checked on this device. Nothing about you is sent."_s);
}

void LanguagePickerController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &LanguagePickerController::rebuild);
    const std::shared_ptr<const LangPack>& active = Lang::instance().pack();
    m_current = active ? active->code() : u"en"_s;
    std::optional<std::vector<LangIndexEntry>> index;
    std::map<QString, QString> installed;
    // Cleared first, so that without a state the picker shows the index as pending and keeps no
    // old error or install mark.
    m_installing.reset();
    m_indexKnown = false;
    m_indexError.reset();
    if (state) {
        const LanguageSwitch& languages = state->prefs().languages();
        // Copied just when known: an absent index makes `languageRows` fall back to the active
        // pack, while a known but empty one does not.
        if (languages.indexKnown())
            index = languages.index();
        installed = languages.installed();
        m_installing = languages.busyCode();
        m_indexKnown = languages.indexKnown();
        m_indexError = languages.indexError();
    }
    m_indexNonEmpty = index && !index->empty();
    beginResetModel();
    // `m_current` has to be set by now, since the filter keeps that row.
    m_rows = keptRows(languageRows(index, installed, active.get()), m_search, m_current);
    endResetModel();
    Q_EMIT changed();
}

void LanguagePickerController::pick(QQuickItem* sheet, const QString& code)
{
    // The state's own mark: a switch started by this very tap counts before
    // any rebuild has run.
    AppState* state = AppScope::instance().state();
    // Picking the current language does nothing, except for English, which goes through to the
    // state even when current.
    if (!state || state->prefs().languages().busyCode() || (code == m_current && code != u"en"))
        return;
    auto picking = runPick(NoticeSlot::messengerOf(sheet), code);
    Q_UNUSED(picking);
}

QCoro::Task<> LanguagePickerController::runPick(QPointer<QQuickItem> messenger, QString code)
{
    // The controller may be destroyed while a pack is fetched; after the wait it is touched
    // through this pointer alone.
    QPointer<LanguagePickerController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto switching = state->prefs().useLanguage(code);
    const std::optional<QString> error = co_await std::move(switching);
    if (!self)
        co_return;
    if (!error) {
        Q_EMIT closeRequested();
        co_return;
    }
    // The sheet stays open on an error, so another language can be picked.
    if (messenger)
        NoticeSlot::instance()->messengerBrandSnack(messenger, *error, u"error"_s);
}

} // namespace velkani
