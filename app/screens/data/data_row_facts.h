#pragma once

// What the Data tab's rows, tiles and cards show of one item: the document
// glyph and label of a file, the size text, the row subtitle, the voice
// card's date line and the link card's title, links and sender line.

#include "app/screens/data/hub_item.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace velkani {

class AppState;

enum class DocGlyph { pdf, text, table, slides, archive, audio, image, film, file };

struct DocGlyphFace {
    DocGlyph glyph;
    // The extension in upper case when it has at most 4 characters; "PDF"
    // for any PDF; else empty.
    QString label;
    bool operator==(const DocGlyphFace&) const = default;
};

// By content type and name, both in any case; the first rule that matches wins.
DocGlyphFace docGlyphFor(const std::optional<QString>& contentType, const std::optional<QString>& name);
// "pdf", "text", ... the icon names of the glyphs.
QString docGlyphName(DocGlyph glyph);

// Decimal units, rounded half up: "999 KB", "1000 KB" just under a million
// bytes, then "1.0 MB".
QString dataSizeText(qint64 bytes);
// A video's sealed poster when one was made (beside the video's home
// file), else empty; empty for anything but a video with a file.
QString videoPosterOf(const Message& message);

// The nickname, " · ", the list time and, with a size, " · " and its text.
QString dataSubtitle(const HubItem& item, qint64 nowMs, const QTimeZone& zone);

// "05/03/2026 14:07" in `zone`.
QString voiceDateLine(qint64 timeMs, const QTimeZone& zone);

struct LinkCardFacts {
    QString firstLink;
    // The preview's title, else the first link's host without "www.".
    QString title;
    // At most three, without "http://" or "https://".
    QStringList shown;
    // The full forms of `shown`, for opening.
    QStringList shownUrls;
    // "+2 more" beyond three, else empty.
    QString more;
};

LinkCardFacts linkCardFacts(const Message& message);
// "Sent to :ada · 9:05 AM" or "From :ada · Yesterday".
QString linkSenderLine(const Message& message, const QString& display, qint64 nowMs, const QTimeZone& zone);
// Whether "Build preview" is offered: my message without preview, not
// view-once, while previews are on and the decoy store is not shown.
bool offersBuildPreview(const AppState& state, const Message& message);

} // namespace velkani
