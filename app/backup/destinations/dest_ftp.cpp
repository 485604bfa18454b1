/*
 * Stores backups in one folder of an FTP server. Every operation goes through _with, which copies
 * the settings, opens a session, runs the given work in it, closes it and then hands on the result
 * or the failure, so operations share no connection. Paths sent to the server are built by _p, or
 * by _mkdirs while it creates the folder. An upload runs in a fixed order: make the folder, store
 * under the hidden name, compare sizes, rename.
 */
#include "app/backup/destinations/dest_ftp.h"

#include "app/backup/backup_names.h"
#include "app/l10n/lang.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Takes off one slash, so that _p can join with its own: "/srv/b/" becomes "/srv/b", and a backup
// x is then addressed as "/srv/b/x".
QString withoutFinalSlash(QString folder)
{
    if (folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

} // namespace

FtpDestination::FtpDestination(FtpSettings settings, QString folder)
    : m_settings(std::move(settings)), m_folder(withoutFinalSlash(std::move(folder)))
{
}

QString FtpDestination::_p(const QString& name) const
{
    // An empty folder gives the bare name, which the server resolves against the login directory;
    // a leading slash here would point at the root instead.
    return m_folder.isEmpty() ? name : m_folder + u'/' + name;
}

// Runs `operation` in a session of its own; the session is closed before
// the result or the failure is passed on.
template <typename Operation> auto FtpDestination::_with(Operation operation) const
{
    using Result = typename decltype(operation(std::declval<FtpSession&>()))::value_type;
    // Settings and work are parameters, not captures: the closure is a temporary that is gone once
    // _with returns, while parameters are kept in the coroutine's frame until it ends. The
    // captures of the work therefore stay valid while its own coroutine is suspended.
    return [](FtpSettings settings, Operation work) -> QCoro::Task<Result> {
        FtpSession session(std::move(settings));
        std::exception_ptr failure;
        // A void result cannot be held in an optional, so bool stands in for it.
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
        // Opening is inside the try as well, so a failed login still reaches the close below. The
        // exception is stored because co_await is not allowed inside a catch handler.
        try {
            auto opening = session.open();
            co_await std::move(opening);
            auto working = work(session);
            if constexpr (std::is_void_v<Result>) {
                co_await std::move(working);
                result = true;
            } else {
                result = co_await std::move(working);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        auto closing = session.close();
        co_await std::move(closing);
        if (failure)
            std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*result);
    }(m_settings, std::move(operation));
}

// Each prefix of the folder in turn; a directory that exists already is
// answered 521 or 550 by some servers, which is as good as made.
QCoro::Task<> FtpDestination::_mkdirs(FtpSession& session) const
{
    const QString folder = m_folder;
    if (folder.isEmpty())
        co_return;
    QString prefix = folder.startsWith(u'/') ? u"/"_s : QString();
    bool first = true;
    // For "/srv/backups" the prefix starts as "/" and the commands are MKD /srv and MKD
    // /srv/backups; for "a/b" they are MKD a and MKD a/b. Empty pieces from doubled slashes are
    // skipped.
    for (const QString& piece : folder.split(u'/', Qt::SkipEmptyParts)) {
        prefix += (first ? QString() : u"/"_s) + piece;
        first = false;
        auto making = session.cmd(u"MKD "_s + prefix);
        const FtpReply made = co_await std::move(making);
        if (made.code != 257 && made.code != 521 && made.code != 550)
            throw FtpSession::error(made);
    }
}

QCoro::Task<> FtpDestination::check()
{
    // With an empty folder _mkdirs sends nothing, and the check comes down to opening and closing
    // a session.
    auto running = _with([this](FtpSession& session) { return _mkdirs(session); });
    co_await std::move(running);
}

QCoro::Task<std::vector<RemoteBackup>> FtpDestination::list()
{
    auto running = _with([this](FtpSession& session) -> QCoro::Task<std::vector<RemoteBackup>> {
        auto naming = session.names(m_folder);
        const QStringList names = co_await std::move(naming);
        std::vector<RemoteBackup> items;
        for (const QString& name : names) {
            if (!BackupNames::isOurs(name))
                continue;
            // One round trip per backup, in the session that gave the names.
            auto sizing = session.cmd(u"SIZE "_s + _p(name));
            const FtpReply size = co_await std::move(sizing);
            // A server that does not answer SIZE with 213 still gets its backup listed, with size
            // 0.
            const qint64 bytes = size.code == 213 ? size.text.trimmed().toLongLong() : 0;
            items.push_back(RemoteBackup { name, bytes, std::nullopt, std::nullopt });
        }
        co_return BackupNames::newestFirst(std::move(items));
    });
    auto items = co_await std::move(running);
    co_return items;
}

QCoro::Task<> FtpDestination::upload(QString file, QString name, BackupProgress progress)
{
    auto running = _with([this, file, name, progress](FtpSession& session) -> QCoro::Task<> {
        auto making = _mkdirs(session);
        co_await std::move(making);
        // Taken before the transfer, as the yardstick for both the progress and the size check.
        const qint64 total = QFileInfo(file).size();
        const QString part = _p(u'.' + name + u".part"_s);
        auto storing = session.store(part, file, [&progress, total](qint64 sent) {
            if (progress)
                progress(sent, total);
        });
        co_await std::move(storing);

        auto sizing = session.cmd(u"SIZE "_s + part);
        const FtpReply size = co_await std::move(sizing);
        bool whole = false;
        // The size is compared only when the server answers 213. With a total of 1000, a reply of
        // 980 drops the part file and throws, and so does a text that is not a number, since whole
        // then stays false. Other replies let the upload go on to the rename.
        if (size.code == 213 && (size.text.trimmed().toLongLong(&whole) != total || !whole)) {
            auto dropping = session.cmd(u"DELE "_s + part);
            co_await std::move(dropping);
            throw BackupDestError(
                BackupDestCode::network, tx(u"The upload to your server was cut short. It is tried again later."_s));
        }
        // RNFR must be answered 350, meaning the server waits for the new name, and RNTO has to
        // follow directly, with no other command between.
        auto from = session.cmd(u"RNFR "_s + part);
        const FtpReply renaming = co_await std::move(from);
        if (renaming.code != 350)
            throw FtpSession::error(renaming);
        auto to = session.cmd(u"RNTO "_s + _p(name));
        const FtpReply renamed = co_await std::move(to);
        if (renamed.code != 250)
            throw FtpSession::error(renamed);
        if (progress)
            progress(total, total);
    });
    co_await std::move(running);
}

QCoro::Task<> FtpDestination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    // A plain lambda that passes on the session's own task; _with reads the result type from that
    // task, so no coroutine is needed here.
    auto running = _with([this, item, file, progress](FtpSession& session) {
        return session.retrieve(_p(item.name), file, item.size, progress);
    });
    co_await std::move(running);
}

QCoro::Task<> FtpDestination::remove(RemoteBackup item)
{
    // A foreign name returns before a session is opened, so nothing is sent to the server.
    if (!BackupNames::isOurs(item.name))
        co_return;
    auto running = _with([this, item](FtpSession& session) -> QCoro::Task<> {
        auto deleting = session.cmd(u"DELE "_s + _p(item.name));
        const FtpReply deleted = co_await std::move(deleting);
        if (deleted.code != 250)
            throw FtpSession::error(deleted);
    });
    co_await std::move(running);
}

} // namespace velkani
