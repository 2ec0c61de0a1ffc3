// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelTableModel.h"

#include "ChannelLogos.h"
#include "DisplayText.h"
#include "IconStrip.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelList.h"
#include "catalogue/StreamHealthList.h"
#include "core/Clock.h"
#include "guide/ChannelGuide.h"
#include "i18n/UiText.h"

#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QGuiApplication>
#include <QPalette>

namespace {
// Pure green with black text is the watched row's mark. Beside the rows of a
// dark colour scheme that green glares, so there it turns dark green with
// white text; both pairs read well.
constexpr QRgb WatchedGreen = qRgb(0, 255, 0);
constexpr QRgb WatchedGreenOnDark = qRgb(0, 100, 0);

// The palette is read anew at each call, so a colour scheme changed while the program runs is
// followed at the next repaint. Base is the background item views draw on; its lightness runs from
// 0 to 1.
bool isDarkScheme()
{
    return QGuiApplication::palette().color(QPalette::Base).lightnessF() < 0.5;
}

using Verdict = StreamHealthList::Verdict;

// The switch has no default, which lets a compiler warn when a verdict is added without a text.
// Unknown leaves the switch and shares the last return with any value outside the enumeration.
TextId verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Plays:
        return TextId::HealthPlays;
    case Verdict::Sometimes:
        return TextId::HealthSometimes;
    case Verdict::Fails:
        return TextId::HealthFails;
    case Verdict::Unknown:
        break;
    }
    return TextId::HealthUnknown;
}

// A dot in the colour of the verdict beside its word: green, amber, red,
// and grey for too few reports to tell. The word says it too, for those
// who cannot tell the colours apart.
QIcon verdictDot(Verdict verdict)
{
    // Built once, at the first call, and shared by all rows after that. Being local to the
    // function also delays it until something is painted: a QPixmap needs the running
    // QGuiApplication, which a global would come before.
    static const std::array<QIcon, ArchiveProtocol::StreamVerdictCount> dots = [] {
        std::array<QIcon, ArchiveProtocol::StreamVerdictCount> made;
        // The verdict's numeric value is the index into the finished icons, so the colours must
        // stand in the order of the enumerators. Reordering either one alone would show a wrong
        // colour without any error.
        const std::array<QColor, ArchiveProtocol::StreamVerdictCount> colours {
            QColor(0x90, 0x90, 0x90), // unknown
            QColor(0x2E, 0xA0, 0x43), // plays
            QColor(0xE0, 0x9A, 0x10), // sometimes
            QColor(0xD0, 0x30, 0x30), // fails
        };
        for (size_t i = 0; i < made.size(); ++i) {
            QIcon icon;
            for (const int side : { 16, 32 }) {
                QPixmap dot(side, side);
                // A new pixmap's contents are undefined until filled; without this the corners
                // around the dot would show garbage.
                dot.fill(Qt::transparent);
                QPainter painter(&dot);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(colours[i]);
                // A quarter is left free on each side: at 16 pixels the margin is 4 and the dot 8
                // wide, at 32 the margin is 8 and the dot 16 wide.
                const qreal margin = side * 0.25;
                painter.drawEllipse(QRectF(margin, margin, side - 2 * margin, side - 2 * margin));
                icon.addPixmap(dot);
            }
            made[i] = icon;
        }
        return made;
    }();
    return dots[size_t(verdict)];
}

}

