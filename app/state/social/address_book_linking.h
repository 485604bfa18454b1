#pragma once

// Links between the device's address book and the accounts of the user's
// one-to-one conversations, found through discovery: every book number's
// token and box key, the beacon under its tag, and the conversation account
// its box commits to. Linked rows go to the native address book, which may
// ask to open a chat with or call a linked person. Whether linking can be
// switched on is the address-book bridge's answer; this desktop's says no.
// Main thread only.

#include "app/social/discovery/address_book_links.h"
#include "app/state/common/life_token.h"
#include "app/state/social/discovery_hooks.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

struct Box3;
class FindableNumbers;

class AddressBookLinking {
public:
    static constexpr int kTokensPerMatch = 1000;
    static constexpr size_t kMaxTags = 6000;

    AddressBookLinking(DiscoveryHooks hooks, FindableNumbers& numbers);
    AddressBookLinking(const AddressBookLinking&) = delete;
    AddressBookLinking& operator=(const AddressBookLinking&) = delete;

    // Switches linking; "Not available on this device." where the bridge has no book.
    QCoro::Task<std::optional<QString>> setAddressBookOn(bool on, QString reason);
    // Matches the book against the relay's beacons; a sentence or none.
    QCoro::Task<std::optional<QString>> _abRematch();
    // Hands the rows to the native side when they changed.
    QCoro::Task<> _abPublish();
    // An open request of the native side: "message", "call" or "video".
    void _abOnNativeOpen(const QString& kind, const QString& number);
    void _abDrainParked();
    // After a relay join: whether linking was offered or answered before.
    QCoro::Task<> _abMaybeOffer();
    void _abShutdown() { m_shut = true; }
    std::optional<QString> _knownAccountIn(const Box3& box) const;
    QCoro::Task<> _abSave();

    bool abOn() const { return m_on; }
    bool abNoPermission() const { return m_noPermission; }
    bool abOfferSettled() const { return m_offerSettled; }
    size_t parkedRequests() const { return m_parked.size(); }
    const AddressBookLinks& links() const { return m_links; }
    // The name the book gives a linked number.
    std::optional<QString> nameOf(const QString& number) const;

private:
    struct Parked {
        QString kind;
        QString number;
        qint64 at = 0;
    };

    QCoro::Task<std::optional<QString>> match(LifeToken::Watch life);
    QCoro::Task<bool> deriveTokens(QStringList numbers, QString token);
    bool live() const { return m_on && m_ready && !m_shut; }

    const DiscoveryHooks m_hooks;
    FindableNumbers& m_numbers;
    AddressBookLinks m_links;
    std::vector<Parked> m_parked;
    QString m_lastSig;
    bool m_on = false;
    bool m_ready = false;
    bool m_shut = false;
    bool m_noPermission = false;
    bool m_matching = false;
    bool m_offerSettled = false;
    const LifeToken m_life;
};

} // namespace velkani
