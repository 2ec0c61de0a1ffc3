// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveDatabase.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <array>

// What a server process tells its operators in the Prometheus text format
// (GET /metrics): requests by endpoint and status with their latencies,
// votes, flags and judgements counted and refused, database errors, list
// builds. Only the serving thread records.
class ServerMetrics
{
public:
    // endpoint: a text that lives as long as the program (a route's name).
    void request(const char* endpoint, int status, double seconds);
    void counted(ArchiveDatabase::CountKind kind, ArchiveDatabase::Outcome outcome);
    void databaseError() { ++m_databaseErrors; }
    void listBuilt(double seconds);

    struct Gauges
    {
        bool ready = false;
        bool databaseUp = false;
        int connections = 0;
        int databaseWorkWaiting = 0;
        qint64 listChannels = 0;
        double uptimeSeconds = 0;
    };
    QByteArray text(const Gauges& gauges) const;

private:
    // Upper bounds of the latency buckets, in seconds: from a list served
    // from memory to a vote that waited for a slow database.
    static constexpr std::array<double, 12> Buckets { 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
        0.25, 0.5, 1, 2.5 };

    struct Latency
    {
        std::array<qint64, Buckets.size()> buckets {};
        qint64 count = 0;
        double sum = 0;
    };

    // Found by the endpoint's address, so that recording takes no copy.
    QHash<const char*, QHash<int, qint64>> m_requests;
    QHash<const char*, Latency> m_latencies;
    static constexpr int CountKinds = 3;
    static constexpr int Outcomes = 4;
    std::array<std::array<qint64, Outcomes>, CountKinds> m_counted {};
    qint64 m_databaseErrors = 0;
    qint64 m_listBuilds = 0;
    double m_listBuildSeconds = 0;
};
