#pragma once

// The emoji set of the picker: Unicode's emoji test data (fully-qualified
// emoji, in the data's order, grouped as the data groups them; the skin-tone
// components left out), each with its English name and the skin-tone
// variants the data lists for it. Read once, on first use, from the copy the
// app ships.

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace velkani {

struct EmojiEntry {
    QString text;
    QString name;
    // The name lower-cased, the one search keyword.
    QString keyword;
    QStringList tones;
    int group = 0;
};

struct EmojiGroup {
    QString name;
    int first = 0;
    int count = 0;
};

class EmojiData {
public:
    // The shipped set, parsed on first use.
    static const EmojiData& shipped();
    // A set from emoji test data text.
    static EmojiData parse(QByteArrayView data);

    const std::vector<EmojiEntry>& entries() const { return m_entries; }
    const std::vector<EmojiGroup>& groups() const { return m_groups; }
    // The texts of one group, in order.
    QStringList groupTexts(int group) const;
    // The skin-tone variants of `text`; empty when it has none.
    QStringList tonesOf(const QString& text) const;

    // Every emoji whose keyword begins with the query's first word and with
    // each further word, or whose text (or one of whose tones) is the
    // trimmed query; in the set's order. Words are split at whitespace,
    // lower-cased and counted once. A blank query finds nothing.
    QStringList search(const QString& query) const;

private:
    std::vector<EmojiEntry> m_entries;
    std::vector<EmojiGroup> m_groups;
    QHash<QString, int> m_byText;
};

} // namespace velkani
