// The data-card colours editor over the data-card preferences kept in the
// secure store: the stored colours show once loaded, a pick and the theme's
// own swatch change only their kind, the preview cards take the colours,
// and the reset keeps the hidden voice-card actions; pictured light and dark.

#include "app/data/secure_store.h"
#include "app/screens/themes/data_cards_theme.h"
#include "app/state/appearance/card_prefs.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/themes/theme_editor_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// These tests look at the card colours from three sides: the editor's rows and preview cards, the
// shared CardPrefs instance, and the raw text in the fake secure store behind it. A pick changes
// CardPrefs first and the stored text follows asynchronously, so checks of the store wait while
// checks of CardPrefs after a pick do not. As CardPrefs outlives a test, it is emptied on both
// sides of each one, with the window closed beforehand.
class DataCardsThemeTest : public ThemeEditorTest {
protected:
    void SetUp() override { CardPrefs::instance().forgetForWipe(); }
    void TearDown() override
    {
        m_window.reset();
        CardPrefs::instance().forgetForWipe();
    }
    void openEditor()
    {
        loadPage(u"DataCardsThemeScreen {}"_s);
        VELKANI_WAIT_TRUE(visibleNamed(u"data-cards-preview"_s) != nullptr);
        settle();
    }
    // A kind without a chosen colour gives an invalid QColor, which is how the theme's own colours
    // are recognised.
    QColor previewColour(const QString& kind) const
    {
        QQuickItem* card = visibleNamed(u"data-card-preview-"_s + kind);
        return card ? card->property("colour").value<QColor>() : QColor();
    }
    // Reads the backend directly, past CardPrefs, so it shows what was really saved. It is empty
    // while there is no entry.
    QString stored()
    {
        const auto it = m_backend.entries().find(SecureStore::_k(u"velkani.data_cards"_s));
        return it == m_backend.entries().end() ? QString() : it->second;
    }
};

TEST_F(DataCardsThemeTest, stored_colours_show_once_loaded_and_a_pick_changes_only_its_kind)
{
    // Has to be in place before the page opens and the preferences load. "c" holds colour codes by
    // kind and "h" the hidden actions; 16777216 is 0x1000000, the user's own black, and pings is
    // left out to mean no choice.
    m_backend.entries()[SecureStore::_k(u"velkani.data_cards"_s)]
        = uR"({"c":{"voice":3,"links":16777216},"h":["rename"]})"_s;
    openEditor();
    // Waits for the load to finish; the rows below come from the same load and need no wait of
    // their own.
    VELKANI_WAIT_TRUE(rowSubtitle(u"data-card-colour-voice"_s) == u"Your choice"_s);
    EXPECT_EQ(rowSubtitle(u"data-card-colour-pings"_s), u"The theme's own"_s);
    EXPECT_EQ(rowSubtitle(u"data-card-colour-links"_s), u"Your choice"_s);
    EXPECT_EQ(previewColour(u"voice"_s), qcolour(*ChatSkin::colour(3)));
    EXPECT_FALSE(previewColour(u"pings"_s).isValid()) << "the theme's own colours";
    saveScreenShots(m_window.get(), u"data-cards"_s);

    pickIn(u"Pings cards"_s, u"10"_s);
    EXPECT_EQ(CardPrefs::instance().colourCode(DataCardKind::pings), 10);
    EXPECT_EQ(previewColour(u"pings"_s), qcolour(*ChatSkin::colour(10)));

    // The "theme" swatch removes the kind's code altogether, and the other two kinds must keep
    // theirs.
    pickIn(u"Voice cards"_s, u"theme"_s);
    EXPECT_FALSE(CardPrefs::instance().colourCode(DataCardKind::voice));
    EXPECT_EQ(CardPrefs::instance().colourCode(DataCardKind::pings), 10);
    EXPECT_EQ(CardPrefs::instance().colourCode(DataCardKind::links), 0x1000000);
    EXPECT_EQ(rowSubtitle(u"data-card-colour-voice"_s), u"The theme's own"_s);
    // The voice key has to vanish from the saved text, not stay with an empty value.
    VELKANI_WAIT_TRUE(stored().contains(u"\"pings\":10"_s) && !stored().contains(u"\"voice\""_s));
}

TEST_F(DataCardsThemeTest, the_reset_keeps_the_hidden_voice_card_actions)
{
    openEditor();
    await(CardPrefs::instance().setShows(VoiceCardAction::forward, false));
    await(CardPrefs::instance().setColour(DataCardKind::links, 4));
    settle();
    EXPECT_EQ(rowSubtitle(u"data-card-colour-links"_s), u"Your choice"_s);

    tapShown("data-cards-reset");
    VELKANI_WAIT_TRUE(!CardPrefs::instance().hasColours());
    EXPECT_FALSE(CardPrefs::instance().shows(VoiceCardAction::forward));
    settle();
    EXPECT_EQ(rowSubtitle(u"data-card-colour-links"_s), u"The theme's own"_s);
    // The whole text is compared: the colours are an empty object and the hidden action is still
    // listed.
    VELKANI_WAIT_TRUE(stored() == uR"({"c":{},"h":["forward"]})"_s);

    // With nothing chosen the reset still saves and notifies.
    int notified = 0;
    // Connected once the first reset has been saved, so the count covers the second reset alone.
    QObject::connect(&CardPrefs::instance(), &ChangeNotifier::changed, m_window.get(), [&] { ++notified; });
    tapShown("data-cards-reset");
    VELKANI_WAIT_TRUE(notified == 1);
}

} // namespace
} // namespace velkani::test