// The list, the texts and the icons are kept by reference and must outlive the model. From here on
// each change of the list reaches the views through these connections, so the list has to send its
// signals in pairs, one before and one after it changes its rows.
ChannelTableModel::ChannelTableModel(
    const ChannelList& list, const UiText& texts, const IconStrip& icons, QObject* parent)
    : QAbstractTableModel(parent)
    , m_list(list)
    , m_texts(texts)
    , m_icons(icons)
{
    // A reset makes views forget selection, current row and persistent indexes, which suits a
    // wholly new set of rows; filtering takes the gentler way further down.
    connect(&list, &ChannelList::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // Qt must hear of the removal while the row still exists, and of its end once it is gone. In
    // between it works out the shift of persistent indexes: with row 5 removed, an index on row 6
    // moves to row 5.
    connect(
        &list, &ChannelList::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(&list, &ChannelList::rowRemoved, this, [this] { endRemoveRows(); });
    connect(
        &list, &ChannelList::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(&list, &ChannelList::rowInserted, this, [this] { endInsertRows(); });
    // No roles are named, so views take everything in the row as changed, its text, icons, font
    // and colours alike.
    connect(&list, &ChannelList::rowChanged, this,
        [this](int row) { Q_EMIT dataChanged(index(row, 0), index(row, ChannelList::ColumnCount - 1)); });
    // A keystroke in the filter field shows other rows; the selected row and
    // the current one stay on their channel when it is still shown.
    connect(&list, &ChannelList::rowsAboutToBeFiltered, this, [this] {
        // The signal goes out before the persistent indexes are collected, because views and
        // selection models may create more of them in answer to it. The positions are also read
        // here, while the row numbers still mean the old rows.
        Q_EMIT layoutAboutToBeChanged();
        m_persistentBeforeFilter = persistentIndexList();
        m_fillPositionsBeforeFilter.clear();
        for (const QModelIndex& index : std::as_const(m_persistentBeforeFilter))
            m_fillPositionsBeforeFilter.push_back(m_list.fillPosition(index.row()));
    });
    connect(&list, &ChannelList::rowsFiltered, this, [this] {
        QModelIndexList after;
        for (qsizetype i = 0; i < m_persistentBeforeFilter.size(); ++i) {
            // A position among all rows of the fill outlasts the filter, a row number does not. If
            // row 3 stood at position 40 and position 40 is now shown as row 1, its index moves to
            // row 1. A negative answer means the row is filtered out, and its index becomes
            // invalid.
            const qsizetype row = m_list.shownRowAt(m_fillPositionsBeforeFilter[size_t(i)]);
            after << (row >= 0 ? index(int(row), m_persistentBeforeFilter[i].column()) : QModelIndex());
        }
        // Old and new indexes are matched by place, so the loop adds one entry for each old index,
        // an invalid one included.
        changePersistentIndexList(m_persistentBeforeFilter, after);
        m_persistentBeforeFilter.clear();
        Q_EMIT layoutChanged();
    });
    connect(&list, &ChannelList::columnChanged, this, [this](int column) {
        // With no rows the last row would be -1 and both indexes invalid, so an empty list sends
        // nothing.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
    });
    // Details read at start: the rows show them once they are in.
    connect(&list, &ChannelList::detailsChanged, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ChannelList::ColumnCount - 1),
                { Qt::DisplayRole, Qt::DecorationRole });
    });
    connect(&list, &ChannelList::allRowsChanged, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(
                index(0, 0), index(rowCount() - 1, ChannelList::ColumnCount - 1), { Qt::BackgroundRole });
    });
}

// Row and column alone identify a cell in this flat table, so no internal pointer is stored.
// Anything out of range, or below another cell, gets an invalid index.
QModelIndex ChannelTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= m_list.rowCount()
        || column >= ChannelList::ColumnCount)
        return {};
    return createIndex(row, column);
}

// An index kept from before the list shrank, or one of another model, gets no flags.
// ItemNeverHasChildren spares a tree view the question whether a row can be expanded.
Qt::ItemFlags ChannelTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_list.rowCount())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// Only the invisible root has children, namely the rows.
bool ChannelTableModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && m_list.rowCount() > 0;
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no rows below them; answering the full count there
    // would make a tree view nest the list in itself without end.
    return parent.isValid() ? 0 : int(m_list.rowCount());
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ChannelList::ColumnCount;
}

