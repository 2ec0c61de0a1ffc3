// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressWindow.h"

#include "DisplayText.h"
#include "ToolDialog.h"
#include "i18n/UiText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {
constexpr QSize CancelButtonSize(80, 20);
constexpr int ButtonTop = 23;
constexpr int InnerHeight = 46;
constexpr int AmountGap = 6;
// Title bars hold an icon and buttons beside the title: the narrow window the
// bar alone needs cut "Downloading" down to "D...ng".
constexpr int NarrowestWidth = 240;
constexpr int TitleBarExtras = 120;

QString receivedText(int units)
{
    // Progress comes in thousands of bytes.
    return QLocale().formattedDataSize(qint64(units) * 1000, 1, QLocale::DataSizeSIFormat);
}
}

ProgressWindow::ProgressWindow(const UiText& texts, QWidget* mainWindow, QObject* parent)
    : QObject(parent)
    , m_texts(texts)
    , m_mainWindow(mainWindow)
{
}

ProgressWindow::~ProgressWindow()
{
    close();
}

// Called directly on the event-loop thread, queued to it from any other.
void ProgressWindow::begin(int maximum)
{
    QMetaObject::invokeMethod(this, [this, maximum] { open(maximum); });
}

void ProgressWindow::announceSize(int maximum)
{
    QMetaObject::invokeMethod(this, [this, maximum] { setMaximum(maximum); });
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
    m_maximum = std::max(maximum, 0);
    m_receiving = false;
    // The main window is disabled rather than blocked by a modal window: Qt
    // drops the window manager's close request for a window that a modal one
    // blocks, and closing the program during a download must work. Disabled
    // before the progress window exists, which therefore stays enabled.
    QWidget* owner = m_mainWindow;
    if (owner) {
        m_focusBefore = owner->focusWidget();
        owner->setEnabled(false);
        m_mainWindowDisabled = true;
    }
    const QString title = QStringLiteral(" ") + displayText(m_texts[TextId::Downloading]);
    const int width = std::max(
        NarrowestWidth, QFontMetrics(QApplication::font()).horizontalAdvance(title) + TitleBarExtras);
    m_window = new ToolDialog(owner, title, QSize(width, InnerHeight));
    m_window->setWindowModality(Qt::NonModal);
    m_window->setObjectName(QStringLiteral("progressWindow"));
    m_window->setAccessibleName(title);
    m_bar = new QProgressBar(m_window);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setAccessibleName(title);
    m_bar->setGeometry(QRect(QPoint(0, 0), BarSize));
    m_bar->setRange(0, 0); // busy until the first bytes arrive
    m_bar->setTextVisible(false);
    // Beside the bar, what came so far: until the first bytes, that the
    // download is under way.
    m_amount = new QLabel(displayText(m_texts[TextId::Downloading]) + QChar(0x2026), m_window);
    m_amount->setObjectName(QStringLiteral("receivedAmount"));
    m_amount->setGeometry(
        BarSize.width() + AmountGap, 0, width - BarSize.width() - AmountGap, BarSize.height());
    auto* cancel = new QPushButton(displayText(m_texts[TextId::Cancel]), m_window);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    cancel->setGeometry(QRect(QPoint((width - CancelButtonSize.width()) / 2, ButtonTop), CancelButtonSize));
    connect(cancel, &QPushButton::clicked, this, [this] { requestCancel(); });
    // Escape and the keyboard close command cancel as well.
    connect(m_window, &QDialog::rejected, this, [this] { requestCancel(); });
    m_window->open();
    // Centred over the main window, but never off the left or top edge;
    // without a main window on screen, in the top left corner of the screen.
    if (owner && owner->isVisible()) {
        m_window->move(std::max(m_window->x(), 0), std::max(m_window->y(), 0));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        m_window->move(screen->geometry().topLeft());
    }
}

void ProgressWindow::setMaximum(int maximum)
{
    m_maximum = std::max(maximum, 0);
    if (m_bar && m_receiving)
        m_bar->setRange(0, m_maximum);
}

void ProgressWindow::setValue(int value)
{
    if (!m_bar)
        return;
    if (!m_receiving) {
        m_receiving = true;
        m_bar->setRange(0, m_maximum);
    }
    // Past the maximum the bar simply stays full.
    m_bar->setValue(std::min(value, m_bar->maximum()));
    if (m_amount)
        m_amount->setText(receivedText(value));
}

void ProgressWindow::close()
{
    if (m_window) {
        disconnect(m_window, &QDialog::rejected, this, nullptr);
        m_window->close();
    }
    m_window.clear();
    m_bar.clear();
    m_amount.clear();
    if (m_mainWindowDisabled && m_mainWindow) {
        m_mainWindow->setEnabled(true);
        if (m_focusBefore)
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
    m_mainWindowDisabled = false;
    m_focusBefore.clear();
}
