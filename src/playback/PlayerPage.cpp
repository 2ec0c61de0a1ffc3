// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerPage.h"

#include "core/Clock.h"
#include "core/HtmlEscape.h"

#include <iterator>

namespace {
// Without margin and scroll bars, an object sized 100% fills the whole pane.
constexpr char PageStart[] = "<body bgcolor='#000000' style='overflow: hidden; margin: 0'>";
constexpr char PageEnd[] = "</body>";

// Where a page asks Internet Explorer to fetch the VLC plug-in from.
constexpr char VlcCabinetUrl[] = TELVORAN_VLC_CAB_URL;

// Pads but never cuts: 7 becomes "07" and 12 stays "12".
QByteArray twoDigits(int value)
{
    return QByteArray::number(value).rightJustified(2, '0');
}

// The address is written into the page itself, so it goes through escapeAttribute to stay inside
// its quoted value.
QByteArray vlcObject(const QByteArray& address)
{
    QByteArray page;
    page += QByteArray("<OBJECT classid='") + VlcClassId + "' codebase='";
    page += VlcCabinetUrl;
    page += "' width='100%' height='100%' id='vlc' events='True'>";
    page += "<param name='Src' value='" + escapeAttribute(address) + "'>";
    page += "<param name='ShowDisplay' value='True'>";
    page += "<param name='visible' value='True'>";
    page += "<param name='AutoLoop' value='True'>";
    page += "<param name='AutoPlay' value='True'>";
    page += "</OBJECT>";
    return page;
}

// Takes no address: the object is pointed at playlist.asx by its relative name, so that file, with
// the text from playlistText(), has to lie in the page's base directory when the page loads.
QByteArray windowsMediaObject(bool adult, int wmpVersion)
{
    QByteArray page;
    page += "<object id='VIDEO' width='100%' height='100%'";
    page += "style='position:absolute; left:0; top:0;'";
    // The range check guards the array index. A version outside 0 to 2 gets no class id, leaves
    // only the type to name the object, and takes the older parameter names below.
    if (wmpVersion >= 0 && wmpVersion < int(std::size(WindowsMediaClassIds)))
        page += QByteArray("classid='") + WindowsMediaClassIds[wmpVersion] + "'";
    page += QByteArray("type='") + OleObjectType + "'>";
    // The control of version 7 and newer is given its source as URL and its look through UiMode;
    // the older ones know FileName and separate switches for each part instead.
    if (wmpVersion == 0) {
        page += QByteArray("<param name='URL' value='") + PlaylistFileName + "'>";
        page += "<param name='StretchToFit' value='true'>";
        page += "<param name='UiMode' value='mini'>";
    } else {
        page += QByteArray("<param name='FileName' value='") + PlaylistFileName + "'>";
        page += "<param name='ShowTracker' value='false'>";
        page += "<param name='ShowPositionControls' value='false'>";
    }
    if (wmpVersion == 2)
        page += "<param name='AutoStart' value='true'>";
    if (adult)
        page += "<param name='EnableContextMenu' value='false'>";
    page += "</object>";
    return page;
}

// Two objects make up one player: the shared console name "one" ties the picture in the upper 90%
// to the control panel in the lower 10%. The EMBED inside each OBJECT is for browsers that don't
// take the class id, which is why the address is repeated there.
QByteArray realPlayerObjects(const QByteArray& address)
{
    const QByteArray escaped = escapeAttribute(address);
    QByteArray page;
    page += QByteArray("<OBJECT ID=RVOCX CLASSID='") + RealPlayerClassId + "' WIDTH=100% HEIGHT=90%>";
    page += "<PARAM NAME='SRC' VALUE='" + escaped + "'>";
    page += "<PARAM NAME='CONTROLS' VALUE='ImageWindow'>";
    page += "<PARAM NAME='CONSOLE' VALUE='one'>";
    page += "<PARAM NAME='AUTOSTART' VALUE='true'>";
    page += "<EMBED SRC='" + escaped + "' NOJAVA=true CONTROLS=ImageWindow CONSOLE=one AUTOSTART=true>";
    page += "</OBJECT>";
    page += QByteArray("<OBJECT ID=RVOCX CLASSID='") + RealPlayerClassId + "' WIDTH=100% HEIGHT=10%>";
    page += "<PARAM NAME='CONTROLS' VALUE='ControlPanel'>";
    page += "<PARAM NAME='CONSOLE' VALUE='one'>";
    page += "<EMBED SRC='" + escaped + "' NOJAVA=true CONTROLS=ControlPanel CONSOLE=one>";
    page += "</OBJECT>";
    return page;
}
}

