// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

class QWidget;

// Small control symbols drawn as shapes at paint time, in the text colour of
// the widget that shows them: sharp on screens of any scale, and visible in
// light and dark colour schemes alike, also after the scheme changes.
namespace GlyphIcon {
enum class Glyph {
    Play,
    Pause,
    Stop,
    Volume,
    Muted,
    FullScreen,
    PreviousChannel,
    NextChannel,
    ListOut,
    ListIn
};

// The icon takes its colour from owner's palette (the button text, greyed
// for the disabled state) every time it is drawn.
QIcon make(Glyph glyph, const QWidget* owner);
}
