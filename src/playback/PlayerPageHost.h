// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class MediaEngine;

// Where player pages are shown: the player pane. Showing a page replaces
// the current one and ends whatever it played.
class PlayerPageHost
{
public:
    virtual ~PlayerPageHost() = default;
    // baseDirectory: the folder relative names in the page refer to.
    virtual void showPlayerPage(const QByteArray& page, const QString& baseDirectory) = 0;
    // The engine that plays the pages' streams, whose end or failure the
    // status bar reports; none where nothing plays.
    virtual MediaEngine* playerEngine() { return nullptr; }
};
