#include "app/kit/emoji/emoji_data.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace velkani {

namespace {

// The group of the skin-tone and hair components: not emoji one picks.
constexpr QStringView kComponentGroup = u"Component";

bool isToneModifier(char32_t cp)
{
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

// The code points without skin tones and presentation selectors: a toned
// emoji and its base share this key.
QString toneFreeKey(const QList<char32_t>& points)
{
    QString key;
    for (char32_t cp : points) {
        if (!isToneModifier(cp) && cp != 0xFE0F)
            key.append(QString::fromUcs4(&cp, 1));
    }
    return key;
}

} // namespace

const EmojiData& EmojiData::shipped()
{
    static const EmojiData data = [] {
        QFile file(QStringLiteral(":/velkani/emoji/emoji-test.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return EmojiData {};
        const QByteArray bytes = file.readAll();
        return parse(bytes);
    }();
    return data;
}

EmojiData EmojiData::parse(QByteArrayView data)
{
    EmojiData set;
    QHash<QString, int> baseByKey;
    bool skipGroup = false;
    const QString text = QString::fromUtf8(data);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"# group:")) {
            const QString name = line.sliced(8).trimmed().toString();
            skipGroup = name == kComponentGroup;
            if (!skipGroup)
                set.m_groups.push_back({ name, int(set.m_entries.size()), 0 });
            continue;
        }
        if (skipGroup || set.m_groups.empty() || line.isEmpty() || line.startsWith(u'#'))
            continue;
        // "<code points> ; <status> # <emoji> E<version> <name>"
        const qsizetype semicolon = line.indexOf(u';');
        const qsizetype hash = line.indexOf(u'#');
        if (semicolon < 0 || hash < semicolon)
            continue;
        if (line.sliced(semicolon + 1, hash - semicolon - 1).trimmed() != u"fully-qualified")
            continue;
        QList<char32_t> points;
        bool toned = false;
        for (QStringView hex : line.first(semicolon).split(u' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const char32_t cp = hex.toUInt(&ok, 16);
            if (!ok)
                break;
            toned = toned || isToneModifier(cp);
            points.append(cp);
        }
        const QStringView comment = line.sliced(hash + 1).trimmed();
        const qsizetype version = comment.indexOf(u" E");
        const qsizetype nameStart = version < 0 ? -1 : comment.indexOf(u' ', version + 2);
        if (points.isEmpty() || nameStart < 0)
            continue;
        const QString emoji = QString::fromUcs4(points.constData(), points.size());
        const QString key = toneFreeKey(points);
        if (toned) {
            const auto base = baseByKey.constFind(key);
            if (base != baseByKey.cend())
                set.m_entries[size_t(*base)].tones.append(emoji);
            continue;
        }
        EmojiEntry entry;
        entry.text = emoji;
        entry.name = comment.sliced(nameStart + 1).trimmed().toString();
        entry.keyword = entry.name.toLower();
        entry.group = int(set.m_groups.size()) - 1;
        baseByKey.insert(key, int(set.m_entries.size()));
        set.m_byText.insert(emoji, int(set.m_entries.size()));
        set.m_entries.push_back(std::move(entry));
        ++set.m_groups.back().count;
    }
    return set;
}

QStringList EmojiData::groupTexts(int group) const
{
    QStringList out;
    if (group < 0 || size_t(group) >= m_groups.size())
        return out;
    const EmojiGroup& g = m_groups[size_t(group)];
    out.reserve(g.count);
    for (int i = g.first; i < g.first + g.count; ++i)
        out.append(m_entries[size_t(i)].text);
    return out;
}

QStringList EmojiData::tonesOf(const QString& text) const
{
    const auto at = m_byText.constFind(text);
    return at == m_byText.cend() ? QStringList {} : m_entries[size_t(*at)].tones;
}

QStringList EmojiData::search(const QString& query) const
{
    QStringList found;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return found;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words;
    for (const QString& piece : trimmed.split(blanks, Qt::SkipEmptyParts)) {
        const QString word = piece.toLower();
        if (!words.contains(word))
            words.append(word);
    }
    for (const EmojiEntry& entry : m_entries) {
        // The English names carry one keyword each: the whole name.
        const bool byName = std::all_of(
            words.cbegin(), words.cend(), [&](const QString& word) { return entry.keyword.startsWith(word); });
        if (byName || entry.text == trimmed)
            found.append(entry.text);
        else if (entry.tones.contains(trimmed))
            found.append(trimmed);
    }
    return found;
}

} // namespace velkani
