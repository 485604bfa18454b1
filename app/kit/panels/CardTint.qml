import QtQuick
import Velkani.Kit

// A data card's content in the card's colour: kit items inside take their
// text, border and accent colours from tokens made for that colour, so they
// stay readable on it. Without a colour the content keeps the tokens around
// it. Sized by its content unless given a size.
CardTintScope {
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
