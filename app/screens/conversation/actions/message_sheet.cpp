/*
 * Puts the type name and its properties into a small QML document and hands that source to a new
 * component, so the texts travel as literals.
 */
#include "app/screens/conversation/actions/message_sheet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

QQmlComponent* messageSheet(
    QQmlEngine* engine, const char* type, std::initializer_list<std::pair<const char*, QString>> texts)
{
    // A JSON string is a QML string literal with every character escaped.
    const auto quoted = [](const QString& text) {
        // QJsonDocument takes an array, not a bare string, so the text is wrapped in one and the
        // brackets cut off: ["a"] becomes "a".
        return QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    QString properties;
    for (const auto& [name, text] : texts)
        properties += u"%1: %2; "_s.arg(QLatin1StringView(name), quoted(text));
    auto* component = new QQmlComponent(engine);
    component->setData(u"import Velkani.Screens\n%1 { %2}\n"_s.arg(QLatin1StringView(type), properties).toUtf8(),
        QUrl(u"qrc:/qt/qml/Velkani/Screens/conversation/message_sheet.qml"_s));
    return component;
}

} // namespace velkani
