// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archiveclient/ProgressDisplay.h"

#include <QObject>
#include <QPointer>
#include <QSize>

class QLabel;
class QProgressBar;
class QWidget;
class ToolDialog;
class UiText;

// The small window with a progress bar, the amount received beside it and a
// Cancel button that a download shows. While it is open the main window takes no input. The bar is busy
// until the first bytes arrive, then runs to the length the answer announced
// (or, without one, to the maximum the download began with). Calls from
// another thread are passed on to the event-loop thread.
class ProgressWindow : public QObject, public ProgressDisplay
{
    Q_OBJECT

public:
    static constexpr QSize BarSize { 150, 20 };

    // `mainWindow` is the window the progress window belongs to and stands over.
    ProgressWindow(const UiText& texts, QWidget* mainWindow, QObject* parent = nullptr);
    ~ProgressWindow() override;

    void begin(int maximum) override;
    void announceSize(int maximum) override;
    void progress(int value) override;
    void end() override;

    // The open window, or null.
    ToolDialog* window() const { return m_window; }

private:
    void open(int maximum);
    void setMaximum(int maximum);
    void setValue(int value);
    void close();

    const UiText& m_texts;
    QPointer<QWidget> m_mainWindow;
    QPointer<ToolDialog> m_window;
    QPointer<QProgressBar> m_bar;
    QPointer<QLabel> m_amount;
    int m_maximum = 0;
    bool m_receiving = false; // bytes arrived: the bar shows how far the download is
    bool m_mainWindowDisabled = false;
    // Where the keyboard was in the main window: disabling it takes the
    // focus away, and enabling it does not give it back.
    QPointer<QWidget> m_focusBefore;
};
