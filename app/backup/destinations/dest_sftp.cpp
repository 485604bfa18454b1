/*
 * Runs backup operations on an SSH server's folder by handing each one, as a callable, to _with.
 * That method takes a fresh SftpLink through a fixed order: connect, judge the host key, log in,
 * run the callable, close. The blocking steps go to the worker pool one at a time, and the
 * coroutine judges the key between them, so no worker is held while the user thinks. Failures of
 * any stage are gathered in one place and turned by mapped into the error the caller sees.
 * Operations share just the constant settings, folder and prompt.
 */
#include "app/backup/destinations/dest_sftp.h"

#include "app/backup/backup_names.h"
#include "app/l10n/lang.h"
#include "app/util/one_shot.h"
#include "app/util/worker.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

using std::chrono::steady_clock;

// Limits connecting only and is passed to the link together with the longer login limit.
constexpr std::chrono::seconds kSshConnectLimit { 15 };
// From the start of the handshake to a logged-in session, the user's answer
// about the host key included; afterwards the longest silence of a request.
constexpr std::chrono::seconds kLoginLimit { 30 };

QString normalisedFolder(QString folder)
{
    if (folder.isEmpty())
        return u"."_s;
    // "backups/" becomes "backups", so that _p can always put its own "/" before the name. The
    // size test keeps "/" from becoming empty.
    if (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

// Asks the question and settles `answer` with the reply; a failure of the
// question counts as no.
QCoro::Task<> ask(HostKeyPrompt prompt, QString fingerprint, OneShot<bool> answer)
{
    bool accepted = false;
    try {
        auto asking = prompt(fingerprint);
        accepted = co_await std::move(asking);
    } catch (...) {
        // Without this handler a failing question would leave `answer` unsettled, and judgeHostKey
        // would wait until its deadline and report a timeout instead of a refusal.
        accepted = false;
    }
    answer.complete(accepted);
}

// The pinned fingerprint must match exactly; with none pinned only a
// question answered yes within the login limit accepts the key.
QCoro::Task<> judgeHostKey(
    std::optional<QString> pinned, HostKeyPrompt prompt, QString fingerprint, steady_clock::time_point deadline)
{
    // With a pinned fingerprint the user is never asked, not even when the key differs; a mismatch
    // is final.
    if (pinned) {
        if (*pinned != fingerprint)
            throw SftpFailure(SftpFailure::Kind::hostKey, "HostKeyError");
        co_return;
    }
    // With nothing pinned and nobody to ask, an unknown key is refused.
    if (!prompt)
        throw SftpFailure(SftpFailure::Kind::hostKey, "HostKeyError");
    OneShot<bool> pending;
    // The asking coroutine runs on by itself; a late answer finds the wait over.
    ask(std::move(prompt), std::move(fingerprint), pending);
    // The time left can be negative when connecting used it all up, and is then raised to 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    const std::optional<bool> answer = co_await pending.wait(std::max(left, std::chrono::milliseconds(0)));
    // No answer in time is a timeout, which mapped reports as a network failure; an answer of no
    // is a host key failure.
    if (!answer)
        throw SftpFailure(SftpFailure::Kind::timedOut, "TimeoutError");
    if (!*answer)
        throw SftpFailure(SftpFailure::Kind::hostKey, "HostKeyError");
}

// Rethrows the stored exception to sort it by type. `pinned` only chooses the host key sentence:
// changed since it was added, or not accepted.
BackupDestError mapped(const std::exception_ptr& failure, bool pinned)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackupDestError& error) {
        // An error that is already in the caller's terms passes through unchanged.
        return error;
    } catch (const SftpFailure& error) {
        switch (error.kind()) {
        case SftpFailure::Kind::hostKey:
            return BackupDestError(BackupDestCode::hostKey,
                pinned ? tx(u"The server\u2019s identity changed since you added it. If you did not change the server, "
                            u"someone may be in the way; remove it and add it again only if you trust it."_s)
                       : tx(u"The server\u2019s identity was not accepted, so nothing was sent."_s));
        case SftpFailure::Kind::auth:
            return BackupDestError(
                BackupDestCode::auth, tx(u"Your server did not accept the user name, password or key."_s));
        case SftpFailure::Kind::unreachable:
            return BackupDestError(BackupDestCode::network,
                tx(u"Could not reach your server. Check the address, the port and the connection."_s));
        case SftpFailure::Kind::timedOut:
            return BackupDestError(BackupDestCode::network, tx(u"Your server did not answer in time."_s));
        case SftpFailure::Kind::status:
            return BackupDestError(BackupDestCode::refused,
                tx(u"Your server refused the file operation (%1). Check the folder and its permissions."_s)
                    .arg(error.status()));
        case SftpFailure::Kind::other:
            // Leaves the switch for the general sentence below, which shows the text of what().
            break;
        }
        return BackupDestError(BackupDestCode::network,
            tx(u"The connection to your server failed (%1)."_s).arg(QString::fromLatin1(error.what())));
    } catch (...) {
        // An exception of another type is named only by a fixed word, as nothing is known of its
        // contents.
        return BackupDestError(
            BackupDestCode::network, tx(u"The connection to your server failed (%1)."_s).arg(u"Exception"_s));
    }
}

// Progress from the worker, handed to the main thread in order.
SftpProgress progressOnMainThread(BackupProgress progress, qint64 total)
{
    // Gives a function that does nothing, so the link can report without testing for a missing
    // callback.
    if (!progress)
        return [](qint64) {};
    return [progress = std::move(progress), total](qint64 done) {
        // Queued, so the worker does not wait for the report to be shown. The queued call holds
        // its own copies and can run after the worker's callable is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [progress, done, total] { progress(done, total); }, Qt::QueuedConnection);
    };
}

} // namespace

