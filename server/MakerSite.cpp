// SPDX-License-Identifier: GPL-3.0-or-later
#include "MakerSite.h"

#include "core/HtmlEscape.h"

#include <QFile>

// Resources of a static library are only linked when something names them.
static void initSiteResources()
{
    // The macro declares a function of the global namespace, so it cannot be used inside the
    // unnamed namespace below.
    Q_INIT_RESOURCE(site);
}

namespace {
QByteArray resource(const char* name)
{
    initSiteResources();
    QFile file(QStringLiteral(":/site/") + QLatin1String(name));
    // A resource that cannot be opened reads as empty, which page() passes on as "no such page".
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only these fixed names lead to a file, so text from the query never becomes part of a resource
// path.
const char* pageFile(const QByteArray& page)
{
    if (page == "telvoran.html")
        return "home.html";
    if (page == "telvoran_help.html")
        return "help.html";
    if (page == "telvoran_languages.html")
        return "languages.html";
    return nullptr;
}
}

// The content type is set even when the result is empty. "/index.php" with the parameter
// "telvoran_help.html" gives the same page as "/telvoran_help.html"; with an unknown parameter it
// gives nothing.
QByteArray MakerSite::page(const QString& path, const QByteArray& pageParameter, QByteArray* contentType)
{
    *contentType = QByteArrayLiteral("text/html; charset=utf-8");
    const char* file = nullptr;
    if (path == QLatin1String("/telvoran_help.html"))
        file = "help.html";
    else if (path == QLatin1String("/") || path == QLatin1String("/index.php"))
        file = pageParameter.isEmpty() ? "home.html" : pageFile(pageParameter);
    else if (path == QLatin1String("/site/style.css")) {
        *contentType = QByteArrayLiteral("text/css");
        file = "style.css";
    }
    return file ? resource(file) : QByteArray();
}

QByteArray MakerSite::messagePage(const QByteArray& message)
{
    QByteArray page = resource("message.html");
    page.replace("%MESSAGE%", escapeAttribute(message));
    return page;
}
