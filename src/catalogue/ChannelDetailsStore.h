// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChannelDetails.h"
#include "LargeAllocator.h"
#include "core/SafeFile.h"
#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

class ChannelCatalogue;

// The details of the catalogue's channels, kept beside the channel file in
// a file of their own: those the archive gave, by channel id, and those of
// the channels only this machine has (imported from playlists), by stream
// address, as they have no id of their own. A catalogue without details
// works as it always has.
//
// The text the archive sends and the file hold is UTF-8, tab-separated, one
// line per channel after a header line that names the columns:
//
//   #list<TAB>3f786850e387550fdab836ed7e6dc881de23001b
//   id<TAB>tvg_id<TAB>logo<TAB>languages<TAB>quality<TAB>labels<TAB>user_agent<TAB>referrer<TAB>origin
//   42<TAB>BBCNews.uk@SD<TAB>https://i.imgur.com/x.png<TAB>eng<TAB>720p<TAB>Geo-blocked<TAB><TAB><TAB>
//
// Lines before the header that start with "#" say what the details belong
// to: the channel list they were made for (listIdentity()), and the
// archive's tag of the answer. Columns are found by their names, so a text
// with more or fewer of them (the archive's catalogue-details files, a
// newer archive) reads all the same. The program's own file adds a column
// "stream" for the lines of this machine's channels, whose id is "-1".
class ChannelDetailsStore
{
public:
    static constexpr char IdColumn[] = "id";
    static constexpr char StreamColumn[] = "stream";
    // The columns of the fields, in the order of ChannelDetails::Field.
    static constexpr const std::array<const char*, ChannelDetails::FieldCount>& ColumnNames
        = ArchiveProtocol::DetailKeys;
    static constexpr char ListMark[] = "#list";
    static constexpr char TagMark[] = "#etag";
    // A longer line is no channel's details; it is skipped unread.
    static constexpr qsizetype MaxLineBytes = 16 * 1024;
    // The largest details text that is read at all, as for channel lists.
    static constexpr qsizetype MaxTextBytes = 64 * 1024 * 1024;
    static constexpr qsizetype MaxIdBytes = 32;
    static constexpr qsizetype MaxStreamBytes = 4096;
    static constexpr qsizetype MaxTagBytes = 128;

    // Where a text comes from: only the program's own file may hold the
    // details of this machine's channels.
    enum class Source { Archive, OwnFile };

    struct ReadReport
    {
        // NotDetails: no header line with an "id" column, or more bytes than
        // any details text has; nothing is read.
        enum class Error { None, NotDetails };
        Error error = Error::None;
        qsizetype channels = 0;
        // Lines that are no channel's: too long, without an id, or for a
        // channel of this machine where only the archive speaks.
        qsizetype skippedLines = 0;
        qsizetype firstSkippedLine = 0; // counted from 1
        // Values refused by Details::acceptedDetail(); the rest of their line is kept.
        qsizetype refusedValues = 0;
    };

    ChannelDetailsStore() = default;
    ChannelDetailsStore(const ChannelDetailsStore&) = delete;
    ChannelDetailsStore& operator=(const ChannelDetailsStore&) = delete;
    ChannelDetailsStore(ChannelDetailsStore&&) = default;
    ChannelDetailsStore& operator=(ChannelDetailsStore&&) = default;

    // Replaces the contents with those of a details text; on an error the
    // store is left empty.
    ReadReport read(QByteArrayView text, Source source);
    // The program's own file. False, with the store empty, when it is
    // missing or holds no details.
    bool readFile(const QString& path);
    // The text of the file. With a catalogue, only the details of this
    // machine's channels that it still holds are written.
    QByteArray text(const ChannelCatalogue* catalogue = nullptr) const;
    // Writes the file in one go: a failed write leaves the old one as it was.
    bool writeFile(const QString& path, const ChannelCatalogue& catalogue,
        const SaveFileMaker& makeFile = makeSaveFile) const;

    void clear();
    bool isEmpty() const
    {
        settle();
        return m_records.empty() && m_locals.empty();
    }
    // Channels the archive gave details for.
    qsizetype archiveCount() const
    {
        settle();
        return qsizetype(m_records.size());
    }

    // What the archive gave takes the place of what it gave before; the
    // details of this machine's channels stay.
    void replaceArchiveDetails(ChannelDetailsStore&& downloaded);
    // The identity of the channel list the archive's details were made for,
    // and the archive's tag of them; empty when not known.
    const QByteArray& listHash() const
    {
        settle();
        return m_listHash;
    }
    const QByteArray& tag() const
    {
        settle();
        return m_tag;
    }
    void setTag(const QByteArray& tag);
    // What tells one channel list from another for its details: the SHA-1,
    // in hex, of each line's id and stream address ("id<TAB>stream<LF>"), so
    // that new votes and flags, or a corrected name, leave it as it is.
    static QByteArray listIdentity(QByteArrayView plainList);

    // The header line of a details text, LF included; the program's own
    // file adds the stream column.
    static QByteArray headerLine(bool withStream = false);
    // One line of a details text, LF included.
    static void appendLine(QByteArray* out, QByteArrayView id, const ChannelDetails& details,
        const QByteArrayView* stream = nullptr);
    // What the archive gave, by channel id, in the order of its text.
    QList<std::pair<QByteArray, ChannelDetails>> archiveDetails() const;

    // By the archive's channel id; empty when it gave none.
    ChannelDetails detailsOfId(QByteArrayView channelId) const;
    // The details of a channel of this machine, by its stream address.
    ChannelDetails localDetails(QByteArrayView streamUrl) const;
    // Empty details forget the stream's.
    void setLocalDetails(QByteArrayView streamUrl, const ChannelDetails& details);

