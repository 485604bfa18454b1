#pragma once

// The throwaway account of the store benchmarks: a private data folder, the
// database library, and the settings in memory with the account's phrase
// stored as the settings load would find it.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db/cipher_library.h"
#include "app/data/message_store.h"
#include "app/data/secure_backend.h"
#include "app/data/secure_store.h"
#include "bench/state/road_bench_common.h"
#include "tests/support/memory_secure_backend.h"

#include "app/models/conversation.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace velkani::bench {

// The seeded history: chats "c0".. with contacts "acct-<n>", each holding
// `perChat` messages one minute apart, alternately mine and theirs, with
// wire ids "w<n>-dev"; `text` gives a message's text by its index in its chat.
inline QList<Conversation> benchHistory(int chats, int perChat, const std::function<QString(int)>& text = {})
{
    using namespace Qt::StringLiterals;
    QList<Conversation> history;
    for (int c = 0; c < chats; ++c) {
        QList<Message> messages;
        for (int i = 0; i < perChat; ++i) {
            Message m(u"m%1"_s.arg(1000 + c * perChat + i), i % 2 == 0,
                text ? text(i) : u"see you at the station at eight"_s, 1767225600000 + qint64(i) * 60000 + c);
            m.setWireId(u"w%1-dev"_s.arg(c * perChat + i));
            messages.append(std::move(m));
        }
        const QString id = u"c%1"_s.arg(c);
        history.append(Conversation(Contact(id, u"Chat %1"_s.arg(c), id, false, u"acct-%1"_s.arg(c)), messages));
    }
    return history;
}

class AccountStoreBenchEnv {
public:
    // Ends the run when the database library does not load.
    explicit AccountStoreBenchEnv(const char* cipherLibrary)
    {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        qputenv(kDbCipherLibraryEnv, cipherLibrary);
        if (!ensureCipherLibrary()) {
            std::fprintf(stderr, "no database library\n");
            std::exit(2);
        }
        SecureBackend::setInstance(&m_settings);
        m_settings.entries()[SecureStore::_k(u"velkani.mnemonic")] = kPhrase;
    }
    ~AccountStoreBenchEnv() { SecureBackend::setInstance(nullptr); }

    // Writes the history into the account's database under the phrase's
    // key, printing how long that took.
    static void seed(const QList<Conversation>& history)
    {
        MessageStore seeding;
        settle(seeding.open(VelkaniIdentity::deriveDbKey(kPhrase)));
        const auto start = Steady::now();
        settle(seeding.seedAll(history));
        qsizetype messages = 0;
        for (const Conversation& chat : history)
            messages += chat.messages().size();
        if (history.size() == 1)
            std::printf(
                "seeded %lld messages in one chat in %.0f ms\n", static_cast<long long>(messages), msSince(start));
        else
            std::printf("seeded %lld messages in %lld chats in %.0f ms\n", static_cast<long long>(messages),
                static_cast<long long>(history.size()), msSince(start));
        settle(seeding.close());
    }

private:
    QTemporaryDir m_home;
    test::MemorySecureBackend m_settings;
};

} // namespace velkani::bench
