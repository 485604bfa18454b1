/*
 * Writes a plain copy of a message's media into the Downloads folder. save() has MediaTmpCopies
 * make a temporary file, settles the folder and a cleaned name, and hands a copy job to the worker
 * pool. That job goes through copyInto() to createFree(), which claims a free name by creating the
 * file. Failures come back as short reason strings in Outcome, and save() logs them only while the
 * state still lives.
 */
#include "app/state/media/media_access_downloads.h"

#include "app/data/velkani_storage.h"
#include "app/state/common/state_log.h"
#include "app/state/media/media_tmp_copies.h"
#include "app/util/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr qint64 kCopyBlock = 1048576;

// "report.pdf" -> {"report", ".pdf"}; no extension for a first or missing dot.
std::pair<QString, QString> splitExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return { name, QString() };
    return { name.left(dot), name.mid(dot) };
}

bool nameTaken(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, yet exclusive creation still fails
    // on it. Without the second test such a name would end the copy as "create_fail" instead of
    // moving on to the next number.
    return info.exists() || info.isSymLink();
}

bool copyBytes(QFile& from, QFile& to)
{
    while (!from.atEnd()) {
        const QByteArray block = from.read(kCopyBlock);
        if (block.isEmpty() || to.write(block) != block.size())
            return false;
    }
    // The flush brings out write errors still hidden in QFile's buffer while the caller can still
    // remove the target.
    return from.error() == QFileDevice::NoError && to.flush();
}

} // namespace

std::optional<QString> MediaAccessDownloads::downloadsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    return folder;
}

MediaAccessDownloads::MediaAccessDownloads(MediaTmpCopies& copies, const LifeToken& life)
    : m_copies(copies), m_life(life)
{
}

QString MediaAccessDownloads::safeName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    // Control characters go first, because dropping one from between two dots leaves a ".." that
    // the later steps must still see. "x/..a..b.pdf" ends as "ab.pdf".
    for (const QChar c : name) {
        if (c.category() != QChar::Other_Control)
            clean.append(c);
    }
    clean = clean.mid(std::max(clean.lastIndexOf(u'/'), clean.lastIndexOf(u'\\')) + 1);
    while (clean.contains(u".."_s))
        clean.replace(u".."_s, QString());
    qsizetype dots = 0;
    while (dots < clean.size() && clean[dots] == u'.')
        ++dots;
    return clean.mid(dots);
}

MediaAccessDownloads::Outcome MediaAccessDownloads::copyInto(
    const QString& source, const QString& folder, const QString& name)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return { std::nullopt, u"read_fail"_s };
    const auto [base, extension] = splitExtension(name);
    return createFree(folder, base, extension, [&from](QFile& to) { return copyBytes(from, to); });
}

MediaAccessDownloads::Outcome MediaAccessDownloads::createFree(
    const QString& folder, const QString& base, const QString& extension, const std::function<bool(QFile&)>& fill)
{
    for (int n = 0; n < kNameTries; ++n) {
        const QString target
            = folder + u'/' + base + (n == 0 ? QString() : u" ("_s + QString::number(n) + u')') + extension;
        QFile to(target);
        // Creating the file is itself the test for a free name, so nothing can slip in between.
        // After "report.pdf" comes "report (1).pdf", up to "report (9999).pdf".
        if (!to.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (nameTaken(target))
                continue;
            return { std::nullopt, u"create_fail"_s };
        }
        if (!fill(to)) {
            to.remove();
            return { std::nullopt, u"write_fail"_s };
        }
        return { target, QString() };
    }
    return { std::nullopt, u"no_free_name"_s };
}

QCoro::Task<std::optional<QString>> MediaAccessDownloads::save(Message message)
{
    const LifeToken::Watch life = m_life.watch();
    auto copying = m_copies.make(message, true);
    const std::optional<QString> tmp = co_await std::move(copying);
    if (!tmp)
        co_return std::nullopt;
    Outcome outcome { std::nullopt, u"no_downloads"_s };
    if (const std::optional<QString> folder = downloadsFolder()) {
        QString name = safeName(message.mediaName().value_or(QString()));
        if (name.isEmpty())
            name = safeName(tmp->section(u'/', -1));
        // The job owns copies of all it needs and calls a static method, so it may outlive this
        // object.
        auto job = [source = *tmp, folder = *folder, name] { return copyInto(source, folder, name); };
        auto running = runOnWorker(std::move(job));
        outcome = co_await std::move(running);
    }
    // The plain copy goes whatever became of the state or the copy.
    VelkaniStorage::instance().disposeTmp(*tmp);
    if (life.gone())
        co_return std::nullopt;
    if (!outcome.path) {
        logState(u"error"_s, u"download_fail"_s, Json { { "err", outcome.err } });
        co_return std::nullopt;
    }
    logState(u"media"_s, u"download_ok"_s, Json::object());
    co_return outcome.path;
}

} // namespace velkani
