import QtQuick
import Velkani.Kit

// The message's private labels as small chips: the kit's label strip.
LabelStrip {}
