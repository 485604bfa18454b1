/*
 * Walks XML token by token, either for the text of the first matching element or for one map per
 * record element. Both loops stop at the end or at the first parse error, so records begun before
 * a break in the XML are still returned.
 */
#include "app/backup/destinations/xml_texts.h"

#include <QXmlStreamReader>

namespace velkani {

std::optional<QString> xmlFirstText(const QByteArray& xml, const QString& name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == name)
            return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return std::nullopt;
}

std::vector<std::map<QString, QString>> xmlRecords(
    const QByteArray& xml, const QString& record, const QStringList& fields)
{
    std::vector<std::map<QString, QString>> records;
    QXmlStreamReader reader(xml);
    // Depth of the record being read, 0 outside one.
    int depth = 0;
    int recordDepth = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            // An element of the same name inside an open record starts no new record.
            if (recordDepth == 0 && reader.name() == record) {
                recordDepth = depth;
                records.emplace_back();
            } else if (recordDepth != 0 && fields.contains(reader.name().toString())
                && !records.back().contains(reader.name().toString())) {
                const QString field = reader.name().toString();
                records.back()[field] = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth; // readElementText consumed the end element
            }
        } else if (reader.isEndElement()) {
            // With the root at depth 1, a record at 2 and its field at 3, reading the field brings
            // depth back to 2, so the record's end tag matches recordDepth and closes it.
            if (depth == recordDepth)
                recordDepth = 0;
            --depth;
        }
    }
    return records;
}

} // namespace velkani
