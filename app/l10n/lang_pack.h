#pragma once

// A parsed language pack: exact translations looked up by the English text,
// and templates ("{0} members") compiled once into anchored patterns whose
// slots are filled from the text being translated.

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace velkani {

// True for a language code of the form "de", "deu" or "pt-BR". Codes read
// from files or indexes are checked with this before they name a file.
bool isLanguageCode(const QString& code);

class LangPack {
public:
    struct Template {
        QRegularExpression pattern;
        std::vector<int> slots; // slot numbers in order of appearance
        QString translation;
        int weight = 0; // UTF-16 length of the key without its slots
    };

    // Parses a pack document. Throws LangFormatError (NotAPack) when the
    // document breaks the pack rules, and the JSON reader's parse error when
    // the text is not JSON. `sha256` is kept unchanged.
    static std::shared_ptr<const LangPack> parse(const QString& json, const QString& sha256);

    const QString& code() const { return m_code; }
    const QString& name() const { return m_name; }
    const QString& english() const { return m_english; }
    const QString& sha256() const { return m_sha256; }
    const QHash<QString, QString>& exact() const { return m_exact; }
    const std::vector<Template>& templates() const { return m_templates; }
    int size() const { return int(m_exact.size() + m_templates.size()); }

    // The exact translation of `text`, if the pack has one.
    const QString* exactFor(const QString& text) const;

    // Template matching, longest literal text first. A capture that spans
    // one of `noSpan` refuses the template. Captures are themselves looked up
    // exactly or, at depth 0, matched one level deeper.
    std::optional<QString> match(const QString& text, int depth = 0, const QStringList& noSpan = defaultNoSpan()) const;

    // Translation piece by piece at " · ", then " — ", then ", ".
    std::optional<QString> segments(const QString& text) const;

    static const QStringList& defaultNoSpan();

private:
    LangPack() = default;
    std::optional<QString> segmentOne(const QString& text, const QStringList& separators) const;

    QString m_code;
    QString m_name;
    QString m_english;
    QString m_sha256;
    QHash<QString, QString> m_exact;
    std::vector<Template> m_templates;
};

} // namespace velkani
