#pragma once

// Installations for the call benchmarks: peer programs (tests/e2e), each on
// a sound server of its own with a null sink, onboarded at the local relay,
// added to each other, with one text each way delivered.

#include "bench/state/peer_bench_common.h"
#include "tests/support/sound_server.h"

#include <memory>
#include <string>
#include <vector>

namespace velkani::bench {

struct CallInstallations {
    std::vector<std::unique_ptr<test::SoundServer>> sound;
    std::vector<std::unique_ptr<test::Installation>> all;
    std::vector<std::string> accounts;

    test::PeerProcess& peer(size_t i) { return all.at(i)->peer(); }

    explicit CallInstallations(int count)
    {
        std::vector<std::string> invites;
        for (int i = 0; i < count; ++i) {
            sound.push_back(std::make_unique<test::SoundServer>());
            if (!sound.back()->start(QStringLiteral("load-module module-null-sink sink_name=speaker\n")))
                fail("pulseaudio did not start");
            all.push_back(std::make_unique<test::Installation>());
            startPeer(*all.back());
            const Json onboarded = ask(all.back()->peer(), Json { { "op", "onboard" } });
            accounts.push_back(onboarded["account"]);
            invites.push_back(onboarded["invite"]);
        }
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = 0; j < all.size(); ++j)
                if (i != j)
                    ask(peer(i), Json { { "op", "add" }, { "invite", invites[j] } });
        for (size_t i = 1; i < all.size(); ++i)
            warmUp(peer(0), accounts[0], peer(i), accounts[i]);
    }
};

} // namespace velkani::bench
