// The restore page on screen: the twelve boxes filled by a paste, a spread
// from where it lands, a numbered list and a blank typed inside a box; the
// checks before a restore, the sentence for list words that form no phrase,
// and the question before a new identity, over a headless state and the
// local relay program.

#include "app/crypto/identity/bip39.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/screens/onboarding/restore_screen.h"
#include "tests/screens/relay_program_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const char kRestoreScene[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 420; height: 900; visible: true
        property alias stack: stack
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: RestoreScreen {}
        }
    })";

// The terms screen as the shell builds it, its restore row opening the page.
const char kTermsScene[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 760; visible: true
        property alias stack: stack
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: EulaScreen { restoreScreen: Component { RestoreScreen {} } }
        }
    })";

class RestoreScreenTest : public RelayProgramScreenTest {
protected:
    RestoreScreenController* page() const { return m_window->findChild<RestoreScreenController*>(); }
    QString errorText() const { return page()->errorText(); }
    void fill(const QStringList& words)
    {
        for (int i = 0; i < words.size(); ++i)
            page()->edit(i, words[i]);
    }
};

QStringList firstWords(int n, int from = 0)
{
    return Bip39Words::all().mid(from, n);
}

TEST_F(RestoreScreenTest, pasted_and_typed_words_spread_over_the_boxes)
{
    load(kRestoreScene);
    struct Row {
        const char* name;
        int box; // -1: the Paste button
        QString text;
        QStringList boxes;
        int focus;
    };
    const QStringList twelve = firstWords(12);
    QString numbered;
    for (int i = 0; i < 12; ++i) {
        QString word = twelve[i];
        word[0] = word[0].toUpper();
        numbered += QString::number(i + 1) + u". "_s + word + u"\n"_s;
    }
    const Row rows[] = {
        { "thirteen words pasted fill twelve", -1, firstWords(13).join(u' '), twelve, -1 },
        { "twelve words into box 5 fill 5 to 12", 4, u" "_s + twelve.join(u' '),
            QStringList(4, QString()) + twelve.mid(0, 8), -1 },
        { "a numbered list spreads in order", -1, numbered, twelve, -1 },
        { "a blank and two letters move on", 0, twelve[0] + u" ab"_s,
            QStringList { twelve[0], u"ab"_s } + QStringList(10, QString()), 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        page()->clearAll();
        QSignalSpy focus(page(), &RestoreScreenController::focusRequested);
        if (row.box < 0) {
            QGuiApplication::clipboard()->setText(row.text);
            tapShown("restore-paste");
        } else {
            page()->edit(row.box, row.text);
        }
        EXPECT_EQ(page()->words(), row.boxes);
        ASSERT_FALSE(focus.isEmpty());
        EXPECT_EQ(focus.last().first().toInt(), row.focus);
    }

    // Typed key by key into box 1, each word goes on in the box after the
    // last; the phrase typed whole fills the boxes in order.
    page()->clearAll();
    tapShown("restore-word-1");
    for (const QChar c : twelve.mid(0, 3).join(u' '))
        QTest::keyClick(m_window.get(), c.toLatin1());
    EXPECT_EQ(page()->words().mid(0, 4), twelve.mid(0, 3) + QStringList { QString() });

    // A box that took a long paste without its blanks splits it as the clipboard holds it.
    page()->clearAll();
    QGuiApplication::clipboard()->setText(twelve.mid(0, 3).join(u"  "_s));
    page()->edit(0, twelve.mid(0, 3).join(QString()));
    EXPECT_EQ(page()->words().mid(0, 4), twelve.mid(0, 3) + QStringList { QString() });
    settle();
    QQuickItem* field = visibleNamed(u"restore-word-2"_s);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("text").toString(), twelve[1]);
}

TEST_F(RestoreScreenTest, the_terms_restore_row_opens_the_page_and_its_boxes_take_keys)
{
    load(kTermsScene);
    tapShown("eula.already-use");
    tapShown("already-use.restore");
    VELKANI_WAIT_TRUE(page() != nullptr);
    VELKANI_WAIT_TRUE(!stackBusy());
    QGuiApplication::clipboard()->setText(firstWords(12).join(u' '));
    tapShown("restore-paste");
    EXPECT_EQ(page()->words(), firstWords(12));
    tapShown("restore-word-1");
    for (const char c : std::string("x"))
        QTest::keyClick(m_window.get(), c);
    EXPECT_EQ(page()->words().first(), firstWords(1).first() + u"x"_s);
}

TEST_F(RestoreScreenTest, restore_refuses_incomplete_and_misspelt_words_and_shows_the_order_sentence)
{
    load(kRestoreScene);
    const QStringList twelve = firstWords(12, 100);
    fill(twelve.mid(0, 11));
    tapShown("restore-cta");
    EXPECT_EQ(errorText(), u"That is 11 of 12 words. Fill every box — a recovery phrase only works complete."_s);
    ASSERT_TRUE(visibleNamed(u"restore-count"_s));
    EXPECT_EQ(visibleNamed(u"restore-count"_s)->property("text").toString(), u"11 of 12 words"_s);

    QStringList misspelt = twelve;
    misspelt[2] = u"abandonn"_s;
    misspelt[6] = u"zzz"_s;
    fill(misspelt);
    EXPECT_TRUE(page()->misspelt(2));
    EXPECT_FALSE(page()->misspelt(3));
    tapShown("restore-cta");
    EXPECT_EQ(errorText(), u"Words 3, 7 are not recovery words. Check their spelling."_s);

    // Capitals and a trailing blank still make a filled, spelt word.
    fill(twelve);
    page()->edit(0, twelve[0].toUpper() + u" "_s);
    EXPECT_EQ(page()->words()[0], twelve[0].toUpper() + u" "_s);
    EXPECT_FALSE(page()->misspelt(0));
    EXPECT_EQ(page()->phraseText(), twelve.join(u' '));
    ASSERT_FALSE(VelkaniIdentity::isValidMnemonic(twelve.join(u' ')));
    tapShown("restore-cta");
    VELKANI_WAIT_TRUE(!page()->busy() && !errorText().isEmpty());
    EXPECT_TRUE(errorText().startsWith(u"All twelve are real recovery words, but together they are not a valid"_s))
        << errorText().toStdString();
}

TEST_F(RestoreScreenTest, words_the_relay_does_not_know_ask_first_and_check_my_words_keeps_them)
{
    ASSERT_TRUE(ensureCipherLibrary());
    load(kRestoreScene);
    const QStringList words = VelkaniIdentity::generate().mnemonic().split(u' ');
    QGuiApplication::clipboard()->setText(words.join(u' '));
    tapShown("restore-paste");
    tapShown("restore-cta");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-cancel"_s));
    EXPECT_EQ(
        visibleNamed(u"dialog-title"_s)->property("text").toString(), u"This relay does not know this identity"_s);
    EXPECT_TRUE(page()->busy());
    tapShown("dialog-cancel");
    VELKANI_WAIT_TRUE(!page()->busy());
    EXPECT_EQ(errorText(), u"Check your words and try again — one of them is probably not quite right."_s);
    EXPECT_EQ(page()->words(), words);
    EXPECT_FALSE(state().values().accountId);
}

} // namespace
} // namespace velkani::test
