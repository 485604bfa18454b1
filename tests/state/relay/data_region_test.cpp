// The account's data region resolved after the live channel joins the
// local relay: the account directory's region recorded at the relay when
// the relay has none, and the region the relay then holds stored for the
// account and logged.

#include "app/state/backup/backup_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class DataRegionTest : public RelayStateTest {
protected:
    std::optional<QString> storedRegion() const { return stored(u"velkani.data_region"_s); }
};

TEST_F(DataRegionTest, the_relay_holds_the_directorys_region_and_the_account_keeps_it)
{
    connectLive();
    VELKANI_WAIT_EQ(logged(u"backup"_s, u"data_region"), std::vector<std::string> { R"({"r":"eu"})" });
    const QString account = *state().values().accountId;
    EXPECT_EQ(storedRegion(), account + u"|eu"_s);
    EXPECT_EQ(state().backup().dataRegion(), u"eu"_s);
    EXPECT_EQ(statuses("GET", u"/api/account/data_region"_s), std::vector<int> { 404 }) << "the relay had none";
    EXPECT_EQ(statuses("PUT", u"/api/account/data_region"_s), std::vector<int> { 200 }) << "so it was tagged";
}

} // namespace
} // namespace velkani::test
