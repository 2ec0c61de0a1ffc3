// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationIcon.h"

// Registers the compiled-in icons first, since a linker can drop them from a static library, then
// gathers six PNG sizes.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

QIcon applicationIcon()
{
    initIconResources();
    QIcon icon;
    for (int size : { 16, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/icons/application/%1.png").arg(size), QSize(size, size));
    return icon;
}
