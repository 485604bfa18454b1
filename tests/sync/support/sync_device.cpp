/*
 * Plays one device of a sync by answering a SyncSession's hooks from fields the test sets
 * beforehand and storing what the hooks are told in fields it reads afterwards. The session works
 * in the device's temporary folder, and its hooks point back at the device, so the device must
 * outlive the session. Running a session goes through a coroutine that turns its result or
 * exception into an outcome to poll.
 */
#include "tests/sync/support/sync_device.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {

SyncDevice::SyncDevice()
{
    QDir(m_dir.path()).mkpath(u"in"_s);
    QDir(m_dir.path()).mkpath(u"out"_s);
}

QString SyncDevice::receivedFolder() const
{
    return m_dir.path() + u"/in"_s;
}

QStringList SyncDevice::leftovers() const
{
    return QDir(m_dir.path() + u"/in"_s).entryList(QDir::Files) + QDir(m_dir.path() + u"/out"_s).entryList(QDir::Files);
}

std::shared_ptr<SyncSession> SyncDevice::session(std::shared_ptr<SyncTransport> transport)
{
    SyncSessionHooks hooks;
    hooks.manifest = [this]() -> QCoro::Task<Json> {
        Json copy = manifest;
        co_return copy;
    };
    hooks.delta = [this](Json other) -> QCoro::Task<std::optional<QString>> {
        otherManifest = other;
        // An unset delta creates no file; an empty but set one still writes a file of 0 bytes.
        if (!delta)
            co_return std::nullopt;
        const QString path = m_dir.path() + u"/out/delta.vlkb"_s;
        QFile file(path);
        // A short write counts as a failure too, so a truncated delta is not sent.
        if (!file.open(QIODevice::WriteOnly) || file.write(*delta) != delta->size())
            throw std::runtime_error("could not write the test delta");
        co_return path;
    };
    hooks.importDelta = [this](QString path) -> QCoro::Task<std::optional<qint64>> {
        imported = true;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            importedBytes = file.readAll();
        // Two optionals are nested: an unset outer one gives the byte count, while an outer one
        // holding nullopt makes the hook answer nullopt.
        if (importAnswer)
            co_return *importAnswer;
        co_return importedBytes.size();
    };
    hooks.log = [this](QString action, Json data) { events.emplace_back(action, data); };
    hooks.progress = [this](qint64, qint64, qint64 received, qint64) { progressReceived = received; };
    hooks.stage = [this](SyncStage stage) { stages.push_back(stage); };
    return SyncSession::create(std::move(transport), std::move(hooks), receivedFolder());
}

namespace {

QCoro::Task<> collect(std::shared_ptr<SyncSession> session, std::shared_ptr<SyncOutcome> outcome)
{
    try {
        auto running = session->run();
        outcome->result = co_await std::move(running);
    } catch (const SyncFailure& failure) {
        outcome->failure = failure.reason();
    } catch (const std::exception& other) {
        outcome->failure = u"not a sync failure: "_s + QString::fromUtf8(other.what());
    }
    outcome->done = true;
}

} // namespace

std::shared_ptr<SyncOutcome> startRun(std::shared_ptr<SyncSession> session)
{
    auto outcome = std::make_shared<SyncOutcome>();
    auto running = collect(std::move(session), outcome);
    // Dropping a QCoro task does not cancel it; the coroutine goes on, its by-value parameters
    // keeping session and outcome alive.
    Q_UNUSED(running);
    return outcome;
}

} // namespace velkani::test
