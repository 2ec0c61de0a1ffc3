#include "ProgressWindow.h"

#include "DisplayText.h"
#include "ToolDialog.h"
#include "i18n/UiText.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>

ProgressWindow::ProgressWindow(const UiText& texts, QObject* parent)
    : QObject(parent)
    , m_texts(texts)
{
}

ProgressWindow::~ProgressWindow()
{
    delete m_window;
}

// Called directly on the event-loop thread, queued to it from any other.
void ProgressWindow::begin(int maximum)
{
    QMetaObject::invokeMethod(this, [this, maximum] { open(maximum); });
}

void ProgressWindow::progress(int value)
{
    QMetaObject::invokeMethod(this, [this, value] { setValue(value); });
}

void ProgressWindow::end()
{
    QMetaObject::invokeMethod(this, [this] { close(); });
}

void ProgressWindow::open(int maximum)
{
    close();
    QWidget* owner = QApplication::activeWindow();
    m_window = new ToolDialog(owner, QStringLiteral(" ") + displayText(m_texts[TitleText]), QSize(150, 20));
    m_window->setObjectName(QStringLiteral("progressWindow"));
    m_window->setAccessibleName(m_window->windowTitle());
    m_bar = new QProgressBar(m_window);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setAccessibleName(m_window->windowTitle());
    m_bar->setGeometry(0, 0, 150, 20);
    m_bar->setRange(0, std::max(maximum, 0));
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_window->open();
    // Centred over the active window, but never off the left or top edge;
    // without an active window, in the top left corner of the screen.
    if (owner) {
        m_window->move(std::max(m_window->x(), 0), std::max(m_window->y(), 0));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        m_window->move(screen->geometry().topLeft());
    }
}

void ProgressWindow::setValue(int value)
{
    // Past the maximum the bar simply stays full.
    if (m_bar)
        m_bar->setValue(std::min(value, m_bar->maximum()));
}

void ProgressWindow::close()
{
    if (m_window)
        m_window->close();
    m_window.clear();
    m_bar.clear();
}
