#pragma once

// The one door through which the models' English labels (message previews,
// sound labels) reach the screen. It hands the sentence back unchanged until
// the translator takes over here.

#include <QString>

namespace velkani {

inline QString visibleText(const QString& english)
{
    return english;
}

} // namespace velkani