    // The channel at an index of the catalogue: by its id, or by its stream
    // for a channel of this machine.
    ChannelDetails details(const ChannelCatalogue& catalogue, qsizetype index) const;
    // One field of it, without copying; valid until the store changes.
    QByteArrayView detail(
        const ChannelCatalogue& catalogue, qsizetype index, ChannelDetails::Field field) const;
    StreamHeaders headers(const ChannelCatalogue& catalogue, qsizetype index) const;
    // The other channels of the catalogue with the same tvg_id, in catalogue
    // order: the other streams of the same channel. None without a tvg_id.
    std::vector<qsizetype> alternatives(const ChannelCatalogue& catalogue, qsizetype index) const;
    // The streams of the channel, its own included: 1 without a tvg_id.
    qsizetype streamCount(const ChannelCatalogue& catalogue, qsizetype index) const;

    // For the filter field: channels with the same languages, quality and
    // labels share a facet, and a text is matched against each facet's
    // words once instead of against each channel. Element i is the facet of
    // channel i, 0 (no words) without details.
    const std::vector<quint32>& channelFacets(const ChannelCatalogue& catalogue) const;
    qsizetype facetCount() const
    {
        settle();
        return qsizetype(m_facetWords.size());
    }
    const QList<QByteArray>& facetWords(quint32 facet) const
    {
        settle();
        return m_facetWords[facet];
    }

    // Goes up with every change.
    quint64 revision() const
    {
        settle();
        return m_revision;
    }

    // Reads the program's own file on a thread of its own, so that a large
    // one costs the start nothing. Whatever then asks the store for
    // anything waits until it is read, but isReading(); `done` runs on that
    // thread once it is. A read already running is waited for first.
    void readFileInBackground(const QString& path, std::function<void()> done = {});
    // Whether a background read still runs: what shows the store (a row's
    // logo, its tool tip) shows nothing of it meanwhile rather than wait.
    bool isReading() const;
    // Waits for a background read and takes what it read; details of this
    // machine's channels set meanwhile stay.
    void settle() const
    {
        if (m_background.thread.joinable())
            takeBackgroundRead();
    }

private:
    // A read on a thread of its own; what it read waits in `result` until
    // the store takes it. Moving or ending one waits for its thread.
    struct BackgroundRead
    {
        BackgroundRead() = default;
        BackgroundRead(BackgroundRead&& other) noexcept;
        BackgroundRead& operator=(BackgroundRead&& other) noexcept;
        ~BackgroundRead();
        void wait();

        std::thread thread;
        std::shared_ptr<ChannelDetailsStore> result;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void takeBackgroundRead() const;
    // What a read of the own file brought, in place of the contents, but
    // for this machine's channels set meanwhile.
    void adoptRead(ChannelDetailsStore&& read);

    // The big arrays fault in by huge pages, as the catalogue's do.
    using Bytes = std::vector<char, LargeAllocator<char>>;
    struct Record
    {
        quint32 begin = 0;
        // Where the id and each field end, counted from begin.
        std::array<quint16, ChannelDetails::FieldCount + 1> ends {};
        quint32 facet = 0;
    };
    struct LocalEntry
    {
        QByteArray stream;
        ChannelDetails details;
        quint32 facet = 0;
    };
    // What channel i of a catalogue has: 0 nothing, a record's index + 1,
    // or LocalMark with the index of a local entry.
    static constexpr quint32 LocalMark = 0x80000000u;
    // What is worked out for a catalogue holds until it or the store changes.
    struct WorkedOut
    {
        const ChannelCatalogue* catalogue = nullptr;
        quint64 catalogueChange = 0;
        quint64 revision = 0;
        bool valid = false;

        // Whether it holds for the catalogue as it is; if not, it is marked
        // as being for it, and the caller works it out again.
        bool holdsFor(const ChannelCatalogue& catalogue, quint64 revision);
    };
    struct Binding : WorkedOut
    {
        std::vector<quint32> entries;
        std::vector<quint32> facets;
    };
    struct Streams : WorkedOut
    {
        std::vector<quint32> groups; // per channel, 0 without a tvg_id
        std::vector<quint32> sizes; // per group
    };

    QByteArrayView recordId(const Record& record) const;
    QByteArrayView recordField(const Record& record, ChannelDetails::Field field) const;
    ChannelDetails recordDetails(const Record& record) const;
    void addRecord(QByteArrayView id, const std::array<QByteArrayView, ChannelDetails::FieldCount>& fields);
    quint32 facetOf(const ChannelDetails& details);
    quint32 facetOf(QByteArrayView languages, QByteArrayView quality, QByteArrayView labels);
    qint64 recordOfId(QByteArrayView id) const;
    const Binding& bind(const ChannelCatalogue& catalogue) const;
    const Streams& streams(const ChannelCatalogue& catalogue) const;
    void changed() { ++m_revision; }

    Bytes m_bytes;
    std::vector<Record, LargeAllocator<Record>> m_records;
    mutable std::unordered_map<std::string_view, quint32> m_idLookup;
    mutable bool m_idLookupBuilt = false;
    std::vector<LocalEntry> m_locals;
    QHash<QByteArray, qsizetype> m_localIndex;
    // Facet 0 has no words.
    std::vector<QList<QByteArray>> m_facetWords { {} };
    QHash<QByteArray, quint32> m_facetLookup;
    QByteArray m_facetKey;
    // What the record stored last had, while a text is read.
    std::array<QByteArrayView, 3> m_lastFacetTexts;
    quint32 m_lastFacet = 0;
    bool m_lastFacetKnown = false;
    QByteArray m_listHash;
    QByteArray m_tag;
    quint64 m_revision = 1;
    mutable Binding m_binding;
    mutable Streams m_streams;
    mutable BackgroundRead m_background;
};
