#pragma once

// The rules a user's handle follows: trimmed and without leading ":", 2 to
// 20 letters, digits or "_", and never a name of the official account (the
// product word, also in any case or spelt with look-alike letters). The
// refusals are the sentences the handle screens show.

#include <QString>

#include <optional>

namespace velkani {

class HandleRules {
public:
    HandleRules() = delete;

    // Tried before the fallback name: each draw is refused only when it is reserved.
    static constexpr int kAutoDraws = 64;

    // The text trimmed, with every leading ":" removed.
    static QString normalized(const QString& text);
    // None for an acceptable handle, else the sentence to show; the text is
    // normalized first.
    static std::optional<QString> validate(const QString& text);
    static bool isReserved(const QString& text);
    static QString reservedSentence();
    // A random word of the recovery-phrase list with its first letter upper
    // case and a number from 10 to 99, e.g. "Orbit42"; "Friend" and a number
    // when every draw was refused. Randomness from the secure generator.
    static QString autoHandle();
};

} // namespace velkani
