/*
 * Keeps backups in the iCloud folder whose path the host app gives over a method channel. The
 * first operation that needs the folder asks for it through _f, which builds a FolderDestination
 * and keeps it; the file work is then passed on to that object. What is added here is the handling
 * of backups that are present only as a hidden placeholder: list includes them, download asks the
 * host to fetch them and polls for the real file, and remove deletes the placeholder too.
 */
#include "app/backup/destinations/dest_icloud.h"

#include "app/backup/backup_names.h"
#include "app/backup/backup_texts.h"
#include "app/l10n/lang.h"
#include "app/net/transport/pending.h"
#include "app/util/clock.h"
#include "channels/method_channel.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kChannel = u"velkani/icloud"_s;

// Not owned here. While it is null, a destination built with it gets no usable answer from askHost
// and reports the folder as unavailable.
channels::BinaryMessenger* g_hostMessenger = nullptr;

// For example, "a.bak" gives ".a.bak.icloud"; list does the reverse.
QString placeholderOf(const QString& name)
{
    return u'.' + name + u".icloud"_s;
}

// The answer of one call: a text, a flag, or nothing usable.
struct HostAnswer {
    std::optional<QString> text;
    bool yes = false;
};

// The host's answer to `method`; nothing usable for no messenger, no
// handler, an error or no answer within the limit.
QCoro::Task<HostAnswer> askHost(channels::BinaryMessenger* messenger, QString method, channels::EncodableValue argument)
{
    if (!messenger)
        co_return HostAnswer {};
    channels::MethodChannel channel(*messenger, kChannel);
    // Shared by both callbacks, because the one that loses the race, a late answer or the timer,
    // may still run after this coroutine has ended.
    auto answer = std::make_shared<Pending<HostAnswer>>();
    channel.invoke(method, argument, [answer](channels::MethodResult result) {
        HostAnswer got;
        if (result.ok()) {
            const auto& value = result.value.variant();
            // The text serves "dir" and the flag serves "download". A value of another type leaves
            // both at their defaults, which the callers treat as no answer.
            if (const auto* text = std::get_if<QString>(&value))
                got.text = *text;
            if (const auto* flag = std::get_if<bool>(&value))
                got.yes = *flag;
        }
        answer->resolve(std::move(got));
    });
    // The same limit covers each host call. For "download" it bounds only the host's reply that
    // fetching has begun, not the fetch itself, which has kDownloadLimit.
    const auto limit = Clock::instance().schedule(
        std::chrono::duration_cast<std::chrono::milliseconds>(ICloudDestination::kDirLimit),
        [answer] { answer->resolve(HostAnswer {}); });
    co_return co_await answer->wait();
}

} // namespace

ICloudDestination::ICloudDestination(channels::BinaryMessenger* messenger) : m_messenger(messenger)
{
}

ICloudDestination::~ICloudDestination() = default;

channels::BinaryMessenger* ICloudDestination::hostMessenger()
{
    return g_hostMessenger;
}

void ICloudDestination::setHostMessenger(channels::BinaryMessenger* messenger)
{
    g_hostMessenger = messenger;
}

QCoro::Task<std::optional<QString>> ICloudDestination::dir()
{
    auto asking = askHost(m_messenger, u"dir"_s, channels::EncodableValue());
    const HostAnswer answer = co_await std::move(asking);
    co_return answer.text;
}

// Only success is remembered: after a failure m_folder stays empty and the next operation asks the
// host again, so signing in to iCloud later works with the same object. The returned pointer
// belongs to m_folder.
QCoro::Task<FolderDestination*> ICloudDestination::_f()
{
    if (!m_folder) {
        auto asking = dir();
        const std::optional<QString> path = co_await std::move(asking);
        if (!path || path->isEmpty())
            throw BackupDestError(BackupDestCode::unavailable,
                tx(u"%1 is not available. Sign in to iCloud in Settings and turn on %1 (and Velkani under it)."_s)
                    .arg(BackupTexts::kICloudName));
        m_folder = std::make_unique<FolderDestination>(*path, u"icloud"_s);
    }
    co_return m_folder.get();
}

