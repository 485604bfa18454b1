#pragma once

// The fixed table of Echo topics: the short codes that travel and are
// stored, with their labels, icons and colours, in the picker's order. An
// Echo carries at most three.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velkani {

struct EchoTopic {
    QString code;
    QString label;
    // A ligature name of the Material Icons font.
    QString icon;
    // Opaque ARGB.
    quint32 argb;
};

class EchoTopics {
public:
    static constexpr qsizetype kMaxPerEcho = 3;

    static const std::vector<EchoTopic>& all();
    static const EchoTopic* find(const QString& code);
    // The known codes among `codes` (trimmed, lower-cased), each once, in the
    // order they first appear, at most three.
    static QStringList normalize(const QStringList& codes);
    // The labels of the known codes in order, joined by " · ".
    static QString labels(const QStringList& codes);
    // The selection after tapping `code`: a fourth pick changes nothing.
    static QStringList toggled(const QStringList& selection, const QString& code);
};

} // namespace velkani
