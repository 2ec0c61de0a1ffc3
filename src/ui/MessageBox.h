// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/UserPrompt.h"

#include <QMessageBox>

#include <optional>

class QWidget;

// Every message box of the program is built here, always as plain text, so
// that a server's answer or a file's content can never render as rich text.
// Tests set the next answer instead of clicking.
class MessageBox
{
public:
    static void show(QWidget* parent, MessageIcon icon, const QByteArray& title, const QByteArray& text);
    static bool askYesNo(QWidget* parent, MessageIcon icon, const QByteArray& title, const QByteArray& text);

    // Queues the answer of the next box: it is recorded instead of shown and
    // closes at once with that answer (Yes/No for questions, Ok otherwise).
    static void setNextAnswer(QMessageBox::StandardButton answer);
    // With no queued answer, every box is recorded and answered with this
    // one instead of shown, so an unexpected box cannot hang a test.
    static void setAutoAnswer(std::optional<QMessageBox::StandardButton> answer);

    // A one-line text input; nullopt when cancelled. Tests queue the answer
    // (nullopt for a cancel) instead of typing it.
    static std::optional<QString> askText(QWidget* parent, const QByteArray& title, const QByteArray& label);
    static void setNextTextAnswer(const std::optional<QString>& answer);
    struct Shown
    {
        MessageIcon icon;
        QString title;
        QString text;
    };
    static std::optional<Shown> lastShown();
    static void clearLastShown();

    // The program is ending: every box and dialog that waits for an answer
    // closes as if cancelled, so that the code that waits for it goes on
    // and the event loop below it ends; from now on every box is answered
    // at once (No, cancelled) without showing.
    static void endAll();
    static bool isEnding();

private:
    static QMessageBox::StandardButton exec(QWidget* parent, MessageIcon icon, const QByteArray& title,
        const QByteArray& text, QMessageBox::StandardButtons buttons);
};

// The message boxes as the program logic sees them.
class MessageBoxPrompt : public UserPrompt
{
public:
    void setParentWidget(QWidget* parent) { m_parent = parent; }
    void showMessage(MessageIcon icon, const QByteArray& title, const QByteArray& text) override;
    bool askYesNo(MessageIcon icon, const QByteArray& title, const QByteArray& text) override;

private:
    QWidget* m_parent = nullptr;
};