// On 5 March 2024 "live#YYYY#MM#DD" becomes "live20240305". Matching is case-sensitive, and a "#"
// that starts none of the four forms stays as it is.
QByteArray expandDatePlaceholders(const QByteArray& address, const Clock& clock)
{
    if (!address.contains('#'))
        return address;
    // The clock is read once, so that year, month and day belong to the same date even around
    // midnight.
    const QDate today = clock.now().toLocalTime().date();
    const QByteArray year = QByteArray::number(today.year()).rightJustified(4, '0');
    QByteArray expanded = address;
    // The long form first, so that #YYYY is never read as #YY followed by YY.
    expanded.replace("#YYYY", year);
    // The last two digits of the padded year: 2024 gives "24".
    expanded.replace("#YY", year.right(2));
    expanded.replace("#MM", twoDigits(today.month()));
    expanded.replace("#DD", twoDigits(today.day()));
    return expanded;
}

QByteArray addressExtension(const QByteArray& address)
{
    for (qsizetype i = address.size() - 1; i >= 0; --i) {
        const char c = address.at(i);
        if (c == '/' || c == '\\')
            return {};
        if (c == '.') {
            QByteArray extension = address.mid(i + 1);
            const qsizetype quote = extension.indexOf('"');
            if (quote >= 0)
                extension.truncate(quote);
            return extension;
        }
    }
    return {};
}

// The order of the tests is the precedence: an NSV address goes to Winamp even when VLC is on, and
// VLC, when on, takes everything else whatever its media type. The media type counts only after
// both; it is compared with case, and an unknown or empty one gives None.
PlayerKind choosePlayer(bool useWinamp, bool useVlc, const QByteArray& mediaType, const QByteArray& address)
{
    if (useWinamp && addressExtension(address).toLower() == "nsv")
        return PlayerKind::Winamp;
    if (useVlc)
        return PlayerKind::Vlc;
    if (mediaType == "mp" || mediaType == "wa")
        return PlayerKind::WindowsMedia;
    if (mediaType == "rp")
        return PlayerKind::RealPlayer;
    return PlayerKind::None;
}

// VLC and RealPlayer use the address, while Windows Media uses only adult and wmpVersion. Date
// placeholders are not replaced here, so the address has to be expanded beforehand.
QByteArray buildPlayerPage(PlayerKind player, const QByteArray& address, bool adult, int wmpVersion)
{
    QByteArray page = PageStart;
    switch (player) {
    case PlayerKind::Vlc:
        page += vlcObject(address);
        break;
    case PlayerKind::WindowsMedia:
        page += windowsMediaObject(adult, wmpVersion);
        break;
    case PlayerKind::RealPlayer:
        page += realPlayerObjects(address);
        break;
    case PlayerKind::Winamp:
    case PlayerKind::None:
        break;
    }
    page += PageEnd;
    return page;
}

// The entries play in order, so the failure picture comes up once the player gives up on the
// stream or the stream ends. The pictures are named relative to the playlist.
QByteArray playlistText(const QByteArray& address)
{
    QByteArray text;
    text += "<ASX version = \"3.0\">\r\n";
    text += "  <entry clientskip=\"no\" skipifref=\"no\">\r\n";
    text += QByteArray("    <ref href=\"") + ConnectingPictureName + "\"/>\r\n";
    // Hours, minutes, seconds: the connecting picture lasts one second before the stream's entry
    // is reached.
    text += "    <DURATION VALUE=\"00:00:01.00\"/>\r\n";
    text += "    <PARAM NAME=\"ShowWhileBuffering\" VALUE=\"false\"/>\r\n";
    text += "  </entry>\r\n";
    text += "  <entry clientskip=\"no\" skipifref=\"no\">\r\n";
    text += "    <ref href = \"" + escapeAttribute(address) + "\"/>\r\n";
    text += "  </entry>\r\n";
    text += "  <entry clientskip=\"no\" skipifref=\"no\">\r\n";
    text += QByteArray("    <ref href=\"") + FailedPictureName + "\"/>\r\n";
    // Ten hours and three seconds, so the picture stays up instead of the playlist running out at
    // once.
    text += "    <DURATION VALUE=\"10:00:03.00\"/>\r\n";
    text += "    <PARAM NAME=\"ShowWhileBuffering\" VALUE=\"false\"/>\r\n";
    text += "  </entry>\r\n";
    text += "</ASX>\r\n";
    return text;
}
