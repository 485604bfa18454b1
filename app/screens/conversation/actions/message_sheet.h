#pragma once

// The content of a sheet made for one message: the kit builds a sheet from
// a component, so the component's own text carries the screen type of
// Velkani.Screens and its text properties (the chat's and message's ids).

#include <QString>

#include <initializer_list>
#include <utility>

class QQmlComponent;
class QQmlEngine;

namespace velkani {

// A new component of `engine` (the caller owns it) making `type` with each
// named property set to its text.
QQmlComponent* messageSheet(
    QQmlEngine* engine, const char* type, std::initializer_list<std::pair<const char*, QString>> texts);

} // namespace velkani
