#include "ProgressWindow.h"

#include "DisplayText.h"
#include "ToolDialog.h"
#include "i18n/UiText.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QThread>

namespace {
bool onEventLoopThread(const QObject* object)
{
    return QThread::currentThread() == object->thread();
}
}

ProgressWindow::ProgressWindow(const UiText& texts, QObject* parent)
    : QObject(parent)
    , m_texts(texts)
{
}

ProgressWindow::~ProgressWindow()
{
    delete m_window;
}

void ProgressWindow::begin(int maximum)
{
    if (onEventLoopThread(this))
        open(maximum);
    else
        QMetaObject::invokeMethod(
            this, [this, maximum] { open(maximum); }, Qt::QueuedConnection);
}

void ProgressWindow::progress(int value)
{
    if (onEventLoopThread(this))
        setValue(value);
    else
        QMetaObject::invokeMethod(
            this, [this, value] { setValue(value); }, Qt::QueuedConnection);
}

void ProgressWindow::end()
{
    if (onEventLoopThread(this))
        close();
    else
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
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
