// A 50,000-message chat taken out of the app: its transcript
// (exportChatTranscript) and its sealed archive (exportChatArchive), each
// beside loading the chat's rows alone (MessageStore::loadAllMessages), which
// both are built on. The state's own work (lines or JSON, sealing, writing)
// is the difference; each ratio is bounded.
//   export_bench [runs]   (default 1; one warm-up run more, not counted)

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/state/road_bench_common.h"
#include "bench/support/bench_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::kPhrase;
using velkani::bench::median;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;
using velkani::bench::take;

namespace {

constexpr int kMessages = 50000;
constexpr double kBound = 2.0;

// Times one export and removes its file; a missing file ends the run.
double timeExport(QCoro::Task<std::optional<QString>> exporting)
{
    const auto start = Steady::now();
    const std::optional<QString> path = take(std::move(exporting));
    const double ms = msSince(start);
    if (!path || !QFile::remove(*path))
        bench::fail("an export wrote no file");
    return ms;
}

double report(const char* name, const std::vector<double>& rows, const std::vector<double>& state)
{
    const double r = median(rows);
    const double s = median(state);
    std::printf("  %-22s rows %8.1f ms   state %8.1f ms   ratio %5.2f  (bound %.2f)\n", name, r, s, s / r, kBound);
    return s / r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    // The exports' private temporary folder.
    const QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 1, 1, 20);
    account.seed(velkani::bench::benchHistory(1, kMessages));

    AppState s(StateRole::headless);
    settle(s.initStore());
    databaseThread().drain();
    QCoreApplication::processEvents();
    MessageStore& store = s.messageStore();
    const QString id = u"c0"_s;
    const Conversation chat = *s.loadedConversation(id);

    std::vector<double> rowsForTranscript, transcript, rowsForArchive, archive;
    for (int run = 0; run <= runs; ++run) {
        // Run 0 warms the database's caches; it is not counted.
        const bool counted = run > 0;
        auto loadRows = [&] {
            const auto start = Steady::now();
            if (take(store.loadAllMessages(id)).size() != kMessages)
                bench::fail("the chat's rows came short");
            return msSince(start);
        };
        const double rowsA = loadRows();
        const double transcriptMs = timeExport(s.chats().exportChatTranscript(chat));
        const double archiveMs = timeExport(s.chats().exportChatArchive(chat));
        const double rowsB = loadRows();
        if (counted) {
            rowsForTranscript.push_back(rowsA);
            transcript.push_back(transcriptMs);
            rowsForArchive.push_back(rowsB);
            archive.push_back(archiveMs);
        }
    }

    std::printf("medians of %d runs over a chat of %d messages\n", runs, kMessages);
    const double ratios[] = { report("exportChatTranscript", rowsForTranscript, transcript),
        report("exportChatArchive", rowsForArchive, archive) };
    settle(s.messageStore().close());
    return std::all_of(std::begin(ratios), std::end(ratios), [](double r) { return r <= kBound; }) ? 0 : 1;
}
