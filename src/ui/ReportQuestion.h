// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class UiText;

// The question whether the program may tell the channel archive how
// channels play, in the status bar, where it waits for an answer without
// covering the picture or taking the keyboard. "What is sent?" tells it in
// full.
class ReportQuestion : public QWidget
{
    Q_OBJECT

public:
    ReportQuestion(const UiText& texts, QWidget* parent = nullptr);

    QToolButton* yesButton() const { return m_yes; }
    QToolButton* noButton() const { return m_no; }
    QToolButton* detailsButton() const { return m_details; }

public Q_SLOTS:
    void ask();
    // Answered elsewhere (in the settings).
    void withdraw();

Q_SIGNALS:
    // While it asks it takes the status bar's room, from the status text too.
    void asking(bool asking);
    void answered(bool allowed);
    // It went away while one of its buttons had the keyboard, which would
    // otherwise fall to whatever comes next in the window.
    void keyboardReleased();

private:
    void answer(bool allowed);
    void leave();

    const UiText& m_texts;
    QLabel* m_question = nullptr;
    QToolButton* m_yes = nullptr;
    QToolButton* m_no = nullptr;
    QToolButton* m_details = nullptr;
};
