// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Texts from users (and from the command line) reach a moderator's
// terminal, which obeys escape sequences: one could erase a line or write a
// harmless address over a spam one. The C0 controls and DEL, the C1
// controls in their UTF-8 form and as single bytes (an 8-bit terminal takes
// 0x9B for CSI), are shown as \xNN; a backslash is doubled so that the
// escaped form cannot be faked. Every other UTF-8 character stays, and so
// do the bytes of other 8-bit texts above 0x9F.
QByteArray escapedForTerminal(QByteArrayView text);
