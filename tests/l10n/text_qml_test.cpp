/*
 * Shows that QML texts follow the language in use. Two L.Text items are created in English, then a
 * German pack is put into use and taken away again. The texts are read right after each change
 * with no event loop in between, so the bindings must update at once.
 */
#include "app/l10n/lang.h"
#include "app/l10n/lang_qml.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

using namespace velkani;

TEST(TextQml, a_language_change_re_renders_every_text)
{
    // The types have to be registered before the component below is compiled.
    registerL10nQmlTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Velkani.L10n as L
        Item {
            L.Text { objectName: "count"; english: "12 members" }
            L.Text { objectName: "name"; english: "Photo"; untranslated: true }
        })",
        QUrl(QStringLiteral("inline.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto text = [&](const char* name) {
        return root->findChild<QObject*>(QString::fromUtf8(name))->property("text").toString();
    };
    EXPECT_EQ(text("count"), u"12 members");

    Lang::instance().use(LangPack::parse(
        QStringLiteral(R"({"code":"de","strings":{"{0} members":"{0} Mitglieder","Photo":"Foto"}})"), {}));
    EXPECT_EQ(text("count"), u"12 Mitglieder");
    // The pack does translate "Photo", so only the untranslated flag keeps it in English.
    EXPECT_EQ(text("name"), u"Photo");

    Lang::instance().use(nullptr);
    EXPECT_EQ(text("count"), u"12 members");
}
