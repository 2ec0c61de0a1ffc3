// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideDialog.h"

#include "DisplayText.h"
#include "i18n/UiText.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {
// Shows one channel's schedule a day at a time, in local time. The constructor fills the day list
// and m_dayStarts in step, so an index into one is an index into the other. Choosing a day runs
// showDay, which rebuilds the programme list and stores each programme's schedule index in its
// row; choosing a row runs showDescription, which reads that index back. The time taken as now is
// fixed when the dialog is made, so the mark does not move on while it stays open.
QDateTime localTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
}

// Goes by the calendar date, as days with a clock change are not 24 hours long.
qint64 localMidnight(qint64 seconds)
{
    return localTime(seconds).date().startOfDay().toSecsSinceEpoch();
}

}

GuideDialog::GuideDialog(QWidget* owner, const UiText& texts, const QByteArray& channelName,
    std::shared_ptr<const GuideDocument> document, int schedule, qint64 now)
    : ToolDialog(owner,
        displayLine(texts[TextId::ProgrammeGuide]) + QStringLiteral(" - ") + displayLine(channelName),
        InnerSize, true)
    , m_texts(texts)
    , m_document(std::move(document))
    , m_now(now)
{
    setObjectName(QStringLiteral("guideDialog"));
    // The parameter has been moved from by now, so only the member may be tested.
    if (m_document && schedule >= 0 && schedule < m_document->scheduleCount())
        m_schedule = m_document->schedule(schedule);
    auto* layout = new QVBoxLayout(this);
    m_days = new QComboBox(this);
    m_days->setObjectName(QStringLiteral("guideDays"));
    m_programmes = new QListWidget(this);
    m_programmes->setObjectName(QStringLiteral("guideProgrammes"));
    m_programmes->setUniformItemSizes(true);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("guideDescription"));
    m_description->setReadOnly(true);
    m_description->setMaximumHeight(110);
    layout->addWidget(m_days);
    layout->addWidget(m_programmes, 1);
    layout->addWidget(m_description);

    // Days from the one of the programme on now (or today) to the last.
    const qsizetype first = m_schedule.firstEndingAfter(now);
    // When nothing is left to end after now, no day is added and the dialog shows its "no guide"
    // line.
    if (first < m_schedule.count()) {
        qint64 day = localMidnight(std::max(now, m_schedule.start(first)));
        // Brings the list back to today however late the next programme starts: with now on Monday
        // and the next start on Wednesday, the line above gives Wednesday and this one Monday.
        day = std::min(day, localMidnight(now));
        const qint64 end = m_schedule.end();
        const QDate today = localTime(now).date();
        // An end exactly at midnight does not add the day that begins there.
        while (day < end) {
            const QDate date = localTime(day).date();
            QString name;
            if (date == today)
                name = displayLine(texts[TextId::Today]);
            else if (date == today.addDays(1))
                name = displayLine(texts[TextId::Tomorrow]);
            else
                name = QLocale().toString(date, QStringLiteral("dddd"));
            m_days->addItem(name + QStringLiteral(", ") + QLocale().toString(date, QLocale::ShortFormat));
            m_dayStarts.append(day);
            // Adding 86400 seconds would miss midnight after a day of 23 or 25 hours.
            day = date.addDays(1).startOfDay().toSecsSinceEpoch();
        }
    }
    if (m_dayStarts.isEmpty()) {
        m_days->setEnabled(false);
        m_programmes->addItem(displayLine(texts[TextId::NoProgrammeGuide]));
        m_programmes->setEnabled(false);
    }
    // Connected only now because the first addItem already changes the current index, before that
    // day's start is in m_dayStarts. The first day is therefore shown by hand below.
    connect(m_days, &QComboBox::currentIndexChanged, this, &GuideDialog::showDay);
    connect(m_programmes, &QListWidget::currentRowChanged, this, &GuideDialog::showDescription);
    if (!m_dayStarts.isEmpty())
        showDay(0);
    // A day back or ahead from anywhere in the dialog.
    const auto dayStep = [this](QKeyCombination key, int step) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Stops at the first and the last day instead of wrapping round. An empty list is skipped,
        // since std::clamp needs an upper bound not below the lower one.
        connect(shortcut, &QShortcut::activated, this, [this, step] {
            if (m_days->count() > 0)
                m_days->setCurrentIndex(std::clamp(m_days->currentIndex() + step, 0, m_days->count() - 1));
        });
    };
    dayStep(Qt::ControlModifier | Qt::Key_PageDown, 1);
    dayStep(Qt::ControlModifier | Qt::Key_PageUp, -1);
    m_programmes->setFocus();
}

// Rows count from the day's start, programmes from the schedule's: row 0 of the second day may be
// programme 12. Gives -1 for a row without an item.
qsizetype GuideDialog::programmeOfRow(int row) const
{
    const QListWidgetItem* item = m_programmes->item(row);
    return item ? item->data(Qt::UserRole).toLongLong() : -1;
}

void GuideDialog::showDay(int day)
{
    if (day < 0 || day >= m_dayStarts.size())
        return;
    const qint64 start = m_dayStarts[day];
    // The last day has no successor in m_dayStarts, so its end is worked out from the calendar.
    const qint64 end = day + 1 < m_dayStarts.size()
        ? m_dayStarts[day + 1]
        : localTime(start).date().addDays(1).startOfDay().toSecsSinceEpoch();
    m_programmes->clear();
    int current = -1;
    // A programme that began the evening before shows on the day it ends in.
    for (qsizetype i = m_schedule.firstEndingAfter(start);
         i < m_schedule.count() && m_schedule.start(i) < end; ++i) {
        // The stop time is exclusive: at 11:00 a programme of 10:00–11:00 is over and the one
        // starting then is on.
        const bool onNow = m_schedule.start(i) <= m_now && m_now < m_schedule.stop(i);
        auto* item = new QListWidgetItem(programmeTimesText(m_schedule.start(i), m_schedule.stop(i))
            + QStringLiteral("  ") + displayLine(m_schedule.title(i)));
        item->setData(Qt::UserRole, qlonglong(i));
        if (onNow) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setText(QStringLiteral("\u25B6 ") + item->text());
            // The item is not in the list yet, so the count is the row it is about to get.
            current = m_programmes->count();
        }
        m_programmes->addItem(item);
    }
    // With nothing on now the first programme is chosen; a day without programmes ends up with no
    // current row.
    m_programmes->setCurrentRow(current >= 0 ? current : 0);
    if (current >= 0)
        m_programmes->scrollToItem(m_programmes->item(current), QAbstractItemView::PositionAtCenter);
}

void GuideDialog::showDescription()
{
    const qsizetype i = programmeOfRow(m_programmes->currentRow());
    if (i < 0 || i >= m_schedule.count()) {
        // Without this the text of the programme chosen before would stay.
        m_description->clear();
        return;
    }
    const ProgrammeDetails details = m_schedule.details(i);
    QStringList lines;
    lines << displayLine(m_schedule.title(i));
    QStringList facts;
    for (const QByteArrayView fact : { details.category, details.episode, details.rating }) {
        if (!fact.isEmpty())
            facts << displayLine(fact);
    }
    // Empty facts were left out above, so no separator stands alone; without facts the line is
    // dropped.
    if (!facts.isEmpty())
        lines << facts.join(QStringLiteral(" \u00B7 "));
    if (!details.description.isEmpty())
        lines << QString() << displayText(QByteArray(details.description.data(), details.description.size()));
    // Set as plain text, so markup in a description is shown as written.
    m_description->setPlainText(lines.join(QLatin1Char('\n')));
}
