/*
 * Writes the contacts export, hands it to a folder the user picks, and reads a picked file back
 * in. An export runs in two halves joined by `m_written`: `runExport` stores the path and emits
 * `folderWanted`, and `saveInto` later takes the path out and finishes the job. An import is one
 * pass from the picked URL to a notice. Both coroutines are started and not awaited, so they catch
 * their own exceptions and check that the page and this object still exist after each wait.
 */
#include "app/screens/settings/contacts_file_flows.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringDecoder>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The page may be destroyed while a coroutine waits; a null page drops the notice.
void contactsNotice(QQuickItem* page, const QString& text, const QString& kind)
{
    if (page)
        showVelkaniSnack(page, NoticeArgs { .text = text, .kind = kind });
}

QString pickedPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// Copies `from` to `to` whole, synced to disk before it replaces any file
// of that name; false on any failure, leaving no partial file.
bool copyWholeFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // A failed read can return an empty or short array, so only `error()` tells it from a file
    // that is really empty or short.
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    QSaveFile target(to);
    // The order matters: `commit` is reached only after a complete write. Without a commit,
    // `QSaveFile` drops its temporary file and an existing target keeps its old content.
    return target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size() && target.commit();
}

// The text of `bytes` when they are valid UTF-8.
std::optional<QString> strictUtf8Text(const QByteArray& bytes)
{
    // Stateless makes a multi-byte character cut off at the end of the bytes count as an error,
    // instead of being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to `QString`, so `hasError` has to be asked after
    // it.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void ContactsFileFlows::exportContacts(QQuickItem* page)
{
    runExport(page);
}

QCoro::Task<> ContactsFileFlows::runExport(QPointer<QQuickItem> page)
{
    // `this` is not kept alive by the coroutine; no member may be touched after the wait until
    // `self` has been checked.
    QPointer<ContactsFileFlows> self = this;
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto exporting = state->contacts().exportContactsToFile();
        const std::optional<QString> path = co_await std::move(exporting);
        // With the page or this object gone nobody can pick a folder any more, so the file just
        // written is deleted here.
        if (!self || !page) {
            if (path)
                QFile::remove(*path);
            co_return;
        }
        if (!path) {
            contactsNotice(page, u"Could not write the contacts file."_s, u"error"_s);
            co_return;
        }
        // An earlier export may still be waiting for its folder; its file goes first, as
        // `m_written` can track only one.
        if (m_written)
            QFile::remove(*std::exchange(m_written, std::nullopt));
        m_written = path;
        // Emitted after `m_written` is set, because a handler may call `saveInto` straight away.
        Q_EMIT folderWanted();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"contacts_export", error);
    }
}

void ContactsFileFlows::saveInto(QQuickItem* page, const QUrl& folder)
{
    // Taking the path out makes a second call for the same export return without doing anything.
    const std::optional<QString> written = std::exchange(m_written, std::nullopt);
    if (!written)
        return;
    // The file holds the user's contacts: it leaves the private folder
    // whatever the outcome.
    const auto removeWritten = qScopeGuard([&] { QFile::remove(*written); });
    if (folder.isEmpty())
        return;
    const QString name = QFileInfo(*written).fileName();
    if (!copyWholeFile(*written, pickedPath(folder) + u'/' + name)) {
        contactsNotice(page, u"Could not save the contacts file there."_s, u"error"_s);
        return;
    }
    contactsNotice(page, u"Contacts saved to "_s + name + u" \u2713"_s, u"success"_s);
}

void ContactsFileFlows::importFrom(QQuickItem* page, const QUrl& file)
{
    // A cancelled picker gives an empty URL and ends here without a notice.
    if (!file.isEmpty())
        runImport(page, pickedPath(file));
}

// `path` is taken by value so that the coroutine owns it; a reference to the caller's temporary
// would dangle after the first wait.
QCoro::Task<> ContactsFileFlows::runImport(QPointer<QQuickItem> page, QString path)
{
    QPointer<ContactsFileFlows> self = this;
    try {
        AppState* state = AppScope::instance().state();
        if (!state || !page)
            co_return;
        QFile source(path);
        const bool opened = source.open(QIODevice::ReadOnly);
        const QByteArray bytes = opened ? source.readAll() : QByteArray();
        // A failed open, a failed read and invalid UTF-8 all end as no text and share one notice.
        // An empty file is valid text and goes on to the import.
        const std::optional<QString> text
            = opened && source.error() == QFileDevice::NoError ? strictUtf8Text(bytes) : std::nullopt;
        if (!text) {
            contactsNotice(page, u"That file could not be read."_s, u"error"_s);
            co_return;
        }
        auto importing = state->contacts().importContactsFromText(*text);
        const std::optional<std::pair<int, int>> result = co_await std::move(importing);
        if (!self || !page)
            co_return;
        // The pair is added, then skipped: (3, 1) reads "Added 3 :Handles (1 skipped).", while (0,
        // 4) reports nothing new with 4 not used.
        if (!result)
            contactsNotice(page, u"That is not a Velkani contacts file."_s, u"error"_s);
        else if (result->first > 0)
            contactsNotice(
                page, u"Added %1 :Handles (%2 skipped)."_s.arg(result->first).arg(result->second), u"success"_s);
        else
            contactsNotice(
                page, u"Nothing new to add \u2014 %1 already here or not usable."_s.arg(result->second), u"info"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"contacts_import", error);
    }
}

} // namespace velkani
