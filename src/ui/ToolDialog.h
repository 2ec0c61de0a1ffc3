// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

// The program's dialogs: small tool windows owned by the main window and
// centred on it, with a title bar without close box. They block input to the
// main window while open (window modality, so the dialog itself stays
// usable), and a keyboard close request closes them without applying
// anything. Their controls stand at fixed pixel places; when the dialog
// first shows, any control whose text would be cut off in the font and
// language at hand grows, and the dialog with it.
class ToolDialog : public QDialog
{
    Q_OBJECT

public:
    // innerSize: the fixed size of the dialog's client area.
    ToolDialog(QWidget* owner, const QString& title, const QSize& innerSize, bool closeBox = false);

    // Shows the dialog centred on its owner and returns at once; the owner
    // takes no input until the dialog closes.
    void open() override;

    // Enter confirms this dialog; in the others it plays the channel
    // selected in the list.
    void setKeepsEnterKey(bool keeps) { m_keepsEnterKey = keeps; }
    bool keepsEnterKey() const { return m_keepsEnterKey; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_fitted = false;
    bool m_keepsEnterKey = false;
};