// Two numberings meet here: the row is the place in the shown list, while the catalogue, ratings,
// details and guide are asked with the channel's catalogue index. Mixing them up would show
// another channel's data as soon as the list is sorted or filtered.
QVariant ChannelTableModel::cellText(int row, int column) const
{
    const ChannelCatalogue& catalogue = m_list.catalogue();
    const qsizetype channel = m_list.catalogueIndex(row);
    switch (column) {
    case ChannelList::NameColumn:
        return displayLine(catalogue.text(channel, ChannelCatalogue::Name));
    case ChannelList::CategoryColumn:
        return displayLine(catalogue.text(channel, ChannelCatalogue::Category));
    case ChannelList::RatingColumn:
        // The user's own rating, where there is one, takes the place of the archive's.
        return QString::number(m_list.ownRating(channel).value_or(catalogue.rating(channel)));
    case ChannelList::BitrateColumn:
        return QString::number(catalogue.bitrate(channel));
    case ChannelList::CommentColumn:
        return displayLine(catalogue.text(channel, ChannelCatalogue::Comment));
    case ChannelList::CountryColumn:
        return displayLine(catalogue.country(channel));
    case ChannelList::HealthColumn: {
        // Nothing where no one reported on the stream lately.
        const StreamHealthList::Health health = healthOf(row);
        return health.tries > 0 ? displayText(m_texts[verdictText(health.verdict)]) : QString();
    }
    case ChannelList::LogoColumn:
        // A channel with other streams says how many it has in all.
        if (const ChannelDetailsStore* details = shownDetails()) {
            const qsizetype streams = details->streamCount(catalogue, channel);
            // A count of 3 gives "×3"; a count of 1 leaves the cell empty, as it is while the
            // details are still being read.
            if (streams > 1)
                return QStringLiteral("\u00D7%1").arg(streams);
        }
        return {};
    case ChannelList::NowColumn: {
        if (!m_guide || !m_clock)
            return QString();
        // Every row in view asks at each repaint: the titles of all schedules
        // are looked up once and kept until the first of them ends.
        const QByteArrayView title = m_guide->nowTitle(channel, m_clock->now().toSecsSinceEpoch());
        // The title is a view of bytes held elsewhere, so it becomes a string of its own before it
        // leaves this method.
        return title.isEmpty() ? QString() : displayLine(title);
    }
    }
    return {};
}

QString ChannelTableModel::ownRatingText(int row) const
{
    const std::optional<qint32> own = m_list.ownRating(m_list.catalogueIndex(row));
    if (!own)
        return {};
    // The five choices of the Rate menu, from the lowest rating up.
    static constexpr TextId Choices[] = { TextId::RateSucks, TextId::RatePoor, TextId::RateAverage,
        TextId::RateGood, TextId::RateExcellent };
    // Even ratings from -4 to 4 map to places 0 to 4: -4 gives 0, 0 gives 2, 4 gives 4. Other
    // values are shown as numbers. The test for even values matters below the range too: -5 gives
    // -1 / 2, which C++ rounds to 0 and which would otherwise pass as the lowest choice.
    const int choice = (*own + 4) / 2;
    const QString name = choice >= 0 && choice < 5 && (*own % 2) == 0 ? displayText(m_texts[Choices[choice]])
                                                                      : QString::number(*own);
    return displayText(m_texts[TextId::YourRating]) + QStringLiteral(": ") + name;
}

// Neither object is owned, so both must live as long as they are set here. If either is null, the
// column and its tool tip lines stay empty.
void ChannelTableModel::setGuide(const ChannelGuide* guide, const Clock* clock)
{
    m_guide = guide;
    m_clock = clock;
    guideChanged();
}

void ChannelTableModel::guideChanged()
{
    if (rowCount() > 0)
        programmesChanged(0, rowCount() - 1);
}

// Both rows are shown rows, the last one included, and must exist; guideChanged() checks for an
// empty list before it calls this.
void ChannelTableModel::programmesChanged(int firstRow, int lastRow)
{
    Q_EMIT dataChanged(index(firstRow, ChannelList::NowColumn), index(lastRow, ChannelList::NowColumn),
        { Qt::DisplayRole, Qt::ToolTipRole });
}

