#pragma once

// The support board as the local relay serves it: GET "/api/board/abuse/key"
// answers {"kid", "pub"} with an X25519 key pair of the relay's own, so
// franking bindings can be made and checked locally; GET "/api/board/pow"
// hands out the board's proof-of-work challenges and POST
// "/api/board/abuse/report" takes abuse reports, verifying their evidence
// against the accused's identity key registered here.

#include "relay/relay_pow.h"

#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace velkani::relay {

class RelayDb;
class RelayServer;
struct RelayRequest;
struct RelayResponse;

struct BoardAbuseKey {
    QString kid;
    QByteArray privateKey; // 32 bytes
    QByteArray publicKey; // 32 bytes

    // A fresh pair; the id is derived from the public key.
    static BoardAbuseKey generate();
};

void registerBoardRoutes(RelayServer& server, const BoardAbuseKey& key);

// A report the board kept, as it counted it.
struct KeptReport {
    QString id;
    QString about;
    QString reporter;
    QString scope;
    int evidence = 0;
    int context = 0;
    int verified = 0;
    Json evidenceItems;
    Json contextItems;
};

// The board's abuse-key, proof-of-work and report routes over one key pair.
// A report is {v: 1, reporter, about, reason, items, context, scope[, pow]};
// it is answered {ok: true, id, total (evidence items), context, verified},
// or refused with {"error"}: "pow" (403) when the proof is missing or
// wrong, "bad_report" (400) for any other shape.
class BoardReports {
public:
    // `powBits` 0 asks for no proof. The server and database must outlive this.
    BoardReports(RelayServer& server, const RelayDb& accounts, BoardAbuseKey key, int powBits = 0);
    BoardReports(const BoardReports&) = delete;
    BoardReports& operator=(const BoardReports&) = delete;

    const BoardAbuseKey& key() const { return m_key; }
    RelayPow& pow() { return m_pow; }
    // The newest kKeptReports reports, oldest first.
    const std::vector<KeptReport>& kept() const { return m_kept; }

    // A report's body: the app sends up to 2,000 messages of up to 4,096
    // characters each, about 9 MB of plain text at most.
    static constexpr qint64 kMaxReportBytes = 16LL * 1024 * 1024;
    // Reports kept in memory for tests and the local run to read back.
    static constexpr size_t kKeptReports = 4;

private:
    RelayResponse report(const RelayRequest& request);
    // The account's registered identity key (32 bytes), empty when unknown.
    QByteArray identityOf(const QString& account) const;

    const RelayDb& m_accounts;
    BoardAbuseKey m_key;
    RelayPow m_pow;
    std::vector<KeptReport> m_kept;
    int m_reports = 0; // reports taken in all, for their ids
};

} // namespace velkani::relay
