// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorrectionsViewer.h"

#include "DisplayText.h"
#include "PlainLabel.h"
#include "app/ArchiveClient.h"
#include "i18n/UiText.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// A heading's text and the column's starting width in pixels; the user can still drag the column
// wider or narrower.
struct ColumnSpec
{
    TextId text;
    int width;
};
// The entries stand in the order of the Column enum, and addRow lists its texts in the same order;
// a new column has to go into all three at the same place. The widths add up to 640 pixels against
// a list 590 wide, so the list scrolls sideways at its first size.
constexpr ColumnSpec Columns[CorrectionsViewer::ColumnCount] = {
    { TextId::Rating, 20 },
    { TextId::Channel, 80 },
    { TextId::Country, 50 },
    { TextId::Category, 50 },
    { TextId::Bitrate, 40 },
    { TextId::MediaType, 30 },
    { TextId::About, 70 },
    { TextId::StreamUrl, 200 },
    { TextId::Homepage, 100 },
};

// The bytes of a row, kept beside the shown texts so that playing a row
// hands the player exactly what the server sent.
constexpr int CorrectionIdRole = Qt::UserRole;
constexpr int MediaTypeRole = Qt::UserRole + 1;
constexpr int StreamUrlRole = Qt::UserRole + 2;

// An item keeps its brushes per column, so the whole row is coloured only by going through all of
// them.
void paintRow(QTreeWidgetItem* item, const QColor& colour)
{
    for (int column = 0; column < CorrectionsViewer::ColumnCount; ++column) {
        item->setBackground(column, colour);
        item->setForeground(column, QColor(Qt::black)); // readable on the light colour in any scheme
    }
}

// The button starts disabled, and listClicked enables it once the list is clicked. Without
// auto-default, Enter elsewhere in the dialog doesn't press it, while
// CommandDispatcher::pressOnEnter still can when it has the focus.
QPushButton* button(
    QWidget* parent, const UiText& texts, TextId text, const QRect& geometry, const QString& objectName)
{
    auto* button = new QPushButton(displayText(texts[text]), parent);
    button->setGeometry(geometry);
    button->setObjectName(objectName);
    button->setAccessibleName(button->text());
    button->setAutoDefault(false);
    button->setEnabled(false);
    return button;
}
}

const QColor CorrectionsViewer::ChannelColour(255, 180, 180);
const QColor CorrectionsViewer::OtherStreamColour(220, 220, 255);

CorrectionsViewer::CorrectionsViewer(
    QWidget* owner, const UiText& texts, ArchiveClient& client, Channel channel, WatchFunction watch)
    : ToolDialog(owner, displayText(texts[TextId::CorrectionsTitle]), InnerSize, true)
    , m_client(client)
    , m_channel(std::move(channel))
    , m_watch(std::move(watch))
{
    setObjectName(QStringLiteral("correctionsViewer"));
    setAccessibleName(windowTitle());
    // Unlike the other dialogs this one has a sizing border.
    setMinimumSize(QSize(200, 100));
    // QWIDGETSIZE_MAX is Qt's value for no upper limit, so the window can grow freely; resizeEvent
    // then lays out the list and the buttons.
    setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    m_label = plainLabel(displayText(texts[TextId::CorrectionsLabel]), this);
    m_label->setObjectName(QStringLiteral("viewerLabel"));
    m_label->setGeometry(5, 5, 590, 20);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("correctionsList"));
    m_list->setAccessibleName(windowTitle());
    m_list->setGeometry(5, 25, 590, 280);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setColumnCount(ColumnCount);
    QStringList headers;
    for (const ColumnSpec& column : Columns)
        headers.append(displayText(texts[column.text]));
    m_list->setHeaderLabels(headers);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setMinimumSectionSize(10); // the rating column is only 20 pixels wide
    // This comes after the lower minimum section size, because resizeSection raises a smaller
    // width to that minimum.
    for (int column = 0; column < ColumnCount; ++column)
        m_list->header()->resizeSection(column, Columns[column].width);
    // Mouse events of an item view arrive at its viewport, not at the view itself, so the filter
    // has to sit there.
    m_list->viewport()->installEventFilter(this);

    m_watchButton = button(this, texts, TextId::Watch, QRect(5, 305, 100, 20), QStringLiteral("watchButton"));
    m_recommendButton = button(
        this, texts, TextId::RecommendUpdate, QRect(105, 305, 200, 20), QStringLiteral("recommendButton"));
    m_spamButton
        = button(this, texts, TextId::UpdateIsSpam, QRect(305, 305, 200, 20), QStringLiteral("spamButton"));
    connect(m_watchButton, &QPushButton::clicked, this, &CorrectionsViewer::watchSelected);
    connect(m_recommendButton, &QPushButton::clicked, this, [this] { judgeSelected(true); });
    connect(m_spamButton, &QPushButton::clicked, this, [this] { judgeSelected(false); });

    // The channel goes in before any correction and so takes row 0, which listClicked and
    // judgeSelected rely on to tell it from the corrections.
    addChannelRow();
}