// Takes a catalogue index, unlike the other tool tip methods, which take a row.
QString ChannelTableModel::programmeToolTip(qsizetype channel) const
{
    if (!m_guide || !m_clock || !m_guide->hasGuide(channel))
        return QString();
    // The time is read once, so that both lines speak of the same moment even when a programme
    // ends in between.
    const qint64 time = m_clock->now().toSecsSinceEpoch();
    QStringList lines;
    const auto line = [&](TextId label, const ChannelGuide::Programme& programme) {
        // A gap in the schedule drops its line: with nothing on now, the tip holds the next
        // programme alone, and with neither it is empty.
        if (programme.isValid())
            lines << displayLine(m_texts[label]) + QStringLiteral(": ")
                    + programmeTimesText(programme.start, programme.stop) + QStringLiteral("  ")
                    + displayLine(programme.title);
    };
    line(TextId::NowColumn, m_guide->now(channel, time));
    line(TextId::NextProgramme, m_guide->next(channel, time));
    return lines.join(QLatin1Char('\n'));
}

StreamHealthList::Health ChannelTableModel::healthOf(int row) const
{
    const StreamHealthList* health = m_list.health();
    return health ? health->at(m_list.catalogue(), m_list.catalogueIndex(row)) : StreamHealthList::Health();
}

QString ChannelTableModel::healthToolTip(int row) const
{
    const StreamHealthList::Health health = healthOf(row);
    if (health.tries <= 0)
        return {};
    // The numbers put in for %1 hold no percent sign, so the second replacement cannot touch them.
    // With 3 plays in 5 tries, %1 becomes 3 and %2 becomes 5.
    return displayText(m_texts[TextId::HealthToolTip])
        .replace(QLatin1String("%1"), QString::number(health.plays))
        .replace(QLatin1String("%2"), QString::number(health.tries));
}

QString ChannelTableModel::toolTip(int row, int column) const
{
    QString tip = cellText(row, column).toString();
    const ChannelDetailsStore* details = shownDetails();
    // Other columns repeat their cell's text, which helps where the column is too narrow for it.
    // The name and logo columns do the same until the details can be shown.
    if ((column != ChannelList::NameColumn && column != ChannelList::LogoColumn) || !details)
        return plainToolTip(tip);
    // The name, and what the details say of the channel.
    const ChannelCatalogue& catalogue = m_list.catalogue();
    const qsizetype channel = m_list.catalogueIndex(row);
    QStringList lines { displayLine(catalogue.text(channel, ChannelCatalogue::Name)) };
    const QByteArray languages
        = Details::languageNames(details->detail(catalogue, channel, ChannelDetails::Languages));
    if (!languages.isEmpty())
        lines << displayText(m_texts[TextId::LanguagesLine]).arg(displayLine(languages));
    const QByteArrayView quality = details->detail(catalogue, channel, ChannelDetails::Quality);
    if (!quality.isEmpty())
        lines << displayText(m_texts[TextId::QualityLine]).arg(displayLine(quality));
    // Labels come as one text parted by semicolons: "a;b" is shown as "a, b".
    const QByteArrayView labels = details->detail(catalogue, channel, ChannelDetails::Labels);
    if (!labels.isEmpty())
        lines << displayLine(labels.toByteArray().replace(';', ", "));
    const qsizetype streams = details->streamCount(catalogue, channel);
    if (streams > 1)
        lines << displayText(m_texts[TextId::StreamCount]).arg(streams);
    return plainToolTip(lines.join(QLatin1Char('\n')));
}

// Asking for a picture that is not at hand also requests it. The cell stays empty for now;
// logosArrived() later marks the column as changed, the view paints again, and this method then
// finds the picture.
QVariant ChannelTableModel::logo(int row) const
{
    const ChannelDetailsStore* details = shownDetails();
    if (!m_logos || !details)
        return {};
    const QByteArrayView address
        = details->detail(m_list.catalogue(), m_list.catalogueIndex(row), ChannelDetails::Logo);
    if (address.isEmpty())
        return {};
    const QPixmap picture = m_logos->logo(address.toByteArray(), LogoSize);
    return picture.isNull() ? QVariant() : QVariant(picture);
}

