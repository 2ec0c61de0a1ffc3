// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaylistActions.h"

#include "DisplayText.h"
#include "MainWindow.h"
#include "app/AppCore.h"
#include "archiveclient/HttpTransport.h"
#include "catalogue/PlaylistTransfer.h"
#include "core/BoundedFile.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

#include <optional>

namespace {
// Where the bar of a playlist download ends when the server does not say
// how long it is, in thousands of bytes: a country's list is about this big.
constexpr int PlaylistProgressMaximum = 1000;
constexpr char PlaylistSuffix[] = "m3u";

// A menu entry's text as a window title: without the dots that promise a dialog.
QString titleOf(const QByteArray& entryText)
{
    // "Import playlist..." becomes "Import playlist". Both spellings of the dots are tried, three
    // full stops and the single ellipsis character, and the last trim removes a space that stood
    // before them.
    QString title = displayText(entryText).trimmed();
    for (const QString& dots : { QStringLiteral("..."), QStringLiteral("\u2026") }) {
        if (title.endsWith(dots))
            title.chop(dots.size());
    }
    return title.trimmed();
}

QString countLine(const UiText& texts, TextId label, qsizetype count)
{
    return displayText(texts[label]) + QLatin1Char(' ') + QString::number(count);
}

// The host is required too: "http:" followed by nothing but a path is not an address to download
// from.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The whole file, unless it is larger than any playlist is.
std::optional<QByteArray> readPlaylistFile(const QString& path)
{
    // A FIFO or a device chosen by mistake is no playlist either.
    QByteArray bytes;
    // Every result but a complete read gives nullopt, so the caller needs only one message for a
    // missing, oversized or unreadable file.
    if (BoundedFile::read(path, M3u::MaxPlaylistBytes, &bytes) != BoundedFile::Result::Read)
        return std::nullopt;
    return bytes;
}
}

