#include "BrowserPane.h"

#include <QUrl>

BrowserPane::BrowserPane(QWidget* parent)
    : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("browserPane"));
    setContextMenuPolicy(Qt::NoContextMenu);
    setMinimumSize(0, 0);
    // A page's window.close() arrives as windowCloseRequested; it is left
    // unconnected on purpose, so only the user can close the main window.
}

void BrowserPane::showStartPage(const QString& dataDirectory)
{
    load(QUrl::fromLocalFile(dataDirectory + QStringLiteral("start.html")));
}
