#pragma once

// The short plain text that stands for a quoted message: shown in the reply
// preview as is (never translated) and sent as the reply's quoted text, and
// the reference the quote points at.

#include "app/models/message.h"

#include <QString>

namespace velkani {

// The snippet of `message`; the first rule that applies wins.
QString replyQuoteSnippet(const Message& message);

// The wire id, or the local id of a message that has none (a note to self).
QString replyReferenceOf(const Message& message);

} // namespace velkani
