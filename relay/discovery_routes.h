#pragma once

// The discovery interface as the local relay serves it under
// "/api/discovery/": an RSA-2048 key of its own, made on first use, that
// blind-signs at most 200 blinded messages a request within a daily
// allowance per account (429 "budget" past it); one beacon (token text and
// box) per account and number slot, refused with "same_number" when the
// account already holds the token in its other slot and "number_claimed"
// when as many other accounts as allowed hold it; withdrawal by slot or
// whole; and all beacons in pages of 5000 by id. Only blinded values,
// tokens and boxes ever reach it. Every request needs the account's bearer
// token. State lives in memory for the life of the process.

#include "app/util/json.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace velkani::relay {

class AccountLookup;
class BlindSigningKey;
class ItemQueue;
class RelayServer;
struct RelayRequest;
struct RelayResponse;

class DiscoveryService {
public:
    static constexpr int kDefaultDailyAllowance = 5000;
    static constexpr int kDefaultAccountsPerToken = 3;
    static constexpr int kMaxBlindedPerRequest = 200;
    static constexpr int kPageRows = 5000;

    DiscoveryService(RelayServer& server, const AccountLookup& accounts, ItemQueue& queue);
    ~DiscoveryService();
    DiscoveryService(const DiscoveryService&) = delete;
    DiscoveryService& operator=(const DiscoveryService&) = delete;

    // A new key: every token and box key made under the old one is worthless.
    void rotateKey();
    void setDailyAllowance(int signatures) { m_allowance = signatures; }
    void setAccountsPerToken(int accounts) { m_accountsPerToken = accounts; }
    // Queues a relay message of type "knock" from `from` for `account`.
    void queueKnock(const QString& account, const QString& from, const QString& text);
    // Forgets beacons, the day's counts and the limits; keeps the key.
    void clear();
    // The current UTC day; the system clock unless a test sets another.
    std::function<QString()> today;

    // "/admin/discovery_rotate" {}, "/admin/discovery_allowance" {signatures},
    // "/admin/discovery_accounts" {accounts}, "/admin/knock" {account, from, text}.
    void addAdminRoutes();

private:
    struct Beacon {
        qint64 id = 0;
        QString token;
        QString box;
    };

    BlindSigningKey& key();
    QString accountOf(const RelayRequest& request) const;
    RelayResponse publicKey(const RelayRequest& request);
    RelayResponse blindSign(const RelayRequest& request);
    RelayResponse putBeacon(const RelayRequest& request);
    RelayResponse deleteBeacon(const RelayRequest& request);
    RelayResponse beacons(const RelayRequest& request);

    RelayServer& m_server;
    const AccountLookup& m_accounts;
    ItemQueue& m_queue;
    std::unique_ptr<BlindSigningKey> m_key;
    std::map<std::pair<QString, int>, Beacon> m_beacons; // (account, slot)
    std::map<std::pair<QString, QString>, int> m_signedToday; // (account, day)
    qint64 m_lastId = 0;
    int m_allowance = kDefaultDailyAllowance;
    int m_accountsPerToken = kDefaultAccountsPerToken;
};

} // namespace velkani::relay
