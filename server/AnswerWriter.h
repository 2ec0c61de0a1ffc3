// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveAnswer.h"

#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

#include <functional>
#include <memory>

// Writes answers onto the HTTP layer's connections, apart from what the
// answers say. Qt 6.5 hands a request's answer channel to the server
// instead of the connection, and Qt 6.8 changed the type of its header
// list: the three ways of writing an answer live here and nowhere else.
class AnswerWriter
{
public:
    // Where one answer goes.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    using Recipient = std::shared_ptr<QHttpServerResponder>;
#else
    using Recipient = QPointer<QTcpSocket>;
#endif

    // Writes the answer, or a 404 when its file cannot be opened; nothing
    // when the client went away meanwhile. Returns the bytes of the body.
    static qint64 send(const Recipient& recipient, const ArchiveAnswer& answer);

    // The place of one request's answer, taken when the request arrives:
    // answers may be ready in another order than their requests came (a
    // vote waits for the database, a list does not), but a connection gets
    // them in the order of its requests. Call the result once.
    using Slot = std::function<void(const ArchiveAnswer& answer)>;
    static Slot reserve(const Recipient& recipient);
};