SftpDestination::SftpDestination(SftpSettings settings, QString folder, HostKeyPrompt confirmHostKey)
    : m_settings(std::move(settings)), m_folder(normalisedFolder(std::move(folder))),
      m_confirmHostKey(std::move(confirmHostKey))
{
}

QString SftpDestination::fingerprintOf(const QString& type, const QByteArray& digest)
{
    // The bytes 0a ff under type ssh-rsa are written "ssh-rsa MD5:0a:ff". judgeHostKey compares
    // this text as a whole, so changing the format would make every pinned fingerprint fail.
    return type + u" MD5:"_s + QString::fromLatin1(digest.toHex(':'));
}

QString SftpDestination::_p(const QString& name) const
{
    // For the login folder "." and the name N this gives "./N".
    return m_folder + u'/' + name;
}

// Connects, judges the host key, logs in and runs `work` on the worker
// pool; the connection is closed before the result or the mapped failure
// is passed on.
template <typename Work> auto SftpDestination::_with(Work work) const
{
    using Result = std::invoke_result_t<Work&, SftpLink&>;
    // The coroutine takes all it needs as parameters and captures nothing. Parameters are copied
    // into the coroutine's frame, whereas captures would die with this temporary lambda while the
    // work is still suspended.
    return [](SftpSettings settings, HostKeyPrompt prompt, Work work) -> QCoro::Task<Result> {
        // Shared, so that each callable on the worker pool keeps the link alive for as long as it
        // runs.
        const auto link = std::make_shared<SftpLink>();
        std::exception_ptr failure;
        // Work without a result stores a bool instead, since an optional of void does not exist.
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
        try {
            // Taken before connecting, so that time counts too: if connecting takes 10 s, 20 s
            // remain for the question and the login.
            const auto deadline = steady_clock::now() + kLoginLimit;
            auto connecting = runOnWorker([link, host = settings.host, port = settings.port] {
                return link->connect(host, port, kSshConnectLimit, kLoginLimit);
            });
            const SftpHostKey presented = co_await std::move(connecting);
            auto judging = judgeHostKey(
                settings.hostKey, std::move(prompt), fingerprintOf(presented.type, presented.md5), deadline);
            co_await std::move(judging);
            auto working = runOnWorker([link, credentials = settings.credentials, deadline, work]() mutable {
                // The credentials are first used here, after judgeHostKey has returned without
                // throwing. Moving this step earlier would send them to a server whose key nobody
                // has accepted.
                link->authenticate(credentials, deadline);
                if constexpr (std::is_void_v<Result>) {
                    work(*link);
                    return true;
                } else {
                    return work(*link);
                }
            });
            result = co_await std::move(working);
        } catch (...) {
            failure = std::current_exception();
        }
        // Runs after success and failure alike, and outside the handler because it has to be
        // awaited.
        auto closing = runOnWorker([link] { link->close(); });
        co_await std::move(closing);
        if (failure)
            throw mapped(failure, settings.hostKey.has_value());
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*result);
    }(m_settings, m_confirmHostKey, std::move(work));
}

QCoro::Task<> SftpDestination::check()
{
    // Creating the folder is the test: it needs a working login and a usable path.
    auto running = _with([folder = m_folder](SftpLink& link) { link.makeFolders(folder); });
    co_await std::move(running);
}

QCoro::Task<std::vector<RemoteBackup>> SftpDestination::list()
{
    auto running = _with([folder = m_folder](SftpLink& link) { return link.listFolder(folder); });
    // A listing without a value is treated as a place with no backups, not as an error.
    const std::optional<std::vector<SftpEntry>> entries = co_await std::move(running);
    std::vector<RemoteBackup> items;
    for (const SftpEntry& entry : entries.value_or(std::vector<SftpEntry> {})) {
        if (BackupNames::isOurs(entry.name))
            items.push_back(RemoteBackup { entry.name, entry.size, entry.modified, std::nullopt });
    }
    co_return BackupNames::newestFirst(std::move(items));
}

QCoro::Task<> SftpDestination::upload(QString file, QString name, BackupProgress progress)
{
    const qint64 total = QFileInfo(file).size();
    // The callable runs on a worker, so it captures copies and does not reach back into this
    // object. For the name N it writes to ".N.part" in the folder.
    auto running = _with([folder = m_folder, file, part = _p(u'.' + name + u".part"_s), target = _p(name),
                             report = progressOnMainThread(progress, total)](SftpLink& link) {
        link.makeFolders(folder);
        link.put(file, part, report);
        // Comes last because a throw from put skips it, so the final name appears only after the
        // whole file was written.
        link.rename(part, target);
    });
    co_await std::move(running);
    if (progress)
        progress(total, total);
}

QCoro::Task<> SftpDestination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    auto running = _with([path = _p(item.name), file, report = progressOnMainThread(progress, item.size)](
                             SftpLink& link) { link.get(path, file, report); });
    co_await std::move(running);
}

QCoro::Task<> SftpDestination::remove(RemoteBackup item)
{
    // Names that are not backups are ignored before any connection is opened.
    if (!BackupNames::isOurs(item.name))
        co_return;
    auto running = _with([path = _p(item.name)](SftpLink& link) { link.remove(path); });
    co_await std::move(running);
}

} // namespace velkani
