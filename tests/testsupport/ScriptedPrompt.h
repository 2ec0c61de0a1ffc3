// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/UserPrompt.h"

#include <QList>

// Records every message and answers questions from a script (No once the
// script is used up).
class ScriptedPrompt : public UserPrompt
{
public:
    struct Message
    {
        MessageIcon icon;
        QByteArray title;
        QByteArray text;
    };

    QList<Message> messages;
    QList<bool> answers;

    void showMessage(MessageIcon icon, const QByteArray& title, const QByteArray& text) override
    {
        messages.append({ icon, title, text });
    }
    bool askYesNo(MessageIcon icon, const QByteArray& title, const QByteArray& text) override
    {
        messages.append({ icon, title, text });
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    // The text of the newest message, or nothing before the first.
    QByteArray lastText() const { return messages.isEmpty() ? QByteArray() : messages.last().text; }
};
