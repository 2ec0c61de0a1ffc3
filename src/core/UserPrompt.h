// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

enum class MessageIcon { Warning, Information, Question, Error };

// How the program logic talks to the person in front of it. The user
// interface supplies the real message boxes; tests supply scripted answers.
class UserPrompt
{
public:
    virtual ~UserPrompt() = default;
    virtual void showMessage(MessageIcon icon, const QByteArray& title, const QByteArray& text) = 0;
    virtual bool askYesNo(MessageIcon icon, const QByteArray& title, const QByteArray& text) = 0;
};
