// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolDialog.h"

#include "TextFit.h"

#include <QHideEvent>

ToolDialog::ToolDialog(QWidget* owner, const QString& title, const QSize& innerSize, bool closeBox)
    : QDialog(owner,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | (closeBox ? Qt::WindowCloseButtonHint : Qt::Widget))
{
    setWindowTitle(title);
    // The layouts are exact pixel places made for a small dialog font.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    setFixedSize(innerSize);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
}

void ToolDialog::open()
{
    show();
    raise();
    activateWindow();
}

void ToolDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_fitted)
        return;
    m_fitted = true;
    // Here the controls are shown and laid out, yet the window is not on the
    // screen: it appears at its final size and place.
    growToFitTexts(this);
    if (QWidget* owner = parentWidget()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(owner->window()->geometry().center());
        move(frame.topLeft());
    }
}

void ToolDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // A dialog that closes right after a message box above it closed (a
    // setting that asks for a restart) goes while the window manager is still
    // handing it the focus back; nobody would then give the keyboard to the
    // main window, and its shortcuts would be dead until the user clicks it.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && owner->isVisible() && !event->spontaneous())
        owner->activateWindow();
}
