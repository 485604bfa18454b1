// The account id card copies on every tap and leaves one notice.
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/wait.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Adds nothing to the kit fixture; it only gives the tests their suite name.
class IdentityTest : public test::KitWidgetTest { };

} // namespace

TEST_F(IdentityTest, id_card_tapped_twice_copies_twice_and_leaves_one_notice)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 300
            AccountIdCard {
                y: 120
                width: 300
                accountId: "k7q-0001-account"
                label: "Account ID"
                copiedMessage: "Copied"
            }
        })");
    QClipboard* clipboard = QGuiApplication::clipboard();
    int copies = 0;
    QObject::connect(clipboard, &QClipboard::dataChanged, [&] { ++copies; });
    for (int tap = 1; tap <= 2; ++tap) {
        // Other text goes in before each tap, so the second tap cannot pass on what the first one
        // left. This change fires the signal too, which is why the counter is zeroed after it.
        clipboard->setText(u"other"_s);
        copies = 0;
        click("account-id-card");
        EXPECT_EQ(clipboard->text(), u"k7q-0001-account");
        EXPECT_EQ(copies, 1);
    }
    // Notices still being added or replaced settle before they are counted.
    test::drainEvents();
    EXPECT_EQ(all("notice-panel").size(), 1);
}
