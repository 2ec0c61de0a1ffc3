// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveClient.h"

#include "AppCore.h"
#include "archiveclient/ArchiveRequests.h"
#include "archiveclient/HttpTransport.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelFile.h"
#include "core/Clock.h"
#include "protocol/ArchiveProtocol.h"

#include <QFile>

#include <algorithm>
#include <optional>

ArchiveClient::ArchiveClient(AppCore& core, HttpTransport& transport, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_transport(transport)
    , m_clock(clock)
{
    connect(&m_transport, &HttpTransport::shuttingDown, this, &ArchiveClient::keepPendingFlags);
    // A flag waiting for its answer follows its channel through the changes
    // meanwhile; after a new list, the channel is found by its id.
    ChannelList* list = &m_core.channelList();
    connect(list, &ChannelList::channelInserted, this, [this](qsizetype index) {
        for (const std::shared_ptr<PendingFlag>& mark : m_pendingFlags) {
            if (mark->catalogueIndex >= index)
                ++mark->catalogueIndex;
        }
        for (ArchiveOriginal& original : m_archiveOriginals) {
            if (original.catalogueIndex >= index)
                ++original.catalogueIndex;
        }
    });
    connect(list, &ChannelList::catalogueCleared, this, [this] {
        for (const std::shared_ptr<PendingFlag>& mark : m_pendingFlags)
            mark->catalogueIndex = -1;
        m_archiveOriginals.clear();
    });
}

const ServerAddresses& ArchiveClient::addresses() const
{
    return m_core.addresses();
}

bool ArchiveClient::isRow(qsizetype row) const
{
    return row >= 0 && row < m_core.channelList().rowCount();
}

// The index goes first because ids need not be unique. For index 7 and id 42, record 7 is the
// answer if it has that id, even when record 3 has it too; if record 7 is now another channel, the
// search by id decides.
qsizetype ArchiveClient::recordOf(qsizetype index, QByteArrayView id) const
{
    const ChannelCatalogue& catalogue = m_core.catalogue();
    if (index >= 0 && index < catalogue.size() && catalogue.text(index, ChannelCatalogue::Id) == id)
        return index;
    return catalogue.indexOfId(id);
}

void ArchiveClient::postVote(const char* path, const QByteArray& body, Done answered, Done notSent)
{
    m_transport.httpPostForm(addresses().archiveHost(), QByteArray(path), body, this, std::move(answered),
        m_core.texts()[TextId::VoteNotSent], std::move(notSent));
}

void ArchiveClient::postForm(const char* path, const QByteArray& body, Done answered)
{
    m_transport.httpPostForm(addresses().archiveHost(), QByteArray(path), body, this, std::move(answered));
}

void ArchiveClient::downloadChannelList(std::function<void(bool)> done)
{
    const QByteArray url = ArchiveRequests::channelListUrl(addresses().channelListHost(), m_core.settings());
    // The list arrives plain and is kept scrambled. It goes to a file of its
    // own first, so that the channel file is only ever replaced by a whole,
    // scrambled list, even when the disk fills up in between.
    const QString download = m_core.dataFile(AppCore::ChannelListDownloadName);
    const QString detailsDownload = m_core.dataFile(AppCore::DetailsFileName) + QLatin1String(".download");
    // What came of the details, when the archive has them.
    auto details = std::make_shared<std::optional<HttpTransport::DownloadResult>>();
    HttpTransport::DownloadOptions options;
    // The list replaces the whole catalogue: an answer that may have lost
    // its end must not.
    options.wholeness = HttpTransport::Wholeness::Proven;
    options.followUp = [this, detailsDownload, details](const HttpTransport::DownloadResult& list) {
        std::optional<HttpTransport::FollowUp> next;
        if (!list.saved || !ArchiveRequests::linksChannelDetails(list.link))
            return next;
        next.emplace();
        next->progressMaximum = ProgressMaximum;
        next->url = ArchiveRequests::channelDetailsUrl(addresses().channelListHost(), m_core.settings());
        next->fileName = detailsDownload;
        next->byteLimit = ChannelDetailsStore::MaxTextBytes;
        // Whole or not at all, like the list; without them the list is
        // still the list, so a failure says nothing.
        next->options.wholeness = HttpTransport::Wholeness::Proven;
        next->options.quiet = true;
        if (m_core.details().archiveCount() > 0)
            next->options.ifNoneMatch = m_core.details().tag();
        next->done = [details](const HttpTransport::DownloadResult& result) { *details = result; };
        return next;
    };
    m_transport.download(
        ProgressMaximum, url, download, MaximumChannelListSize, this,
        [this, download, detailsDownload, details, done = std::move(done)](
            const HttpTransport::DownloadResult& result) {
            const bool kept = result.saved
                && keepDownloadedList(download, details->has_value() ? &**details : nullptr, detailsDownload);
            QFile::remove(download);
            QFile::remove(detailsDownload);
            if (kept)
                m_core.prompt().showMessage(MessageIcon::Information, m_core.texts()[TextId::DoneTitle],
                    m_core.texts()[TextId::ListDownloaded]);
            if (kept)
                Q_EMIT channelListDownloaded();
            if (done)
                done(kept);
        },
        options);
}

bool ArchiveClient::keepDownloadedList(
    const QString& download, const HttpTransport::DownloadResult* details, const QString& detailsDownload)
{
    QFile received(download);
    const QByteArray list = received.open(QIODevice::ReadOnly) ? received.readAll() : QByteArray();
    std::optional<TextId> failure;
    if (!isChannelList(list))
        failure = TextId::ContactFailed; // what arrived is no channel list
    else if (!scrambleChannelFile(download, m_core.dataFile(AppCore::ChannelFileName)))
        failure = TextId::CannotCreateFile;
    if (failure)
        m_core.prompt().showMessage(
            MessageIcon::Warning, m_core.texts()[TextId::WarningTitle], m_core.texts()[*failure]);
    else
        keepDownloadedDetails(list, details, detailsDownload);
    return !failure;
}

void ArchiveClient::keepDownloadedDetails(
    const QByteArray& list, const HttpTransport::DownloadResult* result, const QString& download)
{
    ChannelDetailsStore& details = m_core.details();
    const QByteArray identity = ChannelDetailsStore::listIdentity(list);
    if (result && result->saved) {
        QFile received(download);
        const QByteArray text = received.open(QIODevice::ReadOnly)
            ? received.read(ChannelDetailsStore::MaxTextBytes + 1)
            : QByteArray();
        ChannelDetailsStore fresh;
        // Details of another list (the archive's changed in between, or it
        // is another archive) would give channels what is not theirs.
        if (fresh.read(text, ChannelDetailsStore::Source::Archive).error
                == ChannelDetailsStore::ReadReport::Error::None
            && fresh.listHash() == identity) {
            fresh.setTag(result->tag);
            details.replaceArchiveDetails(std::move(fresh));
            m_core.saveDetails();
            return;
        }
    }
    // Unchanged, or nothing better: what the program has stays while it is
    // for this list; else the list goes on without details, as it always did.
    if (details.listHash() != identity && (details.archiveCount() > 0 || !details.listHash().isEmpty())) {
        details.replaceArchiveDetails(ChannelDetailsStore());
        m_core.saveDetails();
    }
}

void ArchiveClient::updateChannelList(Done done)
{
    Settings& settings = m_core.settings();
    if (settings.LastDownload == 0)
        settings.LastDownload = readStoredLastDownload(m_core.dataFile(SettingsFileName));
    const qint64 now = m_clock.localSeconds();
    if (qint64(settings.LastDownload) >= now - MinimumDownloadInterval) {
        m_core.prompt().showMessage(
            MessageIcon::Information, m_core.texts()[TextId::InfoTitle], m_core.texts()[TextId::OncePerDay]);
        if (done)
            done();
        return;
    }
    // Only a list that arrived whole starts the 12 hours: after a server
    // that did not answer, the user may try again at once.
    downloadAndReload(std::move(done), [this, now] { m_core.settings().LastDownload = qint32(now); });
}

// Leaves LastDownload alone, so this download neither waits for the 12 hours nor restarts them.
void ArchiveClient::reloadAfterAdultChange(Done done)
{
    downloadAndReload(std::move(done));
}

void ArchiveClient::downloadAndReload(Done done, Done downloaded)
{
    downloadChannelList(
        [this, done = std::move(done), downloaded = std::move(downloaded)](bool kept) mutable {
            if (kept && downloaded)
                downloaded();
            m_core.channelList().clearChannelLists();
            m_core.loadChannelFile(std::move(done));
        });
}

void ArchiveClient::rateChannel(qsizetype row, qint32 rating)
{
    if (!isRow(row))
        return;
    ChannelList& list = m_core.channelList();
    const qsizetype channel = list.catalogueIndex(row);
    const QByteArray id = list.catalogue().text(channel, ChannelCatalogue::Id).toByteArray();
    if (id == Submission::CustomChannelId)
        return;
    const std::optional<qint32> earlier = list.ownRating(channel);
    list.setOwnRating(channel, rating);
    // A vote the archive never got is not the user's rating, unless a later
    // one of theirs has taken its place meanwhile.
    postVote(
        ArchiveProtocol::RatePath, ArchiveRequests::ratingBody(id, rating), {}, [this, id, earlier, rating] {
            ChannelList& shown = m_core.channelList();
            if (shown.ownRatingOf(id) == rating)
                shown.setOwnRatingOf(id, earlier);
        });
}

void ArchiveClient::flagChannel(qsizetype row, FlagState state)
{
    const std::optional<QByteArray> word = ArchiveRequests::flagWord(state);
    if (!word || !isRow(row))
        return;
    const qsizetype channel = m_core.channelList().catalogueIndex(row);
    const QByteArray id = m_core.catalogue().text(channel, ChannelCatalogue::Id).toByteArray();
    if (id == Submission::CustomChannelId)
        return;
    // The mark is the user's verdict and stays whatever the server answered.
    // It goes on the record the row showed, which is the channel the user
    // judged, and shows once the answer has been seen; a program that closes
    // before the answer came keeps it all the same.
    auto mark = std::make_shared<PendingFlag>(PendingFlag { channel, id, state });
    // The list and the answer's lambda share one mark, so index changes made while waiting reach
    // the lambda. The later search compares pointers and therefore finds the right entry even when
    // two flags wait for the same channel.
    m_pendingFlags.push_back(mark);
    postForm(ArchiveProtocol::FlagPath, ArchiveRequests::flagBody(id, *word), [this, mark] {
        m_pendingFlags.erase(std::find(m_pendingFlags.begin(), m_pendingFlags.end(), mark));
        const qsizetype record = applyFlag(*mark);
        if (record >= 0)
            m_core.channelList().replaceRowsOf(record);
    });
}

// Changes the catalogue only and leaves the redraw to the caller, since at shutdown none is
// needed.
qsizetype ArchiveClient::applyFlag(const PendingFlag& mark)
{
    const qsizetype record = recordOf(mark.catalogueIndex, mark.channelId);
    if (record < 0)
        return record; // a new list without the channel arrived meanwhile
    m_core.catalogue().setFlagState(record, mark.state);
    m_core.setCatalogueChanged();
    return record;
}

void ArchiveClient::keepPendingFlags()
{
    // The member list is emptied before the marks are applied, so a second call finds nothing left
    // to do.
    for (const std::shared_ptr<PendingFlag>& mark : std::exchange(m_pendingFlags, {}))
        applyFlag(*mark);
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
    const SubmissionForm& form, const std::optional<CorrectionTarget>& correction, Done sent)
{
    const ChannelFields values
        = correction ? Submission::readCorrection(form, correction->baseline) : Submission::read(form);
    if (!Submission::isValid(values)) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, m_core.texts()[TextId::WarningTitle], m_core.texts()[TextId::InvalidForm]);
        return false;
    }
    // A stream the catalogue has is refused before it is sent. The form
    // stays as the user typed it, and nothing joins the catalogue: the
    // channel is there already.
    if (!correction && hasStream(values.streamUrl)) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, Submission::DuplicateTitle, Submission::DuplicateText);
        return false;
    }
    if (correction)
        submitCorrection(values, *correction, std::move(sent));
    else
        submitNewChannel(values, std::move(sent));
    return true;
}

