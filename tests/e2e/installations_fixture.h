#pragma once

// Installations end to end: peer programs, each on its own HOME, data folder
// and private session bus with its keyring, onboarded at the local relay of
// this process (or the relay a test's overrides name) and added to each
// other by invite; and the reads a test asks of them (stored messages, a
// chat's state), polled until they hold.

#include "tests/e2e/installation.h"
#include "tests/state/relay_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace velkani::test {

struct Onboarded {
    QString account;
    QString invite;
};

class InstallationsTest : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kDeliveryWait { 60 };

    // Starts `count` installations, onboards each and, unless `addEach` is
    // false, adds every one to every other; a failure is fatal to the test.
    void startInstallations(int count, bool addEach = true);
    void TearDown() override;
    // The installations' relay: the local one of this process unless a test
    // overrides both.
    virtual std::unique_ptr<Installation> newInstallation() { return std::make_unique<Installation>(); }
    // Items the relay keeps for the account, not yet acknowledged.
    virtual size_t heldFor(const QString& account) { return relay().queue->pending(account, std::nullopt).size(); }

    PeerProcess& peer(int index) { return m_installations.at(index)->peer(); }
    const QString& account(int index) const { return m_onboarded.at(index).account; }
    static LocalRelay& relay() { return LocalRelay::get(); }
    static Json ok() { return Json { { "ok", true } }; }
    static Json ready() { return Json { { "event", "ready" } }; }

    static Onboarded onboard(PeerProcess& peer);
    // How many lines of the peer's event log hold `entry`.
    static qsizetype loggedCount(PeerProcess& peer, const QString& entry);
    // How a request names a one-to-one chat and a group chat.
    static Json chatWith(const QString& account) { return Json { { "with", account.toStdString() } }; }
    static Json groupChat(const QString& gid) { return Json { { "group", gid.toStdString() } }; }
    // `op` of `chat`, with the extra keys of `more`.
    static Json ask(PeerProcess& peer, const char* op, const Json& chat, const Json& more = Json::object());

    // The first installation's group of every installation, named `name`,
    // once each other member took it up: the group chat as requests name it.
    Json groupOfAll(const char* name);
    // The stored messages of `peer`'s chat.
    static Json stored(PeerProcess& peer, const Json& chat);
    static Json stored(PeerProcess& peer, const QString& with) { return stored(peer, chatWith(with)); }
    static std::vector<Json> storedWithText(PeerProcess& peer, const Json& chat, const QString& text);
    static std::vector<Json> storedWithText(PeerProcess& peer, const QString& with, const QString& text)
    {
        return storedWithText(peer, chatWith(with), text);
    }

    // Asks again every 100 ms until `holds()`, at most `wait`.
    template <typename Predicate>
    static bool eventually(Predicate holds, std::chrono::milliseconds wait = kDeliveryWait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!holds()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pause();
        }
        return true;
    }

    static QString uniqueText();

    // Why a wait for `sender`'s device list to reach `receiver` ran out (an
    // add's, a restored device's), for the failure message.
    std::string deviceListReport(int sender, int receiver, qsizetype listsSentBefore);

    std::vector<std::unique_ptr<Installation>> m_installations;
    std::vector<Onboarded> m_onboarded;

private:
    // Runs the event loop for 100 ms.
    static void pause();
};

} // namespace velkani::test
