#pragma once

#include <QWebEngineView>

// The pane on the left of the main window: the start page, later the
// player pages. Pages get no context menu of their own and cannot close the
// program's window.
class BrowserPane : public QWebEngineView
{
    Q_OBJECT

public:
    explicit BrowserPane(QWidget* parent = nullptr);
    void showStartPage(const QString& dataDirectory);
};