// The dialog only collects a source string. Opening the file dialog and doing the import are both
// left to the functions passed in, which PlaylistActions::importPlaylist() supplies.
ImportPlaylistDialog::ImportPlaylistDialog(AppCore& core, QWidget* owner,
    std::function<QFileDialog*()> openFileDialog, std::function<void(const QString& source)> import)
    : ToolDialog(owner, titleOf(core.texts()[TextId::ImportPlaylist]), QSize(360, 80), true)
    , m_openFileDialog(std::move(openFileDialog))
    , m_import(std::move(import))
{
    setObjectName(QStringLiteral("importPlaylistDialog"));
    // A typed address is confirmed with Enter, as in any address field.
    setKeepsEnterKey(true);
    const UiText& texts = core.texts();
    auto* prompt = new QLabel(displayText(texts[TextId::PlaylistSourcePrompt]), this);
    prompt->setGeometry(10, 5, 340, 20);
    m_source = new QLineEdit(this);
    m_source->setObjectName(QStringLiteral("playlistSource"));
    m_source->setGeometry(10, 28, 255, 22);
    prompt->setBuddy(m_source);
    auto* browse = new QPushButton(displayText(texts[TextId::Browse]), this);
    browse->setObjectName(QStringLiteral("browseButton"));
    browse->setGeometry(270, 28, 80, 22);
    // Without this, Browse would become the default button when it has the focus, and Enter would
    // open the file dialog instead of confirming.
    browse->setAutoDefault(false);
    auto* ok = new QPushButton(displayText(texts[TextId::Ok]), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(180, 55, 80, 20);
    ok->setDefault(true);
    auto* cancel = new QPushButton(displayText(texts[TextId::Cancel]), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setGeometry(270, 55, 80, 20);
    cancel->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &ImportPlaylistDialog::browse);
    connect(ok, &QPushButton::clicked, this, &ImportPlaylistDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_source->setFocus();
}

// The function returns a dialog that is already open but has not blocked, so connecting afterwards
// is in time. The chosen path only fills the field; the import still waits for OK.
void ImportPlaylistDialog::browse()
{
    QFileDialog* dialog = m_openFileDialog();
    connect(dialog, &QFileDialog::fileSelected, m_source, &QLineEdit::setText);
}

void ImportPlaylistDialog::confirm()
{
    const QString source = m_source->text().trimmed();
    // With nothing but spaces in the field the dialog stays open and nothing is imported.
    if (source.isEmpty())
        return;
    // The dialog is closed first, so that messages from the import do not come up while it is
    // still open. The source was copied out of the field before that.
    accept();
    m_import(source);
}

PlaylistActions::PlaylistActions(AppCore& core, HttpTransport& transport, MainWindow& window, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_transport(transport)
    , m_window(window)
    , m_folder(QDir::homePath())
{
}

// Builds and opens the file dialog for both directions and returns it without waiting for an
// answer. The caller connects to fileSelected on the result; a cancelled dialog never sends that
// signal.
QFileDialog* PlaylistActions::openFileDialog(bool save)
{
    const UiText& texts = m_core.texts();
    // While the import dialog exists it owns the file dialog, which then stays above it; otherwise
    // the main window does.
    QWidget* owner = m_importDialog ? static_cast<QWidget*>(m_importDialog.data()) : &m_window;
    auto* dialog = new QFileDialog(
        owner, titleOf(texts[save ? TextId::ExportPlaylist : TextId::ImportPlaylist]), m_folder);
    dialog->setObjectName(QStringLiteral("playlistFileDialog"));
    // The dialog deletes itself when closed, and the QPointer in m_fileDialog then turns null by
    // itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, !m_nativeFileDialogs);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, opening must not.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(displayText(texts[TextId::PlaylistFiles]) + QStringLiteral(" (*.m3u *.m3u8)"));
    if (save) {
        // A name typed without a suffix gets one: "news" is saved as "news.m3u".
        dialog->setDefaultSuffix(QLatin1String(PlaylistSuffix));
        dialog->selectFile(suggestedFileName());
    }
    // finished comes after a choice and after a cancel alike, so the folder is remembered in both
    // cases.
    connect(
        dialog, &QDialog::finished, this, [this, dialog] { m_folder = dialog->directory().absolutePath(); });
    m_fileDialog = dialog;
    dialog->open();
    return dialog;
}

// Returns catalogue indices, not view rows, which is what the export takes.
std::vector<qsizetype> PlaylistActions::shownChannels() const
{
    // What the view shows, in its order, whatever models stand between it
    // and the list's rows.
    const QAbstractItemModel* model = m_window.channelView()->model();
    const ChannelList& list = m_core.channelList();
    std::vector<qsizetype> channels;
    channels.reserve(size_t(model->rowCount()));
    for (int row = 0; row < model->rowCount(); ++row) {
        QModelIndex index = model->index(row, 0);
        // Each pass goes one proxy deeper until the index belongs to a model that is no proxy.
        // With a sorting proxy, view row 0 may end up as list row 7.
        while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
            index = proxy->mapToSource(index);
        // An index that a proxy cannot map to a source row comes back invalid and is skipped.
        if (index.isValid() && index.row() < list.rowCount())
            channels.push_back(list.catalogueIndex(index.row()));
    }
    return channels;
}

// Proposes the name of the selected selector entry as the file name, made fit for a file system:
// "News/Sport" gives "News-Sport.m3u".
QString PlaylistActions::suggestedFileName() const
{
    const ChannelList& list = m_core.channelList();
    const int entry = list.selectedEntry();
    QString name = entry >= 0 && entry < list.selectorEntries().size()
        ? displayText(list.selectorEntries()[entry]).trimmed()
        : QString();
    // A country such as "Bosnia&Herz." stays readable; a "/" would be a folder.
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    }
    // No selection gives "channels.m3u". An entry with a leading dot is prefixed as well, ".x"
    // becoming "channels.x.m3u", since such names are hidden on Unix.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("channels"));
    return name + QLatin1Char('.') + QLatin1String(PlaylistSuffix);
}

void PlaylistActions::exportPlaylist()
{
    QFileDialog* dialog = openFileDialog(true);
    connect(dialog, &QFileDialog::fileSelected, this, &PlaylistActions::writePlaylist);
}

void PlaylistActions::writePlaylist(const QString& path)
{
    const UiText& texts = m_core.texts();
    // The rows are collected only now, after the file was chosen, so the export holds what the
    // view shows at this moment.
    const PlaylistTransfer::ExportResult result
        = PlaylistTransfer::exportChannels(m_core.catalogue(), shownChannels(), &m_core.details());
    if (!writeFileAtomically(path, result.playlist, m_makeSaveFile)) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, texts[TextId::WarningTitle], texts[TextId::CannotCreateFile]);
        return;
    }
    // A complete export ends without a message; the counts appear only when some channels were
    // left out.
    if (result.leftOut > 0) {
        const QString report = countLine(texts, TextId::ExportedChannels, result.written) + QLatin1Char('\n')
            + countLine(texts, TextId::RefusedAddresses, result.leftOut);
        m_core.prompt().showMessage(MessageIcon::Information, texts[TextId::InfoTitle], typedText(report));
    }
}