QCoro::Task<> ICloudDestination::check()
{
    auto finding = _f();
    FolderDestination* folder = co_await std::move(finding);
    auto checking = folder->check();
    co_await std::move(checking);
}

QCoro::Task<> ICloudDestination::upload(QString file, QString name, BackupProgress progress)
{
    auto finding = _f();
    FolderDestination* folder = co_await std::move(finding);
    auto uploading = folder->upload(std::move(file), std::move(name), std::move(progress));
    co_await std::move(uploading);
}

QCoro::Task<std::vector<RemoteBackup>> ICloudDestination::list()
{
    auto finding = _f();
    FolderDestination* folder = co_await std::move(finding);
    auto listing = folder->list();
    std::vector<RemoteBackup> entries = co_await std::move(listing);
    const QDir container(folder->path());
    if (container.exists()) {
        // Placeholders begin with a dot, so QDir leaves them out unless Hidden is given.
        for (const QString& file : container.entryList(QDir::Files | QDir::Hidden)) {
            if (!file.startsWith(u'.') || !file.endsWith(u".icloud"_s))
                continue;
            // Takes off the leading dot and the seven characters of ".icloud": for
            // ".a.bak.icloud", 13 characters long, 5 are kept from position 1, giving "a.bak".
            const QString name = file.mid(1, file.size() - 1 - int(qstrlen(".icloud")));
            // When the real file and its placeholder are both there, the entry with the real size
            // stays and no second one is added.
            const bool listed = std::any_of(
                entries.begin(), entries.end(), [&](const RemoteBackup& entry) { return entry.name == name; });
            // The size is not known until the file is brought down, so it is 0, and the time is
            // read from the name.
            if (BackupNames::isOurs(name) && !listed)
                entries.push_back(RemoteBackup { name, 0, BackupNames::timeOf(name), std::nullopt });
        }
    }
    // Sorted again, since the placeholders were appended behind a finished list.
    co_return BackupNames::newestFirst(std::move(entries));
}

QCoro::Task<> ICloudDestination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    auto finding = _f();
    FolderDestination* folder = co_await std::move(finding);
    const QString path = folder->path() + u'/' + item.name;
    if (!QFileInfo::exists(path)) {
        // The host is given the path of the real file, not of the placeholder. No answer in time
        // leaves the flag false and ends like a refusal.
        auto asking = askHost(m_messenger, u"download"_s, channels::EncodableValue(path));
        const HostAnswer started = co_await std::move(asking);
        if (!started.yes)
            throw BackupDestError(BackupDestCode::network, tx(u"iCloud could not start bringing that backup down."_s));
        const qint64 until
            = Clock::instance().nowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(kDownloadLimit).count();
        // Existence is tested before the time, so a file that arrives during the last pause is
        // still accepted.
        while (!QFileInfo::exists(path)) {
            if (Clock::instance().nowMs() >= until)
                throw BackupDestError(BackupDestCode::network,
                    tx(u"iCloud has not brought the backup down yet. Stay connected and try again."_s));
            co_await delayFor(kDownloadPoll);
        }
    }
    // The size is read from disk again because a backup listed from its placeholder carries 0,
    // which would give the progress a wrong total.
    auto copying = folder->download(RemoteBackup { item.name, QFileInfo(path).size(), item.modified, std::nullopt },
        std::move(file), std::move(progress));
    co_await std::move(copying);
}

QCoro::Task<> ICloudDestination::remove(RemoteBackup item)
{
    auto finding = _f();
    FolderDestination* folder = co_await std::move(finding);
    // Copied first, since item is moved away in the next step and the name is needed afterwards.
    const QString name = item.name;
    // A backup present only as a placeholder has no real file to delete; the folder passes over
    // that without an error, and the step below removes the placeholder.
    auto removing = folder->remove(std::move(item));
    co_await std::move(removing);
    // Only a plain backup name can name its placeholder in the folder.
    if (BackupNames::isOurs(name))
        QFile::remove(folder->path() + u'/' + placeholderOf(name));
}

} // namespace velkani
