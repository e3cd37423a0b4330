// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_fault.h"

#include <QRegularExpression>

namespace hartsim {

namespace {

// Parses a fault written as KIND[:ARG[:ARG2]][,COUNT][+AFTER] into a SimFault and supplies the
// matching help text. ParseFault trims and lowercases the text and splits it with one regular
// expression. It then looks the kind name up in a table that gives each name its kind, how many
// arguments it may and must take, and the values used when they are left out. Two names can share
// a kind: busy is ResponseCode with a fixed value of 32 and no argument, while rc needs its code.
// Range checks run only after the defaults are filled in, so a default is checked like a written
// value.
struct KindName {
    const char *name;
    SimFaultKind kind;
    int args;      // arguments it takes (at most)
    int required;  // arguments it needs
    int defaultValue;
    int defaultValue2;
};

const KindName kinds[] = {
    {"silent", SimFaultKind::Silent, 0, 0, 0, 0},
    {"late", SimFaultKind::Late, 1, 1, 0, 0},
    {"pieces", SimFaultKind::Pieces, 2, 0, 3, 30},
    {"badcrc", SimFaultKind::BadChecksum, 0, 0, 0, 0},
    {"length", SimFaultKind::WrongLength, 0, 0, 0, 0},
    {"address", SimFaultKind::WrongAddress, 0, 0, 0, 0},
    {"command", SimFaultKind::WrongCommand, 0, 0, 0, 0},
    {"busy", SimFaultKind::ResponseCode, 0, 0, 32, 0},
    {"rc", SimFaultKind::ResponseCode, 1, 1, 0, 0},
    {"garbage", SimFaultKind::Garbage, 1, 0, 4, 0},
    {"hangup", SimFaultKind::HangUp, 0, 0, 0, 0},
    {"gwerror", SimFaultKind::GatewayError, 1, 0, 2, 0},
    {"gwnak", SimFaultKind::GatewayNak, 1, 0, 0, 0},
};

} // namespace

bool ParseFault(const QString &text, SimFault *fault, QString *error)
{
    // Groups 2 and 3 are the arguments, group 4 the count after a comma and group 5 the after
    // value after a plus; only digits are accepted, so no number can be negative. Example:
    // "pieces:4:30,2+1" gives pieces, 4, 30, count 2, after 1.
    static const QRegularExpression re(
        QStringLiteral("^([a-z]+)(?::(\\d+))?(?::(\\d+))?(?:,(\\d+))?(?:\\+(\\d+))?$"));
    const auto m = re.match(text.trimmed().toLower());
    if (!m.hasMatch()) {
        *error = QStringLiteral("bad fault \"%1\" (KIND[:ARG[:ARG2]][,COUNT][+AFTER])").arg(text);
        return false;
    }
    const QString name = m.captured(1);
    for (const KindName &k : kinds) {
        if (name != QLatin1String(k.name))
            continue;
        // Only the colon arguments are checked against the table; the count and after parts are
        // open to every kind. "late" with no argument gives 0 given against 1 required and is
        // refused.
        const int given = (m.hasCaptured(2) ? 1 : 0) + (m.hasCaptured(3) ? 1 : 0);
        if (given > k.args || given < k.required) {
            *error = QStringLiteral("fault \"%1\" takes %2 argument(s)").arg(name).arg(k.args);
            return false;
        }
        SimFault f;
        f.kind = k.kind;
        bool ok = true;
        // A missing argument takes the table's default, so "pieces" alone becomes 3 pieces 30 ms
        // apart and "gwerror" alone gets code 2.
        f.value = m.hasCaptured(2) ? m.captured(2).toInt(&ok) : k.defaultValue;
        f.value2 = m.hasCaptured(3) ? m.captured(3).toInt(&ok) : k.defaultValue2;
        f.count = m.hasCaptured(4) ? m.captured(4).toInt(&ok) : 1;
        f.after = m.hasCaptured(5) ? m.captured(5).toInt(&ok) : 0;
        // Value and value2 are capped at 600000 for every kind; response codes, pieces and gateway
        // values must also fit in a byte, and response codes, pieces and garbage have lower bounds
        // too.
        if (!ok || f.count < 1 || f.value < 0 || f.value > 600000 || f.value2 > 600000
            || (f.kind == SimFaultKind::ResponseCode && (f.value < 1 || f.value > 255))
            || (f.kind == SimFaultKind::Pieces && (f.value < 2 || f.value > 255))
            || (f.kind == SimFaultKind::Garbage && (f.value < 1 || f.value > 200))
            || ((f.kind == SimFaultKind::GatewayError || f.kind == SimFaultKind::GatewayNak) && f.value > 255)) {
            *error = QStringLiteral("fault \"%1\": value out of range").arg(text);
            return false;
        }
        *fault = f;
        return true;
    }
    *error = QStringLiteral("unknown fault \"%1\"").arg(name);
    return false;
}

QString FaultHelp()
{
    return QStringLiteral(
        "Faults (--fault KIND[:ARG[:ARG2]][,COUNT][+AFTER], repeatable):\n"
        "  silent           no answer\n"
        "  late:MS          answer MS milliseconds after the request (the loop is busy meanwhile)\n"
        "  pieces[:N[:MS]]  answer in N pieces (default 3), MS ms apart (default 30)\n"
        "  badcrc           wrong check byte\n"
        "  length           byte count one more than sent\n"
        "  address          answer from another address\n"
        "  command          answer with another command number\n"
        "  busy             response code 32 (device busy): the command is not carried out\n"
        "  rc:CODE          response code CODE: an error is answered without carrying the command\n"
        "                   out, a warning (8, 14, 24-27, 30, 31, 96-111) after carrying it out\n"
        "  garbage[:N]      N bytes of noise before the preambles (default 4)\n"
        "  hangup           hang up the line instead of answering\n"
        "  gwerror[:CODE]   with --hart-ip: the gateway answers with an error message, CODE in its\n"
        "                   body (default 2, service unavailable; 1 primary session unavailable);\n"
        "                   on a loop it is a silence\n"
        "  gwnak[:STATUS]   with --hart-ip: the gateway answers with a NAK, STATUS in its header\n"
        "                   (default 0); on a loop it is a silence\n"
        "  COUNT: the next COUNT requests to a hosted device (default 1); AFTER: let AFTER such requests pass first\n");
}

} // namespace hartsim
