#include "ToolDialog.h"

ToolDialog::ToolDialog(QWidget* owner, const QString& title, const QSize& innerSize, bool closeBox)
    : QDialog(owner,
          Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | (closeBox ? Qt::WindowCloseButtonHint : Qt::Widget))
{
    setWindowTitle(title);
    setFixedSize(innerSize);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
}

void ToolDialog::open()
{
    if (QWidget* owner = parentWidget()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(owner->window()->geometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}
