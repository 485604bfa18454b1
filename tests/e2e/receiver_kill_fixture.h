#pragma once

// Two installations, A sending and B receiving, with B killed hard (SIGKILL)
// while texts stream to it and started again soon after: what must hold
// once the stream settles is that B holds every text once, A holds every
// one delivered, and the relay keeps nothing for B.

#include "tests/e2e/installations_fixture.h"
#include "tests/support/wait.h"

#include <QEventLoop>
#include <QTimer>

#include <map>

namespace velkani::test {

class ReceiverKillTest : public InstallationsTest {
protected:
    // Texts a killed B misses before it starts again.
    static constexpr int kTextsWhileDown = 3;

    void SetUp() override { startInstallations(2); }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    Json sendToB(const QString& text)
    {
        return a().ask(Json { { "op", "send" }, { "to", account(1).toStdString() }, { "text", text.toStdString() } });
    }

    // B started again over its folders and joined.
    void restartB()
    {
        VELKANI_WAIT_TRUE_FOR(!b().running(), 30000);
        ASSERT_EQ(b().start(), ready());
        ASSERT_EQ(onboard(b()).account, account(1));
    }

    // `texts` texts to B `gap` apart, B killed `kills` times at even steps of
    // the stream; then waits until the stream settled as it must.
    void streamWithKills(int texts, int kills, std::chrono::milliseconds gap, std::chrono::seconds settle)
    {
        const int step = texts / (kills + 1);
        std::vector<QString> sent;
        int downFor = -1;
        for (int i = 0; i < texts; ++i) {
            if (step > 0 && i > 0 && i % step == 0 && i / step <= kills) {
                b().killHard();
                downFor = kTextsWhileDown;
            }
            const QString text = QStringLiteral("stream %1 ").arg(i) + uniqueText();
            const Json answer = sendToB(text);
            ASSERT_FALSE(answer.contains("error")) << answer.dump();
            sent.push_back(text);
            if (downFor >= 0 && downFor-- == 0) {
                ASSERT_NO_FATAL_FAILURE(restartB());
            }
            QEventLoop waiting;
            QTimer::singleShot(gap, &waiting, &QEventLoop::quit);
            waiting.exec();
        }
        if (!b().running()) {
            ASSERT_NO_FATAL_FAILURE(restartB());
        }
        expectSettled(sent, settle);
    }

    // Every text once at B, delivered (or read) at A, nothing left at the relay.
    void expectSettled(const std::vector<QString>& texts, std::chrono::seconds wait = kDeliveryWait)
    {
        const auto counts = [&](PeerProcess& peer, const QString& with) {
            std::map<std::string, std::vector<std::string>> byText;
            for (const Json& m : stored(peer, with))
                byText[m.value("text", "")].push_back(m.value("status", ""));
            return byText;
        };
        std::string problem;
        const bool settled = eventually(
            [&] {
                const auto atB = counts(b(), account(0));
                const auto atA = counts(a(), account(1));
                problem.clear();
                for (const QString& text : texts) {
                    const std::string key = text.toStdString();
                    const auto inB = atB.find(key);
                    const auto inA = atA.find(key);
                    if (inB == atB.end() || inB->second.size() != 1)
                        problem = "B holds " + std::to_string(inB == atB.end() ? 0 : inB->second.size()) + " of " + key;
                    else if (inA == atA.end() || inA->second.size() != 1
                        || (inA->second.front() != "delivered" && inA->second.front() != "read"))
                        problem = "A's copy of " + key + " is "
                            + (inA == atA.end() || inA->second.empty() ? std::string("missing") : inA->second.front());
                    if (!problem.empty())
                        return false;
                }
                if (const size_t held = heldFor(account(1)); held != 0)
                    problem = "the relay holds " + std::to_string(held) + " items for B";
                return problem.empty();
            },
            wait);
        EXPECT_TRUE(settled) << problem;
    }
};

} // namespace velkani::test