namespace {
// The channel and its corrections share the eight fields a row shows.
template <typename Fields>
QTreeWidgetItem* addRow(QTreeWidget* list, const QString& rating, const Fields& row)
{
    // Giving the list as parent appends the item at the end and hands its ownership to the tree.
    auto* item = new QTreeWidgetItem(list,
        QStringList { rating, displayLine(row.name), displayLine(row.country), displayLine(row.category),
            QString::number(row.bitrate), displayLine(row.mediaType), displayLine(row.comment),
            displayLine(row.streamUrl), displayLine(row.homepage) });
    // The columns can't serve as the source for playing: displayLine decodes the bytes and cuts
    // long ones.
    item->setData(0, MediaTypeRole, row.mediaType);
    item->setData(0, StreamUrlRole, row.streamUrl);
    return item;
}
}

void CorrectionsViewer::addChannelRow()
{
    // The channel's row gets no CorrectionIdRole, as it isn't a correction that could be judged.
    paintRow(addRow(m_list, QStringLiteral(" "), m_channel), ChannelColour);
}

void CorrectionsViewer::loadCorrections()
{
    m_client.fetchCorrections(
        m_channel.id, this, [this](const QList<Correction>& corrections) { addCorrections(corrections); });
}

// Rows are only appended and earlier ones are never cleared, so passing the same corrections twice
// lists them twice.
void CorrectionsViewer::addCorrections(const QList<Correction>& corrections)
{
    for (const Correction& correction : corrections) {
        QTreeWidgetItem* item = addRow(m_list, QString::number(correction.rating), correction);
        item->setData(0, CorrectionIdRole, correction.id);
        // The raw addresses are compared byte for byte; a correction that leaves the stream as it
        // is keeps the list's normal colours.
        if (correction.streamUrl != m_channel.streamUrl)
            paintRow(item, OtherStreamColour);
    }
}

void CorrectionsViewer::resizeEvent(QResizeEvent* event)
{
    ToolDialog::resizeEvent(event);
    const int W = width();
    const int H = height();
    // The margins match the geometry set in the constructor: at 600 by 330 the list is 590 by 280
    // and the buttons sit at y = 305.
    m_list->resize(W - 10, H - 50);
    for (QPushButton* button : { m_watchButton, m_recommendButton, m_spamButton })
        button->move(button->x(), H - 25);
}

bool CorrectionsViewer::eventFilter(QObject* watched, QEvent* event)
{
    // Clicks count once the list has moved its selection, so the release
    // and the second press of a double-click are the moments to look.
    if (watched == m_list->viewport()
        && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        listClicked(event->type() == QEvent::MouseButtonDblClick);
    }
    // The event still goes on to the list, which needs it for its own handling of the click.
    return ToolDialog::eventFilter(watched, event);
}

// Row 0 is the channel, 1 and up are corrections, and -1 means that nothing is selected.
int CorrectionsViewer::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

void CorrectionsViewer::listClicked(bool doubleClick)
{
    const int row = selectedRow();
    m_watchButton->setEnabled(true);
    // The channel itself can be played, but there is nothing to recommend or report about it.
    m_recommendButton->setEnabled(row != 0);
    m_spamButton->setEnabled(row != 0);
    if (doubleClick && row >= 0)
        watchSelected();
}

void CorrectionsViewer::watchSelected()
{
    const int row = selectedRow();
    // Also does nothing when the viewer was given an empty watch callback.
    if (row < 0 || !m_watch)
        return;
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    m_watch(item->data(0, MediaTypeRole).toByteArray(), item->data(0, StreamUrlRole).toByteArray());
}

void CorrectionsViewer::judgeSelected(bool recommend)
{
    const int row = selectedRow();
    // Covers both no selection (-1) and the channel's row (0), which has no correction id to send.
    if (row < 1)
        return;
    m_client.judgeCorrection(m_list->topLevelItem(row)->data(0, CorrectionIdRole).toInt(), recommend);
}
