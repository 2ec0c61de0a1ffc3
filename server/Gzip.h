// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The gzip form of a body (RFC 1952), for clients that accept
// "Content-Encoding: gzip"; empty when compressing fails.
QByteArray gzipCompressed(QByteArrayView data);

// Whether an Accept-Encoding header value allows gzip.
bool acceptsGzip(QByteArrayView acceptEncoding);
