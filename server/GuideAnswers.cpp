// SPDX-License-Identifier: GPL-3.0-or-later
// The programme guide's part of ArchiveServer.
#include "ArchiveServer.h"

#include "DatabaseWorker.h"
#include "FormFields.h"
#include "GuideStore.h"
#include "Gzip.h"
#include "protocol/ArchiveProtocol.h"

#include <QUrl>

#include <algorithm>

using namespace ArchiveProtocol;

namespace {
const QByteArray TooManyChannels = QByteArrayLiteral("Ask for the guide of at most ")
    + QByteArray::number(GuideCache::MaxChannelIds) + QByteArrayLiteral(" channels, or for a country.");
const QByteArray NotChannelIds = QByteArrayLiteral("The channels are numbers separated by commas.");

// What a look at the guide's tables found, on the database's thread.
struct GuideRefresh
{
    // Set once the generations were read, and taken back if the schedules then could not be;
    // without it the time of the last look does not move on.
    bool read = false;
    bool failed = false;
    QString error;
    bool reconnected = false;
    qint64 guide = 0;
    qint64 catalogue = 0;
    bool schedulesRead = false;
    std::vector<GuideStore::PackedSchedule> schedules;
};
}

// Calls then at once while the held guide is fresh; otherwise keeps it until the refresh ends, so
// requests arriving during one refresh share it. With an interval of 60000 and a look at 100000, a
// request at 159999 is answered at once and one at 160000 waits. An interval of 0 looks again each
// time.
void ArchiveServer::whenGuideFresh(std::function<void(bool available)> then)
{
    // A guide changes a few times a day: it is looked at again at most once
    // per refresh interval.
    const bool fresh = m_guide.isLoaded() && m_options.refreshMilliseconds > 0
        && m_uptime.elapsed() - m_guideCheckedAt < m_options.refreshMilliseconds;
    if (fresh) {
        then(true);
        return;
    }
    m_waitingForGuide.append(std::move(then));
    if (!m_guideRefreshRunning)
        refreshGuide();
}

void ArchiveServer::refreshGuide()
{
    QString error;
    if (!ensureWorker(&error)) {
        qWarning("telvoran-archive: database error: %s", qPrintable(error));
        // The list is emptied before the calls, because a callback may ask for the guide again and
        // append to it.
        const auto waiting = std::exchange(m_waitingForGuide, {});
        for (const auto& then : waiting)
            then(m_guide.isLoaded());
        return;
    }
    // Set before run, which may call the second function before it returns (a worker on this
    // thread, or one that refuses the work); set afterwards it would stay true and no refresh
    // would start again.
    m_guideRefreshRunning = true;
    // Shared by both functions: work given up on after the timeout may still be running and
    // writing here when the second one is called.
    auto result = std::make_shared<GuideRefresh>();
    const qint64 knownGuide = m_guide.isLoaded() ? m_guideGeneration : -1;
    const qint64 knownCatalogue = m_guideCatalogueGeneration;
    m_worker->run(
        [result, knownGuide, knownCatalogue](ArchiveDatabase& database) {
            GuideStore store(&database);
            ArchiveDatabase::Generations generations;
            const auto failed = [&] {
                result->failed = true;
                result->error = database.lastError().simplified();
                result->reconnected = database.reconnectIfLost();
            };
            // The generations are read before the schedules. If the guide changes in between, the
            // older number is kept and the next look reads the schedules again.
            if (!store.generation(&result->guide) || !database.generations(&generations)) {
                failed();
                return;
            }
            result->read = true;
            result->catalogue = generations.catalogue;
            // The answers depend on the schedules and on which country
            // each channel is in.
            if (result->guide == knownGuide && result->catalogue == knownCatalogue)
                return;
            if (!store.packedSchedules(&result->schedules)) {
                failed();
                result->read = false;
                return;
            }
            result->schedulesRead = true;
        },
        [this, result](bool ran) {
            m_guideRefreshRunning = false;
            // ran is tested first, as the work may still be writing to result when it is false.
            // Neither a timeout nor a failure moves m_guideCheckedAt, so the next request looks
            // again.
            if (ran && result->read) {
                m_guideCheckedAt = m_uptime.elapsed();
                if (result->schedulesRead) {
                    // adopt also drops the answers made from the old schedules. It runs here and
                    // not in the work, because requests read m_guide on this thread.
                    m_guide.adopt(std::move(result->schedules));
                    m_guideGeneration = result->guide;
                    m_guideCatalogueGeneration = result->catalogue;
                }
            } else if (ran && result->failed) {
                DatabaseNote note;
                note.failed = true;
                note.error = result->error;
                note.reconnected = result->reconnected;
                noteDatabase(note);
            }
            // The last good guide is better than none.
            const auto waiting = std::exchange(m_waitingForGuide, {});
            for (const auto& then : waiting)
                then(m_guide.isLoaded());
        });
}

