// The reaction packs page over a booted account, with the local relay as the
// maker's web origin serving the published index and signed pack files.

#include "app/screens/addons/add_ons_screen.h"
#include "app/screens/addons/reaction_packs_screen.h"
#include "app/screens/settings/experience_hub.h"
#include "tests/screens/addons/addons_relay_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Runs the reaction packs page against a relay that counts its requests. A test installs or
// publishes packs first, opens the page, waits for it to settle, then compares the controller's
// rows, the items on the page and the number of files fetched. The helpers read the published list
// afresh at each call, so they follow the page as a download moves on. The last test goes in
// through the add-ons page instead, and checks that the hub reports the same updates.
class ReactionPacksScreenTest : public AddOnsRelayTest {
protected:
    ReactionPacksScreenController* packsPage() const { return m_page.controller<ReactionPacksScreenController>(); }
    // The published row of `id` as the page lists it.
    QVariantMap publishedRow(const QString& id) const
    {
        for (const QVariant& row : packsPage()->published())
            if (row.toMap().value(u"id"_s).toString() == id)
                return row.toMap();
        // An id that is not listed reads as an empty label and as not pressable, so a wait can
        // poll before the index is in. A false from pressable alone therefore does not prove that
        // the row exists; check the label first.
        return {};
    }
    QString buttonOf(const QString& id) const { return publishedRow(id).value(u"label"_s).toString(); }
    bool pressable(const QString& id) const { return publishedRow(id).value(u"pressable"_s).toBool(); }
};

TEST_F(ReactionPacksScreenTest, opened_with_a_published_id_it_gets_the_pack_once_the_index_arrives)
{
    publish("kalvo", 1, facePack("kalvo", 1));
    publish("pemmo", 1, facePack("pemmo", 1));

    // Ids the index does not list, or of an installed pack, start nothing.
    await(packs().installStickerPack(facePack("pemmo", 1)));
    // "gone" is in no index, while "pemmo" is published at version 1 and installed at version 1.
    for (const char* id : { "gone", "pemmo" }) {
        SCOPED_TRACE(id);
        m_page.open("ReactionPacksScreen", { { u"packId"_s, QString::fromLatin1(id) } });
        // Waiting for the rows as well as for an idle page makes sure that the index has arrived;
        // before that, zero downloads would prove nothing.
        VELKANI_WAIT_TRUE(!packsPage()->busy() && !packsPage()->published().isEmpty());
        EXPECT_EQ(
            requests(u"/downloads/packs/kalvo_v1.vlkpack"_s) + requests(u"/downloads/packs/pemmo_v1.vlkpack"_s), 0u);
        m_page.close();
    }

    m_page.open("ReactionPacksScreen", { { u"packId"_s, u"kalvo"_s } });
    VELKANI_WAIT_EQ(PageWindow::notice(), u"Faces kalvo is ready in the reaction tray"_s);
    // The two visits above fetched no pack, so this single request belongs to the visit that named
    // kalvo.
    EXPECT_EQ(requests(u"/downloads/packs/kalvo_v1.vlkpack"_s), 1u);
    ASSERT_NE(packs().mmPack(u"kalvo"_s), nullptr);
    VELKANI_WAIT_EQ(buttonOf(u"kalvo"_s), u"Up to date"_s);
    EXPECT_FALSE(pressable(u"kalvo"_s));
    EXPECT_TRUE(m_page.shown(u"reaction-packs.loaded-kalvo"_s));
    // The published row carries "Bo" between the counts and the version; the installed row in the
    // next test has no such part.
    EXPECT_EQ(m_page.subtitleOf(u"reaction-packs.published-kalvo"_s),
        u"1 reactions \u00b7 0 stickers \u00b7 Bo \u00b7 v1 \u00b7 0.0 MB"_s);
    m_page.shoot("reaction-packs-screen");
}

