// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgrammeGuide.h"

#include "AppCore.h"
#include "archiveclient/ArchiveRequests.h"
#include "archiveclient/HttpTransport.h"
#include "catalogue/ChannelSearch.h"
#include "core/Clock.h"
#include "core/SafeFile.h"
#include "guide/XmltvDocumentBuilder.h"
#include "guide/XmltvReader.h"

#include <QFile>
#include <QSet>

#include <limits>

using namespace GuideFormat;

namespace {
// A file that is missing, cannot be opened or is larger than maxBytes gives empty bytes, so the
// callers need no error path of their own. The size is checked before anything is read into
// memory.
QByteArray readKeptFile(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return {};
    return file.readAll();
}

// The kind goes in front as one byte, so that two keys of different kinds with the same text stay
// apart in the set merged() looks them up in.
QByteArray lookupKey(const GuideDocument::Key& key)
{
    return char(key.kind) + key.text.toByteArray();
}

// The keys of each schedule of a document.
std::vector<std::vector<const GuideDocument::Key*>> keysBySchedule(const GuideDocument& document)
{
    // A schedule without keys keeps an empty list. The pointers lead into the document's own keys,
    // so the document has to outlive the result.
    std::vector<std::vector<const GuideDocument::Key*>> keys(size_t(document.scheduleCount()));
    for (const GuideDocument::Key& key : document.keys())
        keys[size_t(key.schedule)].push_back(&key);
    return keys;
}
}

ProgrammeGuide::ProgrammeGuide(AppCore& core, HttpTransport& transport, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_transport(transport)
    , m_clock(clock)
{
    // Only the interval is set here. The timer starts once start() has its result, so no check
    // comes before the kept guide is read.
    m_check.setInterval(CheckIntervalMs);
    connect(&m_check, &QTimer::timeout, this, &ProgrammeGuide::followList);
}

ProgrammeGuide::~ProgrammeGuide()
{
    // The thread's result goes with this object; its file is written whole
    // or not at all.
    if (m_work.valid())
        m_work.wait();
}

qint64 ProgrammeGuide::now() const
{
    return m_clock.now().toSecsSinceEpoch();
}

// The paths are worked out on this thread and copied into the work, so the worker never touches
// m_core. A followList() that comes during the read only sets m_followAgain.
void ProgrammeGuide::start()
{
    const QString guidePath = m_core.dataFile(GuideFileName);
    const QString sourcesPath = m_core.dataFile(SourcesFileName);
    runInBackground(
        [guidePath, sourcesPath] {
            Result result;
            auto document = std::make_shared<GuideDocument>();
            // A kept guide that is damaged is as good as none: the next
            // fetch replaces it.
            if (document->load(readKeptFile(guidePath, MaxGuideBytes)))
                result.document = std::move(document);
            // The sources count only together with the guide they describe. Without it, a recent
            // fetch time would hold back the fetch, and a kept entity tag could bring a 304 with
            // no guide to go with it.
            result.sources = result.document ? parseSources(readKeptFile(sourcesPath, 1024 * 1024))
                                             : QHash<QByteArray, Source>();
            return result;
        },
        [this](Result result) {
            // Copied out before adopt() takes the result by move.
            m_sources = result.sources;
            adopt(std::move(result));
            m_check.start();
            m_followAgain = true; // whatever the list showed meanwhile
        });
}

// Runs work on a thread of its own and done on this object's thread, one run at a time: the caller
// has to see that m_busy is false. The flag stays set until the result is delivered, not just
// until the work ends, so done() can change the members without a second run in between.
void ProgrammeGuide::runInBackground(std::function<Result()> work, std::function<void(Result)> done)
{
    Q_ASSERT(!m_busy);
    m_busy = true;
    if (m_work.valid())
        m_work.wait(); // long over: only its delivery was left
    // The async policy is named because the default one may put the work off until someone waits
    // for it, which would then block the window's thread.
    m_work = std::async(std::launch::async, [this, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        // Queued to this object: dropped if it is gone by then, and it
        // cannot be gone before, as it waits for this thread.
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), done = std::move(done)]() mutable {
                // Cleared before done(), which may start the next run itself; that is why m_busy
                // is asked again below.
                m_busy = false;
                done(std::move(result));
                if (!m_busy && !m_waitingXmltv.isEmpty())
                    mergeXmltv(std::exchange(m_waitingXmltv, QByteArray()));
                // Comes last: if the waiting XMLTV guide has just started a run, followList()
                // finds m_busy set and puts m_followAgain back, so the list is followed after that
                // run instead.
                if (std::exchange(m_followAgain, false))
                    followList();
            },
            Qt::QueuedConnection);
    });
}

