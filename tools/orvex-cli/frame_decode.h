// SPDX-License-Identifier: GPL-3.0-or-later
// One HART frame shown the way the decode verb shows it; shared by every verb that
// prints frames.
#pragma once

#include "cli.h"

#include <QByteArray>
#include <QJsonObject>

namespace cli {

// Decodes bytes (preambles optional) with the device object's analysis. In text mode
// the fields are printed to ctx.out; json always receives the fields. A frame that
// cannot be laid out gives false and *error telling why; nothing is printed then, so the
// calling verb says it in its own name.
bool decodeFrame(CliContext &ctx, const QByteArray &bytes, QJsonObject &json, QString *error);

} // namespace cli
