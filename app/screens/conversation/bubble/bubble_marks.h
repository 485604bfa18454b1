#pragma once

// The small texts and choices of a bubble that follow from its message
// alone: the reaction chip's label and the layout of a system notice.

#include <QString>

namespace velkani {

class Message;

// Without members' reactions: the message's own reaction, or empty. With
// them: each emoji in the order it first occurs, followed by its count when
// above 1, joined by one blank ("👍2 ❤️"); the own reaction is not added.
QString reactionLabel(const Message& message);

// How a system notice is drawn: notices of 61 characters or more, and
// every notice about the recovery key, sit at the start; the others are
// centred. The recovery key notices carry a key icon, the rest a timer.
struct SystemPill {
    bool startAligned = false;
    bool keyIcon = false;

    static SystemPill of(const QString& text);
};

} // namespace velkani