// A result without a document leaves the guide in use as it is. Otherwise the document is set,
// then bound, and only then announced, so receivers of guideChanged() see the new programmes.
void ProgrammeGuide::adopt(Result result)
{
    if (!result.document)
        return;
    m_guide.setDocument(std::move(result.document));
    m_boundChannels = -1;
    bind();
    Q_EMIT guideChanged();
}

// Gives the guide the keys by which it can find each channel's schedule: the archive's id, the
// guide id from the channel's details, and the name.
void ProgrammeGuide::bind()
{
    const ChannelCatalogue& catalogue = m_core.catalogue();
    const ChannelDetailsStore& details = m_core.details();
    m_guide.bind(catalogue.size(), [&](qsizetype channel) {
        ChannelGuide::ChannelKeys keys;
        const QByteArrayView id = catalogue.text(channel, ChannelCatalogue::Id);
        // The channels of this machine share one id.
        if (id != LocalChannelId)
            keys.id = id;
        keys.guideId = details.detail(catalogue, channel, ChannelDetails::TvgId);
        keys.name = catalogue.text(channel, ChannelCatalogue::Name);
        return keys;
    });
    // followList() compares this count with the catalogue's size. A change that leaves the size
    // alone goes unseen unless catalogueChanged() resets it to -1.
    m_boundChannels = catalogue.size();
}

// The query doubles as the key for m_sources and m_lastAttempt. As it is built with the adult
// setting, switching that leads to a scope with its own fetch time and entity tag.
ProgrammeGuide::Scope ProgrammeGuide::currentScope() const
{
    const Settings& settings = m_core.settings();
    const ChannelList& list = m_core.channelList();
    const bool adult = settings.AdultEnabled != 0;
    Scope scope;
    const QByteArray every = ArchiveRequests::guideQuery(adult, {}, {});
    const int entry = list.selectedEntry();
    if (entry == ChannelList::FavoritesEntry) {
        QList<QByteArray> ids;
        for (const QByteArray& id : m_core.favorites().ids()) {
            // toLongLong() gives 0 for a text that is no number, and the call runs before the flag
            // is read. Favourites without a positive number as id are left out of the query.
            bool number = false;
            if (id.toLongLong(&number) > 0 && number)
                ids.append(id);
        }
        // The same favourites have to give the same key in whatever order they were added. The
        // order is that of bytes, not of numbers: 9, 10, 9 becomes 10, 9. If no id is left, the
        // key equals that of every country.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        scope.key = ArchiveRequests::guideQuery(adult, {}, ids);
        scope.coveringKey = every;
    } else if (entry > ChannelList::AllCountriesEntry && entry < list.selectorEntries().size()) {
        // The upper bound guards the index below; an entry outside the list falls through to every
        // country, which needs no covering key.
        scope.key = ArchiveRequests::guideQuery(adult, list.selectorEntries()[entry], {});
        scope.coveringKey = every;
    } else {
        scope.key = every;
    }
    scope.url = ArchiveRequests::guideUrl(m_core.addresses().archiveHost(), scope.key);
    return scope;
}

// Decides by the scope's own source if there is one, else by that of the covering guide, so
// choosing a country fetches nothing while a fresh guide of every country is kept.
bool ProgrammeGuide::needsFetch(const Scope& scope) const
{
    const qint64 time = now();
    // fetch() notes each attempt when it starts, whatever comes of it, so one scope is asked for
    // at most once in RetrySeconds.
    const auto tried = m_lastAttempt.constFind(scope.key);
    if (tried != m_lastAttempt.constEnd() && time - *tried < RetrySeconds)
        return false;
    auto source = m_sources.constFind(scope.key);
    if (source == m_sources.constEnd() && !scope.coveringKey.isEmpty())
        source = m_sources.constFind(scope.coveringKey);
    if (source == m_sources.constEnd())
        return true;
    // A guide that brought nothing does not run out; it only grows old.
    const bool runsOut = source->until > 0 && source->until < time + AheadSeconds;
    // A guide fetched one hour ago that ends in ten hours is not old (1 < 4) but runs out (10 <
    // 12), so it is fetched again.
    return time - source->fetchedAt >= RefreshSeconds || runsOut;
}

