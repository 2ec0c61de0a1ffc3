#pragma once

#include "archive/ProgressDisplay.h"

#include <QObject>
#include <QPointer>

class QProgressBar;
class ToolDialog;
class UiText;

// The small window with one progress bar that a download shows. Downloads
// may run on a worker thread; the window itself always lives on the
// event-loop thread, and calls from elsewhere are passed on to it.
class ProgressWindow : public QObject, public ProgressDisplay
{
    Q_OBJECT

public:
    static constexpr int TitleText = 77;

    explicit ProgressWindow(const UiText& texts, QObject* parent = nullptr);
    ~ProgressWindow() override;

    void begin(int maximum) override;
    void progress(int value) override;
    void end() override;

    // The open window, or null.
    ToolDialog* window() const { return m_window; }

private:
    void open(int maximum);
    void setValue(int value);
    void close();

    const UiText& m_texts;
    QPointer<ToolDialog> m_window;
    QPointer<QProgressBar> m_bar;
};
