/*
 * Gives QML the Echo topics as plain maps and passes the picker's taps on to EchoTopics, which
 * holds the table and the selection rule. One shared object serves both C++ callers and the QML
 * engine.
 */
#include "app/kit/labels/topic_table.h"

#include "app/l10n/lang.h"
#include "app/social/echo/echo_topics.h"

#include <QColor>
#include <QJSEngine>
#include <QVariantMap>

namespace velkani {

namespace {

QVariantMap described(const EchoTopic& topic)
{
    // The label is translated as the map is built, so a list already handed out keeps the language
    // it was made in.
    return QVariantMap { { QStringLiteral("code"), topic.code }, { QStringLiteral("label"), tx(topic.label) },
        { QStringLiteral("icon"), topic.icon }, { QStringLiteral("colour"), QColor::fromRgba(topic.argb) } };
}

} // namespace

TopicTable* TopicTable::instance()
{
    static TopicTable* table = new TopicTable;
    return table;
}

TopicTable* TopicTable::create(QQmlEngine*, QJSEngine*)
{
    TopicTable* table = instance();
    // The engine must not delete the table, because instance() keeps handing out the same pointer.
    QJSEngine::setObjectOwnership(table, QJSEngine::CppOwnership);
    return table;
}

QString TopicTable::iconFamily()
{
    return QStringLiteral("Material Icons");
}

QVariantList TopicTable::topics(const QStringList& codes) const
{
    QVariantList out;
    // A code that occurs twice in the list gives two entries.
    for (const QString& code : codes)
        if (const EchoTopic* topic = EchoTopics::find(code))
            out.append(described(*topic));
    return out;
}

QVariantList TopicTable::everyTopic() const
{
    QVariantList out;
    for (const EchoTopic& topic : EchoTopics::all())
        out.append(described(topic));
    return out;
}

QStringList TopicTable::toggled(const QStringList& selection, const QString& code) const
{
    return EchoTopics::toggled(selection, code);
}

} // namespace velkani
