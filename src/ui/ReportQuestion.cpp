// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportQuestion.h"

#include "DisplayText.h"
#include "MessageBox.h"
#include "PlainLabel.h"
#include "i18n/UiText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

ReportQuestion::ReportQuestion(const UiText& texts, QWidget* parent)
    : QWidget(parent)
    , m_texts(texts)
{
    setObjectName(QStringLiteral("reportQuestion"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_question = plainLabel(displayText(texts[TextId::ReportPlaybackQuestion]), this);
    m_question->setObjectName(QStringLiteral("reportQuestionText"));
    m_question->setToolTip(plainToolTip(displayText(texts[TextId::ReportPlaybackExplained])));
    // The question gives way to the status text where the window is narrow.
    m_question->setMinimumWidth(0);
    m_question->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_question, 1);
    const auto addButton = [this, layout](TextId text, const QString& name) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(displayText(m_texts[text]));
        // As tall as the status bar's text: the bar does not grow for it.
        button->setMaximumHeight(m_question->sizeHint().height() + 2);
        layout->addWidget(button);
        return button;
    };
    m_yes = addButton(TextId::ReportPlaybackYes, QStringLiteral("reportYesButton"));
    m_no = addButton(TextId::ReportPlaybackNo, QStringLiteral("reportNoButton"));
    m_details = addButton(TextId::WhatIsSent, QStringLiteral("reportDetailsButton"));
    // Tab reaches the buttons; a click leaves the keyboard where it was.
    for (QToolButton* button : { m_yes, m_no, m_details })
        button->setFocusPolicy(Qt::TabFocus);
    connect(m_yes, &QToolButton::clicked, this, [this] { answer(true); });
    connect(m_no, &QToolButton::clicked, this, [this] { answer(false); });
    connect(m_details, &QToolButton::clicked, this, [this] {
        MessageBox::show(window(), MessageIcon::Information, m_texts[TextId::WhatIsSent],
            m_texts[TextId::ReportPlaybackExplained]);
    });
}

void ReportQuestion::ask()
{
    show();
    Q_EMIT asking(true);
}

void ReportQuestion::withdraw()
{
    leave();
}

void ReportQuestion::answer(bool allowed)
{
    leave();
    Q_EMIT answered(allowed);
}

void ReportQuestion::leave()
{
    const bool hadKeyboard = isAncestorOf(QApplication::focusWidget());
    hide();
    Q_EMIT asking(false);
    if (hadKeyboard)
        Q_EMIT keyboardReleased();
}
