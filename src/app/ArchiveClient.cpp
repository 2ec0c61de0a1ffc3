#include "ArchiveClient.h"

#include "AppCore.h"
#include "archive/ArchiveRequests.h"
#include "archive/HttpTransport.h"
#include "catalogue/ChannelFile.h"
#include "core/Clock.h"

#include <QFile>

namespace {
using CommonText::WarningTitle;
using CommonText::InfoTitle;
using CommonText::DoneTitle;
constexpr int InvalidFormText = 70;
constexpr int WindowErrorText = 83;
constexpr int DownloadedText = 88;
constexpr int OncePerDayText = 129;

}

ArchiveClient::ArchiveClient(AppCore& core, HttpTransport& transport, const Clock& clock)
    : m_core(core)
    , m_transport(transport)
    , m_clock(clock)
{
    m_core.downloadChannelList = [this] { return downloadChannelList(); };
}

const ServerAddresses& ArchiveClient::addresses() const
{
    return m_core.addresses();
}

bool ArchiveClient::isRow(qsizetype row) const
{
    return row >= 0 && row < m_core.channelList().rowCount();
}

void ArchiveClient::postForm(const char* path, const QByteArray& body)
{
    m_transport.httpPostForm(addresses().archiveHost(), QByteArray(path), body);
}

bool ArchiveClient::downloadChannelList()
{
    const QByteArray url = ArchiveRequests::channelListUrl(addresses().channelListHost(), m_core.settings());
    // The list arrives plain and is kept scrambled. It goes to a file of its
    // own first, so that the channel file is only ever replaced by a whole,
    // scrambled list, even when the disk fills up in between.
    const QString channelFile = m_core.dataFile(AppCore::ChannelFileName);
    const QString download = channelFile + QLatin1String(".download");
    if (!m_transport.downloadToFile(ProgressMaximum, url, download))
        return false;
    const bool kept = scrambleChannelFile(download, channelFile);
    QFile::remove(download);
    if (!kept) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, m_core.texts()[WarningTitle], m_core.texts()[CommonText::CannotCreateFile]);
        return false;
    }
    m_core.prompt().showMessage(
        MessageIcon::Information, m_core.texts()[DoneTitle], m_core.texts()[DownloadedText]);
    return true;
}

void ArchiveClient::reloadChannelFile()
{
    m_core.channelList().clearChannelLists();
    m_core.loadChannelFile();
}

void ArchiveClient::updateChannelList()
{
    Settings& settings = m_core.settings();
    if (settings.LastDownload == 0)
        settings.LastDownload = readStoredLastDownload(m_core.dataFile(SettingsFileName));
    const qint64 now = m_clock.localSeconds();
    if (qint64(settings.LastDownload) >= now - MinimumDownloadInterval) {
        m_core.prompt().showMessage(
            MessageIcon::Information, m_core.texts()[InfoTitle], m_core.texts()[OncePerDayText]);
        return;
    }
    // The 12 hours start with the attempt, whether it succeeds or not.
    settings.LastDownload = qint32(now);
    downloadAndReload();
}

void ArchiveClient::reloadAfterAdultChange()
{
    downloadAndReload();
}

void ArchiveClient::downloadAndReload()
{
    m_core.channelList().waitForListFill();
    downloadChannelList();
    reloadChannelFile();
}

void ArchiveClient::rateChannel(qsizetype row, qint32 rating)
{
    ChannelList& list = m_core.channelList();
    list.waitForListFill();
    if (!isRow(row))
        return;
    const QByteArrayView id = list.catalogue().text(list.catalogueIndex(row), ChannelCatalogue::Id);
    if (id == Submission::CustomChannelId)
        return;
    postForm(ArchiveRequests::RatePath, ArchiveRequests::ratingBody(id, rating));
}

