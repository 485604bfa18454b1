#pragma once

// Texts the Flash screens share: an author's label and initials, whether a
// picked file is a video, and the Flashbacks' posting time.

#include <QDateTime>
#include <QString>

namespace velkani {

class AppState;

// The chat's label of the first conversation with `author`, else "velkani:"
// and the first 6 characters of the account id.
QString storyNameFor(AppState& state, const QString& author);
// The initials of that conversation's nickname, else "?".
QString storyInitialsFor(AppState& state, const QString& author);
// A video MIME type, else one of the video file endings in any letter case.
bool isVideoFile(const QString& name, const QString& mimeType);
// "HH:mm" today, "Yesterday HH:mm" on the calendar day before, else
// "d/M/yyyy HH:mm"; both in local time.
QString storyWhen(const QDateTime& posted, const QDateTime& now);

} // namespace velkani
