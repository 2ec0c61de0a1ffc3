// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Percent-encodes one value for a query string or a form body: ASCII letters
// and digits stay, a space becomes "%20", every other byte "%" and two
// upper-case hex digits. The unreserved marks "-", ".", "_" and "~" are
// encoded too, and "+" never stands for a space.
QByteArray urlEncode(QByteArrayView text);

// A channel or correction id for a query or a body. Ids are numbers on the
// server, and a number ("57", "-1") goes in unchanged; anything else that
// a channel file or a server answer put in the id field is encoded, so that
// it stays one value and cannot add fields of its own.
QByteArray encodeId(QByteArrayView id);

// "key=value" for a query or a form body; the value must be encoded already.
QByteArray formField(const char* key, QByteArrayView encodedValue);