TEST_F(ReactionPacksScreenTest, a_download_shows_its_share_unpressable_then_up_to_date_and_get_after_removal)
{
    await(packs().installStickerPack(facePack("kalvo", 1)));
    // Version 1 is installed and version 2 published, which is what turns the button from "Get"
    // into "Update".
    publish("kalvo", 2, facePack("kalvo", 2));
    m_page.open("ReactionPacksScreen");
    VELKANI_WAIT_EQ(buttonOf(u"kalvo"_s), u"Update"_s);
    EXPECT_TRUE(pressable(u"kalvo"_s));
    EXPECT_EQ(m_page.subtitleOf(u"reaction-packs.loaded-kalvo"_s),
        u"1 reactions \u00b7 0 stickers \u00b7 v1 \u00b7 0.0 MB"_s);

    // The pack file answers late, so the download is seen under way.
    relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        // Only pack files are delayed. The index passes through with nullopt, so the delay holds
        // up nothing but the download.
        return r.path.endsWith(u".vlkpack"_s) ? std::optional(relay::HookAction::delay(600)) : std::nullopt;
    });
    m_page.tap(u"reaction-packs.button-kalvo"_s);
    VELKANI_WAIT_EQ(buttonOf(u"kalvo"_s), u"0%"_s);
    EXPECT_FALSE(pressable(u"kalvo"_s));
    EXPECT_EQ(publishedRow(u"kalvo"_s).value(u"subtitle"_s).toString(),
        u"1 reactions \u00b7 0 stickers \u00b7 Bo \u00b7 v2 \u00b7 0.0 MB"_s);
    // This second tap lands while the first download is still running; the request count below
    // must stay at 1.
    m_page.tap(u"reaction-packs.button-kalvo"_s);
    VELKANI_WAIT_EQ(buttonOf(u"kalvo"_s), u"Up to date"_s);
    EXPECT_EQ(requests(u"/downloads/packs/kalvo_v2.vlkpack"_s), 1u) << "a pack under way cannot be pressed again";
    EXPECT_EQ(packs().mmInstalledVersion(u"kalvo"_s), 2);
    EXPECT_EQ(m_page.subtitleOf(u"reaction-packs.loaded-kalvo"_s),
        u"1 reactions \u00b7 0 stickers \u00b7 v2 \u00b7 0.0 MB"_s);

    m_page.tap(u"reaction-packs.remove-kalvo"_s);
    VELKANI_WAIT_TRUE(m_page.shown(u"dialog-confirm"_s));
    EXPECT_TRUE(m_page.reads(u"Remove Faces kalvo?"_s));
    m_page.tap(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(PageWindow::notice(), u"Faces kalvo removed"_s);
    // Read without a wait: by the time the notice shows, the rows must already reflect the
    // removal.
    EXPECT_EQ(buttonOf(u"kalvo"_s), u"Get"_s);
    EXPECT_TRUE(pressable(u"kalvo"_s));
    EXPECT_FALSE(m_page.shown(u"reaction-packs.loaded-kalvo"_s));
    EXPECT_TRUE(m_page.shown(u"reaction-packs.none"_s));
}

TEST_F(ReactionPacksScreenTest, an_empty_index_says_so_under_the_packs_here_and_a_second_visit_uses_the_cached_index)
{
    await(packs().installStickerPack(facePack("kalvo", 1)));
    m_page.open("ReactionPacksScreen");
    VELKANI_WAIT_EQ(packsPage()->publishedNote(), u"No packs are published yet."_s);
    EXPECT_TRUE(m_page.shown(u"reaction-packs.loaded-kalvo"_s));
    EXPECT_TRUE(m_page.reads(u"No packs are published yet."_s));
    // Kept as a baseline, so the checks below hold however many fetches the first visit made.
    const size_t fetched = requests(u"/downloads/packs/index.json"_s);
    m_page.close();

    m_page.open("ReactionPacksScreen");
    VELKANI_WAIT_TRUE(!packsPage()->busy() && packsPage()->publishedNote() == u"No packs are published yet."_s);
    EXPECT_EQ(requests(u"/downloads/packs/index.json"_s), fetched) << "within 600 s the cached index shows";
    m_page.tap(u"reaction-packs.refresh"_s);
    // A refresh goes past the cache: one more request, although the cached index is still fresh
    // enough to show.
    VELKANI_WAIT_EQ(requests(u"/downloads/packs/index.json"_s), fetched + 1);

    // A failed index shows its sentence in place of the list.
    relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        return r.path.endsWith(u"index.json"_s) ? std::optional(relay::HookAction::refuse(404)) : std::nullopt;
    });
    m_page.tap(u"reaction-packs.refresh"_s);
    VELKANI_WAIT_TRUE(!packsPage()->busy() && packsPage()->publishedNote() != u"No packs are published yet."_s);
    // The wording of the failure is not fixed here; whatever sentence the controller holds has to
    // be on the page.
    EXPECT_TRUE(m_page.reads(packsPage()->publishedNote()));
    // Installed packs stay listed even when the index cannot be had.
    EXPECT_TRUE(m_page.shown(u"reaction-packs.loaded-kalvo"_s));
}

TEST_F(ReactionPacksScreenTest, the_add_ons_door_and_the_hub_count_the_published_updates)
{
    await(packs().installStickerPack(facePack("kalvo", 1)));
    await(packs().installStickerPack(facePack("pemmo", 3)));
    publish("kalvo", 2, facePack("kalvo", 2));
    // Pemmo is at version 3 on both sides and kalvo goes from 1 to 2, hence two packs on the
    // device but one update.
    publish("pemmo", 3, facePack("pemmo", 3));
    // Made before any index is fetched and asked again after the add-ons page has loaded one, so
    // the same hub object has to pick up the change.
    ExperienceHubController hub;
    EXPECT_FALSE(hub.addOnsDot()) << "no index yet";

    m_page.open("AddOnsScreen");
    auto* addOns = m_page.controller<AddOnsScreenController>();
    VELKANI_WAIT_EQ(addOns->reactionsSubtitle(), u"2 on this device \u00b7 1 update available"_s);
    EXPECT_TRUE(m_page.inside(u"packs-reactions"_s, u"panel-row-dot"_s));
    EXPECT_TRUE(hub.addOnsDot());
    EXPECT_EQ(hub.addOnsSubtitle(), u"Languages, stickers and reactions, ringtones, GIFs \u00b7 updates available"_s);
    m_page.shoot("addons-screen-updates");

    // The door opens the reaction packs page on the same navigator.
    m_page.tap(u"packs-reactions"_s);
    VELKANI_WAIT_TRUE(m_page.shown(u"reaction-packs-screen"_s));
}

} // namespace
} // namespace velkani::test