// Safe to call at any time on this object's thread: during a run it only leaves a note, which the
// delivery of the result picks up. The binding is brought up to date first, since it has to follow
// the catalogue even when nothing is fetched.
void ProgrammeGuide::followList()
{
    if (m_busy) {
        m_followAgain = true;
        return;
    }
    if (m_boundChannels != m_core.catalogue().size() && m_guide.document()) {
        bind();
        Q_EMIT guideChanged();
    }
    const Scope scope = currentScope();
    if (!m_fetching && !m_core.addresses().archiveHost().isEmpty() && needsFetch(scope))
        fetch(scope);
}

void ProgrammeGuide::fetch(const Scope& scope)
{
    m_fetching = true;
    m_lastAttempt.insert(scope.key, now());
    // The tag is that of this very scope, never of the covering one, as it stands for the answer
    // to one address. It is empty for a scope without a source.
    const QByteArray tag = m_sources.value(scope.key).entityTag;
    m_transport.fetchQuietly(scope.url, tag, MaxGuideBytes, this,
        [this, key = scope.key](const HttpTransport::QuietAnswer& answer) {
            m_fetching = false;
            if (m_busy) {
                // Only the first read can still run: the answer comes again.
                m_lastAttempt.remove(key);
                m_followAgain = true;
                return;
            }
            const qint64 time = now();
            if (answer.complete && answer.status == 304) {
                // Not modified: the guide counts as fresh from now on, while its tag and its end
                // stay as they were.
                m_sources[key].fetchedAt = time;
                writeSources();
                return;
            }
            if (!answer.complete || answer.status != 200) {
                if (m_busy)
                    m_followAgain = true;
                return; // tried again after RetrySeconds
            }
            // The worker shares ownership of the kept document, so it stays alive while it is
            // merged. Documents are replaced here, not changed, so both threads can read it.
            const std::shared_ptr<const GuideDocument> kept = m_guide.document();
            const QString path = m_core.dataFile(GuideFileName);
            runInBackground(
                [kept, body = answer.body, path, time] {
                    Result result;
                    GuideDocument fetched;
                    if (!fetched.load(body))
                        return result; // not a guide: the kept one stays
                    auto document = std::make_shared<GuideDocument>();
                    document->load(merged(kept.get(), fetched, time));
                    result.written = writeFileAtomically(path, document->bytes());
                    Source source;
                    source.fetchedAt = time;
                    // The end is taken from the fetched schedules alone. Kept ones of another
                    // scope may reach further and would hide that this one runs out. An answer
                    // without schedules leaves 0.
                    for (qsizetype s = 0; s < fetched.scheduleCount(); ++s)
                        source.until = std::max(source.until, fetched.schedule(s).end());
                    // The worker does not know the scope, so the one source travels under an empty
                    // key; the delivery below takes it out and files it under the right one.
                    result.sources.insert(QByteArray(), source);
                    result.document = std::move(document);
                    return result;
                },
                [this, key, tag = answer.entityTag](Result result) {
                    if (!result.document)
                        return;
                    Source source = result.sources.value(QByteArray());
                    source.entityTag = tag;
                    // A guide that could not be written is used all the same,
                    // but asked for again at the next start.
                    if (result.written) {
                        m_sources.insert(key, source);
                        writeSources();
                    }
                    adopt(std::move(result));
                });
        });
}

// Matches by schedule, not by channel: groupOf leads from a channel to its schedule, and matching
// holds a flag for each schedule. groupOf points at the table in m_guide, so the answer belongs to
// the guide bound at this moment.
ChannelExtraText::Matches ProgrammeGuide::extraMatches(QByteArrayView foldedText) const
{
    Matches matches;
    matches.groupOf = &m_guide.schedulesOfChannels();
    matches.matching = m_guide.schedulesWhoseNowTitle(
        now(), [foldedText](QByteArrayView title) { return nameMatches(title, foldedText); });
    matches.any = std::find(matches.matching.begin(), matches.matching.end(), 1) != matches.matching.end();
    return matches;
}

void ProgrammeGuide::readXmltvGuide(const QByteArray& address)
{
    m_transport.fetchQuietly(
        address, {}, MaxXmltvBytes, this, [this](const HttpTransport::QuietAnswer& answer) {
            if (!answer.complete || answer.status != 200)
                return; // the playlist's channels just have no guide
            // runInBackground() takes no second run, so the answer waits until the running one has
            // delivered its result.
            if (m_busy) {
                m_waitingXmltv = answer.body;
                return;
            }
            mergeXmltv(answer.body);
        });
}

