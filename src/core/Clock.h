// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

// The time as the program's rules see it. Rules that depend on the time take
// a Clock so that tests can set the hour.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // The same in UTC. The system's local time asks the time zone file
    // each time, which a server that reads the time for every request
    // should not pay for.
    virtual QDateTime utcNow() const { return QDateTime::currentDateTimeUtc(); }

    // Seconds since 1 January 1970 counted in local time, the measure stored
    // in config.ini.
    qint64 localSeconds() const
    {
        const QDateTime local = now();
        return local.toSecsSinceEpoch() + local.offsetFromUtc();
    }
};

class FixedClock : public Clock
{
public:
    explicit FixedClock(const QDateTime& time = {})
        : m_time(time)
    {
    }
    QDateTime now() const override { return m_time; }
    QDateTime utcNow() const override { return m_time.toUTC(); }
    void set(const QDateTime& time) { m_time = time; }
    void advanceSeconds(qint64 seconds) { m_time = m_time.addSecs(seconds); }

private:
    QDateTime m_time;
};