void ArchiveClient::flagChannel(qsizetype row, FlagState state)
{
    ChannelList& list = m_core.channelList();
    list.waitForListFill();
    const std::optional<QByteArray> word = ArchiveRequests::flagWord(state);
    if (!word || !isRow(row))
        return;
    const qsizetype channel = list.catalogueIndex(row);
    const QByteArray id = list.catalogue().text(channel, ChannelCatalogue::Id).toByteArray();
    if (id == Submission::CustomChannelId)
        return;
    postForm(ArchiveRequests::FlagPath, ArchiveRequests::flagBody(id, *word));
    // The mark is the user's verdict and stays whatever the server answered.
    // It goes on the record the row shows, which is the channel the user judged.
    list.waitForListFill();
    if (!isRow(row) || list.catalogueIndex(row) != channel)
        return;
    m_core.catalogue().setFlagState(channel, state);
    list.replaceRow(row);
    m_core.setCatalogueChanged();
}

std::optional<ArchiveClient::CorrectionTarget> ArchiveClient::correctionTarget(qsizetype row) const
{
    if (!isRow(row))
        return std::nullopt;
    const ChannelList& list = m_core.channelList();
    const qsizetype index = list.catalogueIndex(row);
    const Channel channel = list.catalogue().channel(index);
    return CorrectionTarget { row, index, channel.id, Submission::valuesOf(channel) };
}

bool ArchiveClient::submitChannel(
    const SubmissionForm& form, const std::optional<CorrectionTarget>& correction)
{
    const SubmissionValues values
        = correction ? Submission::readCorrection(form, correction->baseline) : Submission::read(form);
    if (!Submission::isValid(values)) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, m_core.texts()[WarningTitle], m_core.texts()[InvalidFormText]);
        return false;
    }
    if (correction)
        submitCorrection(values, *correction);
    else
        submitNewChannel(values);
    m_core.setCatalogueChanged();
    return true;
}

void ArchiveClient::submitCorrection(const SubmissionValues& values, const CorrectionTarget& target)
{
    if (values != target.baseline)
        postForm(ArchiveRequests::UpdatePath, Submission::correctionBody(values, target.channelId));
    ChannelList& list = m_core.channelList();
    list.waitForListFill();
    // The record the row was opened from, never the first one with the same
    // id: every channel added on this machine has the id -1.
    ChannelCatalogue& catalogue = m_core.catalogue();
    if (target.catalogueIndex < 0 || target.catalogueIndex >= catalogue.size())
        return;
    Channel channel = catalogue.channel(target.catalogueIndex);
    Submission::apply(values, channel);
    catalogue.replace(target.catalogueIndex, channel);
    if (isRow(target.row) && list.catalogueIndex(target.row) == target.catalogueIndex)
        list.reinsertRow(target.row);
}

void ArchiveClient::submitNewChannel(const SubmissionValues& values)
{
    ChannelList& list = m_core.channelList();
    list.waitForListFill();
    const ChannelCatalogue& catalogue = m_core.catalogue();
    qsizetype duplicate = -1;
    for (qsizetype i = 0; i < catalogue.size() && duplicate < 0; ++i) {
        if (catalogue.text(i, ChannelCatalogue::StreamUrl) == values.streamUrl)
            duplicate = i;
    }
    if (duplicate >= 0) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, Submission::DuplicateTitle, Submission::DuplicateText);
    } else {
        postForm(ArchiveRequests::SubmitPath, Submission::body(values));
        list.waitForListFill();
    }
    const qsizetype index = duplicate >= 0 ? duplicate + 1 : catalogue.size();
    list.insertChannel(index, Submission::newChannel(values));
    list.appendRow(index);
}

std::optional<Channel> ArchiveClient::channelForCorrections(qsizetype row)
{
    ChannelList& list = m_core.channelList();
    list.waitForListFill();
    if (!isRow(row))
        return std::nullopt;
    Channel channel = list.catalogue().channel(list.catalogueIndex(row));
    if (channel.id == Submission::CustomChannelId) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, m_core.texts()[WarningTitle], m_core.texts()[WindowErrorText]);
        return std::nullopt;
    }
    return channel;
}

QList<Correction> ArchiveClient::fetchCorrections(const QByteArray& channelId)
{
    return parseCorrections(
        m_transport.httpGetText(ArchiveRequests::correctionsUrl(addresses().archiveHost(), channelId)));
}

void ArchiveClient::judgeCorrection(qint32 correctionId, bool recommend)
{
    postForm(ArchiveRequests::JudgeCorrectionPath, ArchiveRequests::judgementBody(correctionId, recommend));
}
