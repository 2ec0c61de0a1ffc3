// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerMetrics.h"

#include <algorithm>

namespace {
// Keeps running totals in memory and writes them out as one Prometheus page. request(), counted()
// and listBuilt() only add to the totals, and text() reads them without changing or resetting
// anything, so counters grow for as long as the object lives. What describes the present moment,
// such as open connections, is not stored here: the caller passes it to text() as Gauges. There is
// no lock, so recording and text() must not run at the same time.
const QByteArray Prefix = QByteArrayLiteral("telvoran_archive_");

// Goes out once per metric, ahead of its samples, as the text format wants it. The name is given
// without the prefix.
void header(QByteArray* out, const char* name, const char* type, const char* help)
{
    *out += "# HELP " + Prefix + name + ' ' + help + "\n# TYPE " + Prefix + name + ' ' + type + '\n';
}

QByteArray number(double value)
{
    // Ten significant digits keep the bucket bounds as they are written in the source: 0.0005
    // stays 0.0005 and 2.5 stays 2.5.
    return QByteArray::number(value, 'g', 10);
}

}

void ServerMetrics::request(const char* endpoint, int status, double seconds)
{
    // Both tables get their entry for the endpoint here, on its first request. text() relies on
    // that when it takes the endpoints from one table and looks them up in the other.
    ++m_requests[endpoint][status];
    Latency& latency = m_latencies[endpoint];
    for (size_t i = 0; i < Buckets.size(); ++i) {
        // Buckets are cumulative, so a request counts in each one whose bound it does not exceed.
        // One of 0.003 s raises the nine from 0.005 to 2.5; one of 5 s raises none and shows only
        // in the count.
        if (seconds <= Buckets[i])
            ++latency.buckets[i];
    }
    ++latency.count;
    latency.sum += seconds;
}

void ServerMetrics::counted(ArchiveDatabase::CountKind kind, ArchiveDatabase::Outcome outcome)
{
    // The enum values serve as indexes, so a new kind or outcome needs a larger CountKinds or
    // Outcomes and a word in text() at the same position.
    ++m_counted[size_t(kind)][size_t(outcome)];
}

void ServerMetrics::listBuilt(double seconds)
{
    ++m_listBuilds;
    m_listBuildSeconds += seconds;
}

QByteArray ServerMetrics::text(const Gauges& gauges) const
{
    QByteArray out;
    header(&out, "requests_total", "counter", "Requests answered, by endpoint and status.");
    QList<const char*> endpoints = m_latencies.keys();
    // Sorted by text, since the keys are pointers and a hash has no fixed order; the page keeps
    // its order from one call to the next.
    std::sort(
        endpoints.begin(), endpoints.end(), [](const char* a, const char* b) { return qstrcmp(a, b) < 0; });
    for (const char* endpoint : std::as_const(endpoints)) {
        const QHash<int, qint64>& statuses = m_requests[endpoint];
        QList<int> codes = statuses.keys();
        std::sort(codes.begin(), codes.end());
        for (int code : std::as_const(codes)) {
            // The endpoint goes into the label unescaped, so its name must hold no quote,
            // backslash or line end.
            out += Prefix + "requests_total{endpoint=\"" + endpoint + "\",status=\""
                + QByteArray::number(code) + "\"} " + QByteArray::number(statuses.value(code)) + '\n';
        }
    }
    header(&out, "request_duration_seconds", "histogram",
        "Time from a request's arrival to its answer, by endpoint.");
    for (const char* endpoint : std::as_const(endpoints)) {
        const Latency& latency = m_latencies[endpoint];
        const QByteArray labels = "endpoint=\"" + QByteArray(endpoint) + '"';
        for (size_t i = 0; i < Buckets.size(); ++i) {
            out += Prefix + "request_duration_seconds_bucket{" + labels + ",le=\"" + number(Buckets[i])
                + "\"} " + QByteArray::number(latency.buckets[i]) + '\n';
        }
        // The +Inf bucket holds all requests, so it must equal the count below.
        out += Prefix + "request_duration_seconds_bucket{" + labels + ",le=\"+Inf\"} "
            + QByteArray::number(latency.count) + '\n';
        out += Prefix + "request_duration_seconds_sum{" + labels + "} " + number(latency.sum) + '\n';
        out += Prefix + "request_duration_seconds_count{" + labels + "} " + QByteArray::number(latency.count)
            + '\n';
    }
    header(&out, "counts_total", "counter",
        "Votes, flags and judgements by what became of them: counted, repeated (the address already did "
        "so today), unknown (no such channel or correction), failed (the database did not take it).");
    // In the order of ArchiveDatabase::CountKind, whose value is the index.
    static const char* const kinds[CountKinds] = { "vote", "flag", "judgement" };
    // In the order of ArchiveDatabase::Outcome.
    static const char* const outcomes[Outcomes] = { "counted", "repeated", "unknown", "failed" };
    for (int kind = 0; kind < CountKinds; ++kind) {
        for (int outcome = 0; outcome < Outcomes; ++outcome) {
            // Pairs that never occurred are written as 0, so all of these series exist from the
            // first page on.
            out += Prefix + "counts_total{kind=\"" + kinds[kind] + "\",outcome=\"" + outcomes[outcome]
                + "\"} " + QByteArray::number(m_counted[size_t(kind)][size_t(outcome)]) + '\n';
        }
    }
    header(&out, "database_errors_total", "counter",
        "Pieces of database work that failed or got no answer in time.");
    out += Prefix + "database_errors_total " + QByteArray::number(m_databaseErrors) + '\n';
    header(&out, "list_builds_total", "counter", "Times the lists were built from the database.");
    out += Prefix + "list_builds_total " + QByteArray::number(m_listBuilds) + '\n';
    header(&out, "list_build_seconds_total", "counter",
        "Time spent building the lists, off the serving thread.");
    out += Prefix + "list_build_seconds_total " + number(m_listBuildSeconds) + '\n';
    header(&out, "list_channels", "gauge", "Channels in the list served now.");
    out += Prefix + "list_channels " + QByteArray::number(gauges.listChannels) + '\n';
    header(&out, "ready", "gauge", "1 when the process has its lists and the database answers.");
    out += Prefix + "ready " + QByteArray::number(gauges.ready ? 1 : 0) + '\n';
    header(&out, "database_up", "gauge", "1 when the last piece of database work succeeded.");
    out += Prefix + "database_up " + QByteArray::number(gauges.databaseUp ? 1 : 0) + '\n';
    header(&out, "database_work_waiting", "gauge", "Pieces of database work handed over and not done.");
    out += Prefix + "database_work_waiting " + QByteArray::number(gauges.databaseWorkWaiting) + '\n';
    header(&out, "connections", "gauge", "Open client connections.");
    out += Prefix + "connections " + QByteArray::number(gauges.connections) + '\n';
    header(&out, "uptime_seconds", "gauge", "Seconds since the process started serving.");
    out += Prefix + "uptime_seconds " + number(gauges.uptimeSeconds) + '\n';
    return out;
}
