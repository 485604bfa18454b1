// What a day's delta costs against a whole backup: an account of 5,000
// messages in 50 chats with 300 media files (photos of about 250 KB and
// voice notes of about 60 KB), then a day's new messages (150 texts, 5
// photos and one voice note). Each iteration writes the whole archive and
// the delta archive into a temporary folder; the counters give both sizes
// and the delta's share of the whole.
//
// Run: build/bench/backup/chain_delta_bench

#include "app/backup/backup_archive.h"
#include "app/backup/backup_chain.h"
#include "app/models/message.h"
#include "tests/support/await.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

using namespace velkani;

constexpr int kChats = 50;
constexpr int kMessages = 5000;
constexpr int kMedia = 300;
constexpr qint64 kStart = 1767225600000;

struct Account {
    QTemporaryDir dir;
    Json document;
    QStringList sources;

    QString mediaFile(int n, qint64 bytes)
    {
        const QString path = dir.path() + u"/m"_s + QString::number(n) + u".enc"_s;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray(bytes, char('a' + n % 26)));
        return path;
    }
    void add(int n, bool photo, bool voice)
    {
        const QString chat = u"c"_s + QString::number(n % kChats);
        Message message(u"m"_s + QString::number(n), n % 2 == 0,
            QStringLiteral("A message of ordinary length, number %1, with a few words more.").arg(n),
            kStart + qint64(n) * 60000);
        Json json = message.toJson();
        document["messages"][chat.toStdString()].push_back(json);
        if (photo || voice) {
            const qint64 bytes = photo ? 250000 + n % 50000 : 60000;
            sources.append(mediaFile(n, bytes));
            document["media"].push_back(Json { { "c", chat }, { "id", json["id"] }, { "cat", "media" },
                { "n", "m" + std::to_string(n) + ".enc" }, { "len", bytes } });
        }
    }
};

void BM_DayDeltaAgainstWholeArchive(benchmark::State& state)
{
    Account account;
    account.document = Json { { "v", 1 }, { "created", kStart }, { "contacts", Json::array() },
        { "messages", Json::object() }, { "handle", "me" }, { "media", Json::array() } };
    // Every 16th message carries a file, 300 in all, a quarter of them voice notes.
    for (int n = 0; n < kMessages; ++n) {
        const bool media = n % 16 == 0 && n / 16 < kMedia;
        account.add(n, media && n % 64 != 0, media && n % 64 == 0);
    }
    const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    const ChainState base = BackupChain::baseState(u"0a1b2c3d"_s, account.document, 0, kStart);
    for (int n = kMessages; n < kMessages + 150; ++n)
        account.add(n, false, false);
    for (int n = 0; n < 6; ++n)
        account.add(kMessages + 150 + n, n < 5, n == 5);
    account.document["created"] = kStart + 86400000;
    const ChainDelta delta = BackupChain::delta(base, account.document);
    QStringList deltaFiles;
    for (const qsizetype index : delta.mediaIndexes)
        deltaFiles.append(account.sources[index]);

    BackupArchive::Written whole;
    BackupArchive::Written part;
    for (auto _ : state) {
        whole = test::await(
            BackupArchive::write(account.document, account.sources, account.dir.path() + u"/whole.velkani"_s, key));
        part = test::await(
            BackupArchive::write(delta.document, deltaFiles, account.dir.path() + u"/delta.velkani"_s, key));
    }
    state.counters["whole_bytes"] = double(whole.fileBytes);
    state.counters["delta_bytes"] = double(part.fileBytes);
    state.counters["delta_share"] = double(part.fileBytes) / double(whole.fileBytes);
    state.counters["delta_media"] = double(deltaFiles.size());
}

BENCHMARK(BM_DayDeltaAgainstWholeArchive)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
