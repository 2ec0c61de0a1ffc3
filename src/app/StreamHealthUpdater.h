// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/StreamHealthList.h"

#include <QObject>

#include <functional>

class AppCore;
class HttpTransport;

// Keeps what the channel archive knows about how each stream plays: read
// from the program's file at start, asked of the archive at start and with
// every channel list, and handed to the channel list, whose Health column
// and filter show it.
class StreamHealthUpdater : public QObject
{
    Q_OBJECT

public:
    static constexpr char FileName[] = "health.dat";

    StreamHealthUpdater(AppCore& core, HttpTransport& transport, QObject* parent = nullptr);
    ~StreamHealthUpdater() override;

    const StreamHealthList& health() const { return m_health; }

    // The health the last run kept.
    void load();
    // Asks the archive. An answer replaces what was known and is written to
    // the file; without one everything stays as it was. `done` gets whether
    // the health changed.
    void refresh(std::function<void(bool changed)> done = {});

private:
    AppCore& m_core;
    HttpTransport& m_transport;
    StreamHealthList m_health;
};
