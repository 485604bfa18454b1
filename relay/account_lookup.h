#pragma once

// What the live routes need to know of accounts: whose relay token a socket
// presents. The account records themselves live in the relay database, which
// implements this interface; MemoryAccountLookup serves tests.

#include <QString>

#include <map>
#include <optional>

namespace velkani::relay {

class AccountLookup {
public:
    virtual ~AccountLookup() = default;

    // The account id whose current relay token this is; none for an unknown token.
    virtual std::optional<QString> accountForToken(const QString& token) const = 0;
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

private:
    std::map<QString, QString> m_accounts;
};

} // namespace velkani::relay
