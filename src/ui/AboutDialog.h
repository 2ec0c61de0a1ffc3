// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WatchAndOpenCallbacks.h"
#include "ToolDialog.h"

class ServerAddresses;
class UiText;

// The product, its version, the copyright line and a request for donations.
class AboutDialog : public ToolDialog
{
    Q_OBJECT

public:
    AboutDialog(const UiText& texts, const ServerAddresses& addresses, QWidget* owner, UrlOpener openUrl);
};
