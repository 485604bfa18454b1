// Store B, the decoy database, and the mirror that keeps it.
#include "app/data/message_store.h"

#include "app/data/account_slots.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store_internal.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Shorter keys are refused: store B's key is 32 random bytes in hex.
constexpr qsizetype kMinStoreBKeyChars = 32;

// Opens store B without healing; null on any failure.
std::shared_ptr<DbConnection> openStoreB(const QString& path, const QString& key)
{
    try {
        DbProblems ignored;
        return openDatabase(path, storeSchemaSteps(ignored), key);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

QString MessageStore::storeBPath()
{
    QString dir;
    try {
        dir = getDatabasesPath();
    } catch (const std::exception&) {
        // Without an application-support folder the path is relative; its
        // opening then fails like any other.
    }
    QDir().mkpath(dir);
    return dir + u'/' + storeBFileName(AccountSlots::current());
}

QCoro::Task<bool> MessageStore::ensureStoreB(QString key)
{
    if (key.size() < kMinStoreBKeyChars)
        co_return false;
    const QString path = storeBPath();
    auto job = [path, key] {
        if (QFileInfo::exists(path))
            return false;
        return openStoreB(path, key) != nullptr;
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<> MessageStore::enableMirror(QString key)
{
    if (m_decoyActive || m_mirror)
        co_return;
    const QString path = storeBPath();
    auto job = [path, key] {
        using Opened = Handoff<std::shared_ptr<DbConnection>>;
        return QFileInfo::exists(path) ? Opened(openStoreB(path, key)) : Opened();
    };
    auto task = databaseThread().run(std::move(job));
    auto opened = co_await std::move(task);
    auto mirror = opened.take();
    // Decoy mode may have begun while store B was opening.
    if (m_decoyActive || m_mirror)
        co_await release(std::move(mirror));
    else
        m_mirror = std::move(mirror);
}

QCoro::Task<> MessageStore::disableMirror()
{
    co_await release(std::move(m_mirror));
}

} // namespace velkani