// Leaves m_sources alone: an imported guide does not change when the archive is asked again. A
// text that cannot be read to its end, or that gives no schedules, leaves the kept guide
// untouched.
void ProgrammeGuide::mergeXmltv(const QByteArray& xmltv)
{
    const std::shared_ptr<const GuideDocument> kept = m_guide.document();
    const QString path = m_core.dataFile(GuideFileName);
    const qint64 time = now();
    runInBackground(
        [kept, xmltv, path, time] {
            Result result;
            // The same window the archive keeps.
            XmltvDocumentBuilder builder(time - KeptPastSeconds, time + 8 * 24 * 3600);
            XmltvReader reader(&builder);
            if (!reader.read(xmltv) || !reader.finish())
                return result;
            GuideDocument read;
            if (!read.load(builder.finish(time)) || read.isEmpty())
                return result;
            auto document = std::make_shared<GuideDocument>();
            document->load(merged(kept.get(), read, time));
            result.written = writeFileAtomically(path, document->bytes());
            result.document = std::move(document);
            return result;
        },
        [this](Result result) { adopt(std::move(result)); });
}

// The answer's schedules go in first, and their keys are collected to decide which kept ones still
// have a place. Without a kept document the result holds the answer alone.
QByteArray ProgrammeGuide::merged(const GuideDocument* kept, const GuideDocument& answer, qint64 now)
{
    GuideDocumentWriter writer;
    QSet<QByteArray> answered;
    const auto answerKeys = keysBySchedule(answer);
    for (qsizetype s = 0; s < answer.scheduleCount(); ++s) {
        // Schedules are numbered anew by the writer, so the keys have to be added under its
        // number, not under the one they had in their old document.
        const int number = writer.addSchedule(answer.scheduleBytes(s));
        for (const GuideDocument::Key* key : answerKeys[size_t(s)]) {
            writer.addKey(number, key->kind, key->text);
            answered.insert(lookupKey(*key));
        }
    }
    if (kept) {
        const auto keptKeys = keysBySchedule(*kept);
        for (qsizetype s = 0; s < kept->scheduleCount(); ++s) {
            const std::vector<const GuideDocument::Key*>& keys = keptKeys[size_t(s)];
            // One shared key is enough to replace a whole schedule. If a kept one is known by an
            // id and a name and the answer brings only that name, the kept one goes, and its id
            // with it.
            const bool replaced = std::any_of(keys.begin(), keys.end(),
                [&answered](const GuideDocument::Key* key) { return answered.contains(lookupKey(*key)); });
            // A schedule without keys goes too, as no channel could be led to it. One that ended
            // eleven hours ago stays, one that ended thirteen hours ago does not.
            if (replaced || keys.empty() || kept->schedule(s).end() < now - KeptPastSeconds)
                continue;
            const int number = writer.addSchedule(kept->scheduleBytes(s));
            for (const GuideDocument::Key* key : keys)
                writer.addKey(number, key->kind, key->text);
        }
    }
    return writer.finish(now);
}

void ProgrammeGuide::writeSources()
{
    writeFileAtomically(m_core.dataFile(SourcesFileName), sourcesText(m_sources));
}

// Reads what sourcesText() wrote: key, entity tag, fetch time and end, separated by tabs. If a key
// comes twice, the later line counts.
QHash<QByteArray, ProgrammeGuide::Source> ProgrammeGuide::parseSources(const QByteArray& text)
{
    QHash<QByteArray, Source> sources;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Also skips the empty piece after the last line end, and the single one an empty text
        // splits into.
        if (fields.size() != 4)
            continue;
        Source source;
        source.entityTag = fields[1];
        // An unreadable number gives 0, which makes the source so old that needsFetch() asks for
        // the guide again.
        source.fetchedAt = fields[2].toLongLong();
        source.until = fields[3].toLongLong();
        sources.insert(fields[0], source);
    }
    return sources;
}

QByteArray ProgrammeGuide::sourcesText(const QHash<QByteArray, Source>& sources)
{
    QByteArray text;
    for (auto s = sources.cbegin(); s != sources.cend(); ++s)
        text += s.key() + '\t' + s->entityTag + '\t' + QByteArray::number(s->fetchedAt) + '\t'
            + QByteArray::number(s->until) + '\n';
    return text;
}