void ArchiveClient::submitCorrection(const ChannelFields& values, const CorrectionTarget& target, Done sent)
{
    const auto apply = [this, values, target, sent = std::move(sent)] {
        // The record the row was opened from, never the first one with the
        // same id: every channel added on this machine has the id -1.
        ChannelCatalogue& catalogue = m_core.catalogue();
        const qsizetype index = target.catalogueIndex;
        if (index >= 0 && index < catalogue.size()
            && catalogue.text(index, ChannelCatalogue::Id) == target.channelId) {
            Channel channel = catalogue.channel(index);
            const bool known = std::any_of(m_archiveOriginals.cbegin(), m_archiveOriginals.cend(),
                [index](const ArchiveOriginal& original) { return original.catalogueIndex == index; });
            if (!known)
                m_archiveOriginals.append({ index, channel });
            Submission::apply(values, channel);
            catalogue.replace(index, channel);
            ChannelList& list = m_core.channelList();
            if (isRow(target.row) && list.catalogueIndex(target.row) == index)
                list.reinsertRow(target.row);
        }
        m_core.setCatalogueChanged();
        if (sent)
            sent();
    };
    if (values == target.baseline)
        apply();
    else
        postForm(ArchiveProtocol::UpdatePath, Submission::correctionBody(values, target.channelId), apply);
}

