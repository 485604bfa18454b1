#pragma once

// Message store operation tests: an open store over a real encrypted file,
// the file store's data root resolved in the private folder, and a raw
// connection for writing rows the store's own writers never produce.

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "tests/data/message_store_fixture.h"
#include "tests/support/await.h"

namespace velkani::test {

class StoreOpsTest : public MessageStoreTest {
protected:
    void SetUp() override
    {
        MessageStoreTest::SetUp();
        VelkaniStorage::instance().init(false);
        ASSERT_TRUE(VelkaniStorage::instance().root());
        watch(store);
        await(store.open(kStoreKey));
        ASSERT_TRUE(store.isOpen());
    }
    void TearDown() override
    {
        await(store.close());
        VelkaniStorage::instance().reset();
        MessageStoreTest::TearDown();
    }

    QString root() const { return *VelkaniStorage::instance().root(); }

    static Message text(const QString& id, qint64 t, const QString& body = QStringLiteral("hi"), bool mine = false)
    {
        return Message(id, mine, body, t);
    }
    void insert(const QString& conversationId, const Message& message)
    {
        ASSERT_TRUE(await(store.insertMessage(conversationId, message)));
    }
    // Runs SQL on the file behind the store's back.
    void raw(const std::string& sql)
    {
        RawDb db(dbPath(), kStoreKey);
        ASSERT_EQ(db.exec(sql), 0) << db.error();
    }

    MessageStore store;
};

} // namespace velkani::test
