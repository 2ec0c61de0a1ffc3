// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveAnswer.h"

#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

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
};