bool ArchiveClient::hasStream(QByteArrayView streamUrl) const
{
    const ChannelCatalogue& catalogue = m_core.catalogue();
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        if (catalogue.text(i, ChannelCatalogue::StreamUrl) == streamUrl)
            return true;
    }
    return false;
}

void ArchiveClient::submitNewChannel(const ChannelFields& values, Done sent)
{
    postForm(ArchiveProtocol::SubmitPath, Submission::body(values), [this, values, sent = std::move(sent)] {
        addNewChannel(values);
        if (sent)
            sent();
    });
}

void ArchiveClient::addNewChannel(const ChannelFields& values)
{
    ChannelList& list = m_core.channelList();
    const qsizetype index = m_core.catalogue().size();
    list.insertChannel(index, Submission::newChannel(values));
    // A row only where the list shows the channel's country.
    if (list.showsCountry(values.country))
        list.appendRow(index);
    m_core.setCatalogueChanged();
}

std::optional<Channel> ArchiveClient::channelForCorrections(qsizetype row)
{
    if (!isRow(row))
        return std::nullopt;
    const ChannelList& list = m_core.channelList();
    const qsizetype index = list.catalogueIndex(row);
    Channel channel = list.catalogue().channel(index);
    for (const ArchiveOriginal& original : std::as_const(m_archiveOriginals)) {
        if (original.catalogueIndex == index) {
            // Its flag and rating are today's.
            const Channel now = channel;
            channel = original.channel;
            channel.flagState = now.flagState;
            channel.rating = now.rating;
        }
    }
    if (channel.id == Submission::CustomChannelId) {
        m_core.prompt().showMessage(
            MessageIcon::Warning, m_core.texts()[TextId::WarningTitle], m_core.texts()[TextId::WindowError]);
        return std::nullopt;
    }
    return channel;
}

void ArchiveClient::fetchCorrections(
    const QByteArray& channelId, QObject* context, std::function<void(const QList<Correction>&)> received)
{
    m_transport.httpGetText(ArchiveRequests::correctionsUrl(addresses().archiveHost(), channelId), context,
        [received = std::move(received)](const QByteArray& text) { received(parseCorrections(text)); });
}

void ArchiveClient::judgeCorrection(qint32 correctionId, bool recommend)
{
    postVote(ArchiveProtocol::JudgeCorrectionPath, ArchiveRequests::judgementBody(correctionId, recommend));
}
