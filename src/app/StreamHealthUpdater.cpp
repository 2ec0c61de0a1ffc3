// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamHealthUpdater.h"

#include "AppCore.h"
#include "archiveclient/ArchiveRequests.h"
#include "archiveclient/HttpTransport.h"

StreamHealthUpdater::StreamHealthUpdater(AppCore& core, HttpTransport& transport, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_transport(transport)
{
    m_core.channelList().setHealth(&m_health);
}

StreamHealthUpdater::~StreamHealthUpdater()
{
    m_core.channelList().setHealth(nullptr);
}

void StreamHealthUpdater::load()
{
    m_health.readFile(m_core.dataFile(FileName));
    m_core.channelList().healthChanged();
}

void StreamHealthUpdater::refresh(std::function<void(bool changed)> done)
{
    m_transport.httpGetText(ArchiveRequests::healthUrl(m_core.addresses().archiveHost()), this,
        [this, done = std::move(done)](const QByteArray& answer) {
            // An archive that cannot be reached answers nothing; an archive
            // without reports answers nothing too, but with success. Both
            // leave the last health standing: nothing tells them apart here.
            const bool changed = !answer.isEmpty() && m_health.read(answer);
            if (changed) {
                m_health.writeFile(m_core.dataFile(FileName));
                m_core.channelList().healthChanged();
            }
            if (done)
                done(changed);
        });
}
