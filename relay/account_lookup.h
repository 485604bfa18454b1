#pragma once

// What the live routes need to know of accounts: whose relay token a socket
// presents, and whether an item's recipient exists. The account records
// themselves live in the relay database, which implements this interface;
// MemoryAccountLookup serves tests (an account exists while it has a token).

#include <QString>

#include <algorithm>
#include <map>
#include <optional>

namespace velkani::relay {

class AccountLookup {
public:
    virtual ~AccountLookup() = default;

    // The account id whose current relay token this is; none for an unknown token.
    virtual std::optional<QString> accountForToken(const QString& token) const = 0;
    // Whether items may be queued for this account id (it exists and is not deleted).
    virtual bool accountExists(const QString& id) const = 0;
    // Whether the account blocked this device ("Not me") and the block still runs.
    virtual bool deviceBlocked(const QString& /*account*/, const QString& /*device*/) const { return false; }
};

class MemoryAccountLookup : public AccountLookup {
public:
    void add(const QString& token, const QString& account) { m_accounts[token] = account; }

    std::optional<QString> accountForToken(const QString& token) const override
    {
        const auto it = m_accounts.find(token);
        if (it == m_accounts.end())
            return std::nullopt;
        return it->second;
    }

    bool accountExists(const QString& id) const override
    {
        return std::any_of(m_accounts.begin(), m_accounts.end(), [&](const auto& entry) { return entry.second == id; });
    }

private:
    std::map<QString, QString> m_accounts;
};

} // namespace velkani::relay