// Callers must be ready for null at each call and not keep the pointer, as the answer changes when
// reading starts or ends.
const ChannelDetailsStore* ChannelTableModel::shownDetails() const
{
    // Painting never waits for a details file still being read.
    const ChannelDetailsStore* details = m_list.details();
    return details && !details->isReading() ? details : nullptr;
}

void ChannelTableModel::setLogos(ChannelLogos* logos)
{
    // Without this the former source would go on triggering repaints, and setting the same source
    // twice would announce each arrival twice.
    if (m_logos)
        disconnect(m_logos, nullptr, this, nullptr);
    m_logos = logos;
    if (!logos)
        return;
    // Only the cells of the logo column change, and the view repaints the
    // ones on screen.
    connect(logos, &ChannelLogos::logosArrived, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, ChannelList::LogoColumn),
                index(rowCount() - 1, ChannelList::LogoColumn), { Qt::DecorationRole });
    });
}

// Views call this for each visible cell and several roles at every repaint, so no branch may block
// or do long work.
QVariant ChannelTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == ChannelList::HealthColumn)
            return healthToolTip(index.row());
        // Without a vote of the user's own, this falls through to the general tool tip, which
        // shows the archive's rating.
        if (index.column() == ChannelList::RatingColumn)
            if (const QString own = ownRatingText(index.row()); !own.isEmpty())
                return plainToolTip(own);
        if (index.column() == ChannelList::NowColumn) {
            // The channel's name, then what is on now and next.
            const QString programmes = programmeToolTip(m_list.catalogueIndex(index.row()));
            const QString name = cellText(index.row(), ChannelList::NameColumn).toString();
            return plainToolTip(programmes.isEmpty() ? name : name + QLatin1Char('\n') + programmes);
        }
        return toolTip(index.row(), index.column());
    case Qt::FontRole:
        // The user's own vote stands out from the archive's ratings.
        if (index.column() == ChannelList::RatingColumn
            && m_list.ownRating(m_list.catalogueIndex(index.row()))) {
            // Only the weight is set on this font; Qt's standard delegate fills in family and size
            // from the view's own font.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() == ChannelList::NameColumn)
            return m_icons.icon(flagIcon(m_list.catalogue().flagState(m_list.catalogueIndex(index.row()))));
        // The dot appears under the same condition as the word in cellText(), so a cell has both
        // or neither.
        if (index.column() == ChannelList::HealthColumn) {
            const StreamHealthList::Health health = healthOf(index.row());
            return health.tries > 0 ? verdictDot(health.verdict) : QVariant();
        }
        if (index.column() == ChannelList::LogoColumn)
            return logo(index.row());
        return {};
    case Qt::BackgroundRole:
        if (m_list.shownRow(index.row()).highlighted)
            return QBrush(QColor(isDarkScheme() ? WatchedGreenOnDark : WatchedGreen));
        return {};
    case Qt::ForegroundRole:
        // Set whatever the colour scheme: the scheme's own text colour may
        // be the one that does not read on this green.
        if (m_list.shownRow(index.row()).highlighted)
            return QBrush(isDarkScheme() ? Qt::white : Qt::black);
        return {};
    }
    return {};
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= ChannelList::ColumnCount)
        return {};
    // The list's columns in their order.
    static constexpr TextId HeaderTexts[ChannelList::ColumnCount]
        = { TextId::Channel, TextId::Category, TextId::Rating, TextId::Bitrate, TextId::Comment,
              TextId::Country, TextId::HealthColumn, TextId::LogoColumn, TextId::NowColumn };
    // The table is indexed by section, so it must follow the order of ChannelList's columns. A new
    // column needs its text added there: C++ fills places left out with the enumeration's value 0
    // and still compiles. The text is looked up at each call, not stored in the model.
    return displayText(m_texts[HeaderTexts[section]]);
}
