// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartFiles.h"

#include "core/ProgramVersion.h"
#include "core/SafeFile.h"

#include <QDir>
#include <QFile>

// Resources of a static library are only linked when something names them.
static void initStartFileResources()
{
    Q_INIT_RESOURCE(startfiles);
}

namespace {

const QString StartPageName = QString::fromLatin1(StartPageFileName);

// "@" stands for the maker's site address. CR LF line ends and no line end
// after the last line, as the page has always been written.
QByteArray startPageTemplate()
{
    static const char* const lines[] = {
        "<html>",
        "<head>",
        "<style type=\"text/css\">",
        "body { overflow: hidden; margin: 0px; font-family: sans-serif; font-weight: bold; color: #2C72D3; "
        "background-color: #0C0626; }",
        "a.copy { text-decoration: none; color: #2C72D3; }",
        "a.copy:hover { text-decoration: underline; }",
        "a.mp, a.rp { display: table-cell; width: 88px; height: 65px; }",
        "a.mp { background-image: url(mp1.gif); }",
        "a.mp:hover { background-image: url(mp2.gif); }",
        "a.rp { background-image: url(rp1.gif); }",
        "a.rp:hover { background-image: url(rp2.gif); }", // padding goes after this line's brace
        "</style>",
        "</head>",
        "<body>",
        "<div style=\"background: #0C0626 url(background.gif) repeat-x; width: 100%; height: 240px; "
        "text-align: center;\">",
        "<br>",
        "<big style=\"font-size: 18pt; color: #3586FF;\">Tavrin's Telvoran</big><br>",
        "<small>v" TELVORAN_VERSION "<br><br>",
        "<center>You may need the latest versions of:<br>",
        "<a class=\"mp\" href=\"@/players/wmp.html\" target=\"_blank\"></a>"
        "<a class=\"rp\" href=\"@/players/realplayer.html\" target=\"_blank\"></a><br>",
        "<small><a class=\"copy\" href=\"@/forum/vlc.html\" target=\"_blank\">"
        "Or VLC Media Player (read more)</a></small><br><br>",
        "<a class=\"copy\" href=\"@\" target=\"_blank\">(c) 2026 Tavrin's Software</a></center></small>",
        "<br><iframe src=\"@/message.php\" width=\"255\" height=\"72\" style=\"margin-top: 10px; "
        "background-color: #0C0626;\" frameborder=\"0\" scrolling=\"no\" "
        "marginwidth=\"0\" marginheight=\"0\"></iframe>",
        "</div>",
        "</body>",
        "</html>",
    };
    QByteArray page;
    for (const char* line : lines) {
        if (!page.isEmpty())
            page += "\r\n";
        page += line;
    }
    return page;
}

QByteArray builtInPicture(const QString& name)
{
    initStartFileResources();
    QFile file(QStringLiteral(":/startfiles/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with NewOnly leaves alone any entry of that name, a directory or a
// dangling link included, and cannot race with another writer. A file left
// short by a full disk is removed, since an existing one is never rewritten.
void writeIfMissing(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    const bool complete = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!complete)
        file.remove();
}

}

QStringList startFileNames()
{
    return { QStringLiteral("background.gif"), QStringLiteral("connecting.gif"),
        QStringLiteral("connecting_failed.gif"), QStringLiteral("mp1.gif"), QStringLiteral("mp2.gif"),
        QStringLiteral("rp1.gif"), QStringLiteral("rp2.gif"), StartPageName };
}

QByteArray startPageBytes(const QByteArray& makerSiteUrl)
{
    QByteArray site = makerSiteUrl;
    while (site.endsWith('/'))
        site.chop(1);
    QByteArray page = startPageTemplate().replace('@', site);
    // The page has always been exactly this long, so the padding (spaces at
    // the end of the last style rule, where no browser sees them) makes up
    // for whatever length the site address has.
    const qsizetype missing = StartPageSize - page.size();
    if (missing > 0)
        page.insert(page.indexOf("\r\n</style>"), QByteArray(missing, ' '));
    return page;
}

QByteArray startFileBytes(const QString& name, const QByteArray& makerSiteUrl)
{
    if (name == StartPageName)
        return startPageBytes(makerSiteUrl);
    if (!startFileNames().contains(name))
        return {};
    return builtInPicture(name);
}

void writeStartFiles(const QString& directory, const QByteArray& makerSiteUrl)
{
    const QDir dir(directory);
    for (const QString& name : startFileNames())
        writeIfMissing(dir.filePath(name), startFileBytes(name, makerSiteUrl));
}

bool rewriteStartPage(const QString& directory, const QByteArray& makerSiteUrl)
{
    return writeFileAtomically(QDir(directory).filePath(StartPageName), startPageBytes(makerSiteUrl));
}
