/*
 * Reads a bundled legal document from JSON and reshapes it into the map the screen shows, keeping
 * it by name once it has parsed as an object. Odd content is tolerated: blocks that are not
 * objects are skipped, and texts that are not strings are converted.
 */
#include "legal_screen.h"

#include "app/l10n/lang.h"
#include "app/net/transport/deployment.h"
#include "app/util/json_parse.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A block's text: strings as they are, any other value by its JSON form.
QString blockText(const Json& value)
{
    // Without this case a missing text would show as the word null.
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

QVariantMap LegalDocuments::load(const QString& name)
{
    if (const auto found = m_loaded.find(name); found != m_loaded.end())
        return found->second;
    QFile file(u":/velkani/assets/legal/"_s + name + u".json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ++m_reads;
    const Json document = parseJson(file.readAll());
    if (!document.is_object())
        return {};
    QVariantList blocks;
    // A missing or non-array list gives a document with no blocks, which is still kept.
    if (const auto list = document.find("blocks"); list != document.end() && list->is_array()) {
        for (const Json& block : *list) {
            if (!block.is_object())
                continue;
            const Json kind = block.value("t", Json());
            blocks.append(QVariantMap {
                { u"t"_s, kind.is_string() ? QString::fromStdString(kind.get<std::string>()) : QString() },
                { u"x"_s, blockText(block.value("x", Json())) },
            });
        }
    }
    // Only a missing or null title falls back to Velkani; an empty string stays empty.
    const Json title = document.value("title", Json());
    QVariantMap shown {
        { u"title"_s, title.is_null() ? u"Velkani"_s : blockText(title) },
        { u"blocks"_s, blocks },
    };
    m_loaded.emplace(name, shown);
    return shown;
}

QString LegalDocuments::fallbackText(const QString& webOrigin)
{
    // Both addresses go into one arg() call, so a percent sequence in the first is not taken for a
    // placeholder.
    return tx(u"This build could not read its own copy of the policy."_s) + u" "_s
        + tx(u"It is always available at %1 and %2."_s).arg(webOrigin + u"/privacy"_s, webOrigin + u"/terms"_s);
}

QString LegalDocuments::fallbackText()
{
    return fallbackText(Deployment::current().webOrigin);
}

} // namespace velkani