void ArchiveServer::guide(const RequestContext& context, const Delivery& deliver)
{
    guideAnswer(context, false, deliver);
}

void ArchiveServer::xmltvGuide(const RequestContext& context, const Delivery& deliver)
{
    guideAnswer(context, true, deliver);
}

void ArchiveServer::guideAnswer(const RequestContext& context, bool xmltv, const Delivery& deliver)
{
    // The query is taken still encoded, since FormFields has to split it before decoding.
    const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
    GuideCache::Choice choice;
    choice.adult = query.value(AdultKey) == "1";
    choice.country = query.value(GuideCountryKey);
    const QByteArray ids = query.value(GuideChannelsKey);
    // A channel list counts only for the program's own guide file; XMLTV goes by country and adult
    // alone.
    if (!xmltv && !ids.isEmpty()) {
        choice.byChannels = true;
        const QList<QByteArray> words = ids.split(',');
        if (words.size() > GuideCache::MaxChannelIds) {
            deliver({ Status::BadRequest, TooManyChannels });
            return;
        }
        for (const QByteArray& word : words) {
            const qint64 id = parseStrictId(word.trimmed());
            if (id == 0) {
                deliver({ Status::BadRequest, NotChannelIds });
                return;
            }
            choice.channels.append(id);
        }
        // One answer for the same channels in any order.
        std::sort(choice.channels.begin(), choice.channels.end());
        // std::unique drops only equal neighbours, so the sort has to come first: "7,5,7" becomes
        // 5, 7.
        choice.channels.erase(
            std::unique(choice.channels.begin(), choice.channels.end()), choice.channels.end());
    }
    // Copied out of the request because the answer may be made only after this method has
    // returned.
    const QByteArray ifNoneMatch = context.request.ifNoneMatch;
    const bool gzip = acceptsGzip(context.request.acceptEncoding);
    whenGuideFresh([this, choice, xmltv, ifNoneMatch, gzip, deliver](bool available) {
        if (!available) {
            deliver(ArchiveHandlers::unavailable());
            return;
        }
        const GuideCache::Answer made = xmltv ? m_guide.xmltv(choice) : m_guide.document(choice);
        Answer answer;
        answer.contentType = xmltv ? QByteArrayLiteral("application/xml; charset=utf-8")
                                   : QByteArrayLiteral("application/octet-stream");
        answer.etag = made.entityTag;
        // Clients keep the guide and ask whether it changed.
        answer.cacheControl = QByteArrayLiteral("no-cache");
        answer.variesByEncoding = true;
        // The tag names the content and not its packing, so one tag serves packed and unpacked
        // answers, and a match is answered before anything is unpacked.
        if (!ifNoneMatch.isEmpty() && GuideCache::matchesEntityTag(ifNoneMatch, made.entityTag)) {
            answer.status = Status::NotModified;
            deliver(answer);
            return;
        }
        if (gzip) {
            answer.body = made.gzip;
            answer.contentEncoding = QByteArrayLiteral("gzip");
        } else {
            answer.body = GuideCache::unpacked(made.gzip);
        }
        deliver(answer);
    });
}
