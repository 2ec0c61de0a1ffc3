#pragma once

#include <QByteArray>
#include <QString>

// Where player pages are shown: the browser pane. Showing a page replaces
// the current one and ends whatever it played.
class PlayerPageHost
{
public:
    virtual ~PlayerPageHost() = default;
    // baseDirectory: the folder relative names in the page refer to.
    virtual void showPlayerPage(const QByteArray& page, const QString& baseDirectory) = 0;
};
