#pragma once

// An open message store over a real encrypted file, with rows written behind
// its back through a second keyed connection.

#include "tests/data/message_store_fixture.h"
#include "tests/support/await.h"

#include <string>

namespace velkani::test {

class StoreOpsBTest : public MessageStoreTest {
protected:
    void SetUp() override
    {
        MessageStoreTest::SetUp();
        watch(store);
        await(store.open(kStoreKey));
        ASSERT_TRUE(store.isOpen());
    }
    void TearDown() override
    {
        await(store.close());
        MessageStoreTest::TearDown();
    }

    // Runs SQL on the store's file through a second connection.
    void sql(const std::string& statements)
    {
        RawDb db(dbPath(), kStoreKey);
        ASSERT_EQ(db.exec(statements), SQLITE_OK) << statements << ": " << db.error();
    }
    std::vector<std::string> column(const std::string& query)
    {
        RawDb db(dbPath(), kStoreKey);
        return db.column(query);
    }
    std::string text(const std::string& query) { return RawDb(dbPath(), kStoreKey).text(query); }

    // A received message row with only the columns these tests look at.
    void message(const std::string& contact, const std::string& id, const std::string& wire,
        const std::string& body = "hello", const std::string& extra = "", const std::string& extraValues = "")
    {
        sql("INSERT INTO messages (contact_id, id, wire_id, body, mine, ts" + extra + ") VALUES ('" + contact + "', '"
            + id + "', " + (wire.empty() ? std::string("NULL") : "'" + wire + "'") + ", '" + body + "', 0, 1"
            + extraValues + ")");
    }

    MessageStore store;
};

} // namespace velkani::test
