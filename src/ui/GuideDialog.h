// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ToolDialog.h"
#include "guide/GuideFormat.h"

#include <QByteArray>

#include <memory>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class UiText;

// The programme guide of one channel: a day at a time, today first, in
// the local time zone; the programme on now marked and chosen, the
// description of the chosen one below the list. Up and Down walk the
// programmes, Ctrl+Page Up and Ctrl+Page Down (or the day list) the days.
class GuideDialog : public ToolDialog
{
    Q_OBJECT

public:
    static constexpr QSize InnerSize { 460, 420 };

    // The document is kept for as long as the dialog shows its schedule.
    GuideDialog(QWidget* owner, const UiText& texts, const QByteArray& channelName,
        std::shared_ptr<const GuideDocument> document, int schedule, qint64 now);

    QComboBox* days() const { return m_days; }
    QListWidget* programmes() const { return m_programmes; }
    QPlainTextEdit* description() const { return m_description; }
    // The programme of the schedule a row of the list shows.
    qsizetype programmeOfRow(int row) const;

private:
    void showDay(int day);
    void showDescription();

    const UiText& m_texts;
    std::shared_ptr<const GuideDocument> m_document;
    GuideSchedule m_schedule;
    qint64 m_now;
    // The days that have programmes: the local midnight that starts each.
    QList<qint64> m_dayStarts;
    QComboBox* m_days;
    QListWidget* m_programmes;
    QPlainTextEdit* m_description;
};