void PlaylistActions::importPlaylist()
{
    // An import dialog that is still open is closed before the new one takes its place in
    // m_importDialog.
    if (m_importDialog)
        m_importDialog->close();
    m_importDialog = new ImportPlaylistDialog(
        m_core, &m_window, [this] { return openFileDialog(false); },
        [this](const QString& source) { importFrom(source); });
    m_importDialog->open();
}

// A file is imported before this returns, with `finished` already called. A web address returns at
// once, and the import and `finished` follow when the download ends.
void PlaylistActions::importFrom(const QString& source, std::function<void()> finished)
{
    const QUrl url = QUrl::fromUserInput(source.trimmed(), QString(), QUrl::AssumeLocalFile);
    if (!isWebAddress(url)) {
        // Anything that is neither a web address nor a local file URL is tried as a plain path,
        // and fails with the unreadable message if no such file exists.
        importFile(url.isLocalFile() ? url.toLocalFile() : source.trimmed());
        if (finished)
            finished();
        return;
    }
    // The download lands in a file of its own, which the transport fills
    // only with a whole answer of a sensible size.
    const QString download = m_core.dataFile(AppCore::PlaylistDownloadName);
    // The size limit is the same one readPlaylistFile() applies, so a download that was accepted
    // is not refused as too large when read back.
    m_transport.downloadToFile(PlaylistProgressMaximum, url.toEncoded(), download, M3u::MaxPlaylistBytes,
        this, [this, download, finished = std::move(finished)](bool saved) {
            if (saved)
                importFile(download);
            // Removed after success and failure alike, but only after importFile() has read the
            // bytes into memory.
            QFile::remove(download);
            if (finished)
                finished();
        });
}

void PlaylistActions::importFile(const QString& path)
{
    if (const std::optional<QByteArray> bytes = readPlaylistFile(path))
        importBytes(*bytes);
    else
        m_core.prompt().showMessage(MessageIcon::Warning, m_core.texts()[TextId::WarningTitle],
            m_core.texts()[TextId::PlaylistUnreadable]);
}

// Both ways in, file and download, end here. A playlist that cannot be read as one stops the
// import before any channel is added, while single broken lines are only counted.
void PlaylistActions::importBytes(const QByteArray& bytes)
{
    const UiText& texts = m_core.texts();
    const M3u::ReadResult playlist = M3u::read(bytes);
    if (playlist.error != M3u::ReadResult::Error::None) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, texts[TextId::WarningTitle], texts[TextId::NotAPlaylist]);
        return;
    }
    const PlaylistTransfer::ImportReport report
        = PlaylistTransfer::importAsFavorites(m_core.channelList(), playlist, &m_core.details());
    // An import that adds nothing, for instance because all channels were known, does not mark the
    // catalogue as changed.
    if (report.added > 0)
        m_core.setCatalogueChanged(); // the new channels are kept in the channel file
    // The guide is announced even when no channel was added, and before the report is shown.
    if (!playlist.guideAddress.isEmpty())
        Q_EMIT guideFound(playlist.guideAddress);
    // All four counts are listed, zeros included, so the user can see what became of the
    // playlist's entries.
    const QString text = QStringList {
        countLine(texts, TextId::AddedToFavorites, report.added),
        countLine(texts, TextId::AlreadyInCatalogue, report.alreadyInCatalogue),
        countLine(texts, TextId::RefusedAddresses, report.refusedAddresses),
        countLine(texts, TextId::BrokenLines, report.brokenLines),
    }.join(QLatin1Char('\n'));
    m_core.prompt().showMessage(MessageIcon::Information, texts[TextId::DoneTitle], typedText(text));
}
