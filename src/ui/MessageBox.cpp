// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBox.h"

#include "DisplayText.h"
#include "MessageBoxIcon.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>

#include <deque>

namespace {
// Answers questions to the user, either from a real dialog or from state set beforehand. exec and
// askText both record what they are asked to show and then look for an answer in a fixed order: a
// queued one, for exec also the standing automatic one, then the ending flag. Only when none
// applies does a dialog open and run its own event loop. show, askYesNo and MessageBoxPrompt all
// end up in exec. The state is file-wide, so it is shared by every caller and outlives each box.
std::deque<QMessageBox::StandardButton> nextAnswers;
// Not used up by a box, unlike the queue; it stays until setAutoAnswer replaces it or clears it
// with nullopt. askText does not consult it.
std::optional<QMessageBox::StandardButton> autoAnswer;
std::optional<MessageBox::Shown> lastShownBox;
// An entry that holds nullopt is a queued cancel; an empty queue means that no answer was
// prepared.
std::deque<std::optional<QString>> nextTextAnswers;
bool ending = false;

QMessageBox::Icon qtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}
}

QMessageBox::StandardButton MessageBox::exec(QWidget* parent, MessageIcon icon, const QByteArray& title,
    const QByteArray& text, QMessageBox::StandardButtons buttons)
{
    // Recorded before an answer is chosen, so lastShown also reports boxes that never appear. The
    // real box below takes its texts from here too.
    lastShownBox = Shown { icon, displayText(title), displayText(text) };
    if (!nextAnswers.empty()) {
        const QMessageBox::StandardButton answer = nextAnswers.front();
        nextAnswers.pop_front();
        return answer;
    }
    if (autoAnswer)
        return *autoAnswer;
    // No is returned even for a box with only an Ok button: show drops the result, and askYesNo
    // reads it as a refusal.
    if (ending)
        return QMessageBox::No;
    QMessageBox box(qtIcon(icon), lastShownBox->title, lastShownBox->text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // An address or a server's answer can be copied out of the box (Ctrl+C
    // copies the whole box).
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setIconPixmap(messageBoxPixmap(icon, &box));
    box.setObjectName(QStringLiteral("messageBox"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::show(QWidget* parent, MessageIcon icon, const QByteArray& title, const QByteArray& text)
{
    exec(parent, icon, title, text, QMessageBox::Ok);
}

bool MessageBox::askYesNo(QWidget* parent, MessageIcon icon, const QByteArray& title, const QByteArray& text)
{
    return exec(parent, icon, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void MessageBox::setAutoAnswer(std::optional<QMessageBox::StandardButton> answer)
{
    autoAnswer = answer;
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    nextAnswers.push_back(answer);
}

std::optional<MessageBox::Shown> MessageBox::lastShown()
{
    return lastShownBox;
}

void MessageBox::clearLastShown()
{
    lastShownBox.reset();
}

void MessageBoxPrompt::showMessage(MessageIcon icon, const QByteArray& title, const QByteArray& text)
{
    MessageBox::show(m_parent, icon, title, text);
}

bool MessageBoxPrompt::askYesNo(MessageIcon icon, const QByteArray& title, const QByteArray& text)
{
    return MessageBox::askYesNo(m_parent, icon, title, text);
}

std::optional<QString> MessageBox::askText(QWidget* parent, const QByteArray& title, const QByteArray& label)
{
    lastShownBox = Shown { MessageIcon::Question, displayText(title), displayText(label) };
    if (!nextTextAnswers.empty()) {
        const std::optional<QString> answer = nextTextAnswers.front();
        nextTextAnswers.pop_front();
        return answer;
    }
    if (ending)
        return std::nullopt;
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("textInput"));
    dialog.setWindowTitle(lastShownBox->title);
    dialog.setLabelText(lastShownBox->text);
    dialog.setInputMode(QInputDialog::TextInput);
    // QInputDialog has no text format setter of its own, so its labels are set directly, after the
    // calls above have created them.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // Accepting an empty field returns an empty string, which callers can tell from the nullopt of
    // a cancel.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void MessageBox::setNextTextAnswer(const std::optional<QString>& answer)
{
    nextTextAnswers.push_back(answer);
}

void MessageBox::endAll()
{
    // Set before anything closes, because code that runs on a close may itself ask the next
    // question.
    ending = true;
    // Each dialog's own event loop returns, as after Cancel; what its caller
    // asks next is answered at once.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // QMessageBox and QInputDialog are both QDialogs, so this reaches either kind. A rejected
        // box does not return Yes, and a rejected text input gives nullopt.
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    }
}

bool MessageBox::isEnding()
{
    return ending;
}
