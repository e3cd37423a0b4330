// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_script.h"

#include "sim/sim_device.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_zr560.h"

#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace hartsim {

namespace {

// The ZR560's status bits by name: command 48 byte and bit.
struct NamedBit {
    const char *name;
    int byte;
    int bit;
    const char *meaning;
};
constexpr NamedBit kNamedBits[] = {
    {"tank-full", 6, 0, "tank full"},
    {"tank-empty", 6, 1, "tank empty"},
    {"level-lost", 6, 2, "level lost"},
    {"first-start", 5, 0, "first start"},
    {"measure-delay", 4, 0, "measure error: delay out of limits"},
    {"reference-lost", 4, 1, "reference lost"},
    {"search-delay", 3, 0, "search pulse error: delay out of limits"},
    {"reference-not-found", 3, 1, "reference not found"},
    {"flange-not-found", 3, 2, "flange not found"},
    {"positive-voltage", 1, 0, "positive voltage error"},
    {"negative-voltage", 1, 1, "negative voltage error"},
    {"vco1-voltage", 1, 2, "VCO1 voltage error"},
    {"vco2-voltage", 1, 3, "VCO2 voltage error"},
    {"eeprom", 0, 0, "EEPROM error"},
    {"ram", 0, 1, "RAM error"},
    {"rom", 0, 2, "ROM error"},
    {"digitising", 0, 3, "digitising error"},
    {"gain", 0, 4, "gain error"},
    {"offset", 0, 5, "offset error"},
    {"customer0-checksum", 2, 0, "checksum error, customer bank 0"},
    {"factory0-checksum", 2, 1, "checksum error, factory bank 0"},
    {"customer1-checksum", 2, 2, "checksum error, customer bank 1"},
    {"factory1-checksum", 2, 3, "checksum error, factory bank 1"},
};

// Accepts exactly one argument, and only the lower-case words "on" or "off"; any other count or
// spelling fails with the same message. *on is written only on success.
bool parseOnOff(const QStringList &args, bool *on, QString *error)
{
    if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off"))) {
        *error = QStringLiteral("wants on or off");
        return false;
    }
    *on = args[0] == QLatin1String("on");
    return true;
}

// Reads decimal, or hex after a "0x"/"0X" prefix, and accepts only 0..max. A bare "0x" leaves an
// empty hex part, which does not convert and so fails. Example: "0x1F" with max 255 gives 31. *out
// is left untouched on failure.
bool parseNumber(const QString &text, int max, int *out)
{
    bool ok = false;
    const int v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    if (!ok || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

// Builds a read-modify-write action, so the other seven bits of the status byte keep their current
// value. Example: old 0x05 with bit 1 on gives 0x07; with bit 0 off it gives 0x04.
SimScriptAction bitAction(int byte, int bit, bool on)
{
    return [byte, bit, on](SimScriptTarget &t) {
        const uint8_t old = t.transmitter->StatusByte(byte);
        const uint8_t mask = uint8_t(1u << bit);
        t.transmitter->SetStatusByte(byte, on ? uint8_t(old | mask) : uint8_t(old & ~mask));
    };
}

// The order here is the help order: the named bits in table order, then bit, byte, level, target
// and status. Each parser only checks its arguments and captures the parsed values in the action;
// nothing touches a device until the action runs.
QList<SimScriptVerb> builtInVerbs()
{
    QList<SimScriptVerb> verbs;
    for (const NamedBit &b : kNamedBits) {
        verbs.append({QString::fromLatin1(b.name), QStringLiteral("on|off"),
                      QStringLiteral("%1 (command 48 byte %2 bit %3)").arg(QLatin1String(b.meaning)).arg(b.byte).arg(b.bit),
                      [byte = b.byte, bit = b.bit](const QStringList &args, SimScriptAction *action, QString *error) {
                          bool on = false;
                          if (!parseOnOff(args, &on, error))
                              return false;
                          *action = bitAction(byte, bit, on);
                          return true;
                      }});
    }
    verbs.append({QStringLiteral("bit"), QStringLiteral("BYTE.BIT on|off"),
                  QStringLiteral("any command 48 status bit (byte 0-24, bit 0-7)"),
                  [](const QStringList &args, SimScriptAction *action, QString *error) {
                      // args.value(0) yields an empty string when no argument is given, so pos
                      // then has one element and the size check below rejects it instead of
                      // indexing out of range.
                      const QStringList pos = args.value(0).split(QLatin1Char('.'));
                      int byte = 0, bit = 0;
                      if (args.size() != 2 || pos.size() != 2 || !parseNumber(pos[0], SimTransmitter::StatusByteCount - 1, &byte)
                          || !parseNumber(pos[1], 7, &bit)) {
                          *error = QStringLiteral("wants BYTE.BIT (0-24, 0-7) and on or off");
                          return false;
                      }
                      bool on = false;
                      // Only the second argument is passed on, so parseOnOff sees exactly one
                      // word.
                      if (!parseOnOff(args.mid(1), &on, error))
                          return false;
                      *action = bitAction(byte, bit, on);
                      return true;
                  }});
    verbs.append({QStringLiteral("byte"), QStringLiteral("BYTE VALUE"),
                  QStringLiteral("a whole command 48 status byte (0-24; value 0-255 or 0x hex)"),
                  [](const QStringList &args, SimScriptAction *action, QString *error) {
                      int byte = 0, value = 0;
                      if (args.size() != 2 || !parseNumber(args[0], SimTransmitter::StatusByteCount - 1, &byte)
                          || !parseNumber(args[1], 255, &value)) {
                          *error = QStringLiteral("wants a byte index 0-24 and a value 0-255");
                          return false;
                      }
                      *action = [byte, value](SimScriptTarget &t) { t.transmitter->SetStatusByte(byte, uint8_t(value)); };
                      return true;
                  }});
    verbs.append({QStringLiteral("level"), QStringLiteral("METRES|moving"),
                  QStringLiteral("holds the level still at METRES (0-100), or lets it move again"),
                  [](const QStringList &args, SimScriptAction *action, QString *error) {
                      if (args.size() == 1 && args[0] == QLatin1String("moving")) {
                          *action = [](SimScriptTarget &t) { t.transmitter->ReleaseLevel(); };
                          return true;
                      }
                      bool ok = false;
                      // More than one argument leaves ok false, so it falls into the error below.
                      const double m = args.size() == 1 ? args[0].toDouble(&ok) : 0.0;
                      // The negated range test also rejects NaN, which fails both comparisons.
                      if (!ok || !(m >= 0.0 && m <= 100.0)) {
                          *error = QStringLiteral("wants metres from 0 to 100, or moving");
                          return false;
                      }
                      *action = [m](SimScriptTarget &t) { t.transmitter->HoldLevel(m); };
                      return true;
                  }});
    verbs.append({QStringLiteral("target"), QStringLiteral("MM|off"),
                  QStringLiteral("a ZR560's calibration target placed MM (0-100000) from the flange, or taken away"),
                  [](const QStringList &args, SimScriptAction *action, QString *error) {
                      // Stays at -1.0 when "off" is given, and that value is what the action hands
                      // to SetTarget.
                      double mm = -1.0;
                      if (!(args.size() == 1 && args[0] == QLatin1String("off"))) {
                          bool ok = false;
                          mm = args.size() == 1 ? args[0].toDouble(&ok) : 0.0;
                          if (!ok || !(mm >= 0.0 && mm <= 100000.0)) {
                              *error = QStringLiteral("wants millimetres from 0 to 100000, or off");
                              return false;
                          }
                      }
                      *action = [mm](SimScriptTarget &t) {
                          // A resolver may return a transmitter without a device; the step then
                          // does nothing.
                          if (!t.device)
                              return;
                          // Does nothing on a device for which SimZr560::Of returns null, so the
                          // verb is harmless on other device kinds.
                          if (const std::shared_ptr<SimZr560> zr = SimZr560::Of(*t.device))
                              zr->SetTarget(mm);
                      };
                      return true;
                  }});
    verbs.append({QStringLiteral("status"), QStringLiteral("VALUE"),
                  QStringLiteral("extra field device status bits sent with every answer (0-255)"),
                  [](const QStringList &args, SimScriptAction *action, QString *error) {
                      int value = 0;
                      if (args.size() != 1 || !parseNumber(args[0], 255, &value)) {
                          *error = QStringLiteral("wants a value 0-255");
                          return false;
                      }
                      *action = [value](SimScriptTarget &t) { t.transmitter->SetExtraFieldDeviceStatus(uint8_t(value)); };
                      return true;
                  }});
    return verbs;
}

QList<SimScriptVerb> &verbTable()
{
    // Built on the first call only, so verbs added with AddSimScriptVerb before parsing are seen
    // by ParseSimScript and SimScriptHelp.
    static QList<SimScriptVerb> verbs = builtInVerbs();
    return verbs;
}

// "500ms", "10s", "2m", "1h"; a plain number is seconds. At most a week.
bool parseTime(const QString &text, qint64 *ms)
{
    // Up to nine digits and an optional lower-case unit; no sign, no fraction, and no space
    // between number and unit. Upper-case units fail to match.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,9})(ms|s|m|h)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    const qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2);
    // No unit means seconds. Example: "2m" gives 2 × 60000 = 120000 ms and "500ms" gives 500. Nine
    // digits times 3600000 still fits in qint64.
    const qint64 factor = unit == QLatin1String("ms") ? 1 : unit == QLatin1String("m") ? 60000
                          : unit == QLatin1String("h")  ? 3600000
                                                        : 1000;
    *ms = n * factor;
    // *ms is written even when the result is rejected. A week is 604800000 ms, so "168h" passes
    // and "169h" fails.
    return *ms <= qint64(7) * 24 * 3600 * 1000;
}

} // namespace

const QList<SimScriptVerb> &SimScriptVerbs() { return verbTable(); }

void AddSimScriptVerb(const SimScriptVerb &verb)
{
    QList<SimScriptVerb> &verbs = verbTable();
    // Replacing in place keeps the verb's position in the help order; only a new name goes to the
    // end.
    for (SimScriptVerb &v : verbs)
        if (v.name == verb.name) {
            v = verb;
            return;
        }
    verbs.append(verb);
}

bool ParseSimScript(const QString &text, QList<SimScriptStep> *steps, QString *error)
{
    static const QRegularExpression separators(QStringLiteral("[;\\n]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    steps->clear();
    // Both ";" and new lines end a step, so empty pieces from ";;" or trailing separators are
    // skipped below.
    const QStringList parts = text.split(separators);
    int number = 0;
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        // Step numbers in error messages count only non-empty steps, in the order written, not the
        // sorted order.
        ++number;
        auto fail = [&](const QString &why) {
            *error = QStringLiteral("--script step %1 \"%2\": %3").arg(number).arg(part, why);
            // On any failure the output list is emptied, so a caller never sees a partly parsed
            // script.
            steps->clear();
            return false;
        };
        // The part is trimmed and non-empty, so the split yields at least one word and the first
        // takeFirst is safe.
        QStringList words = part.split(blanks);
        SimScriptStep step;
        step.text = part;
        if (!parseTime(words.takeFirst(), &step.atMs))
            return fail(QStringLiteral("begins with a time such as 500ms, 10s, 2m or 1h (at most a week)"));
        if (!words.isEmpty() && words.first().startsWith(QLatin1Char('@'))) {
            // The address has to follow the time directly; an "@" word placed after the verb
            // reaches the verb's parser as an argument instead.
            if (!parseNumber(words.takeFirst().mid(1), 63, &step.address))
                return fail(QStringLiteral("@ wants a polling address 0-63"));
        }
        if (words.isEmpty())
            return fail(QStringLiteral("names no verb"));
        const QString name = words.takeFirst();
        const QList<SimScriptVerb> &verbs = SimScriptVerbs();
        const auto verb = std::find_if(verbs.begin(), verbs.end(), [&](const SimScriptVerb &v) { return v.name == name; });
        if (verb == verbs.end())
            return fail(QStringLiteral("unknown verb \"%1\" (see --help)").arg(name));
        QString why;
        if (!verb->parse(words, &step.apply, &why))
            return fail(QStringLiteral("%1 %2").arg(name, why));
        steps->append(step);
    }
    if (steps->isEmpty()) {
        *error = QStringLiteral("--script holds no step");
        return false;
    }
    // The sort is stable, so steps at the same time run in written order. Example: "20s a; 10s b;
    // 10s c" runs b, c, then a. RunUntil relies on this order.
    std::stable_sort(steps->begin(), steps->end(),
                     [](const SimScriptStep &a, const SimScriptStep &b) { return a.atMs < b.atMs; });
    return true;
}

QString SimScriptHelp()
{
    QString help = QStringLiteral(
        "Scripts (--script): steps \"TIME [@ADDRESS] VERB ARGS\" separated by \";\", TIME from the start (500ms, 10s, "
        "2m, 1h), ADDRESS the device's polling address (default the first device). Verbs:\n");
    for (const SimScriptVerb &v : SimScriptVerbs())
        help += QStringLiteral("  %1 %2: %3\n").arg(v.name, v.arguments, v.help);
    return help;
}

SimScriptRunner::SimScriptRunner(QList<SimScriptStep> steps, Resolver resolve, QObject *parent)
    : QObject(parent), m_steps(std::move(steps)), m_resolve(std::move(resolve))
{
}

void SimScriptRunner::Start()
{
    for (const SimScriptStep &s : m_steps) {
        const qint64 at = s.atMs;
        // One timer per step, even for steps with equal times; the later timer finds nothing left
        // due. With this as the context object, timers are dropped if the runner is destroyed
        // first. Calling Start twice arms a second set that finds the steps already consumed.
        QTimer::singleShot(std::chrono::milliseconds(at), this, [this, at] { RunUntil(at); });
    }
}

void SimScriptRunner::RunUntil(qint64 ms)
{
    // m_next only moves forward, so each step runs at most once. The loop stops at the first step
    // not yet due, which depends on the sorted order.
    while (m_next < m_steps.size() && m_steps.at(m_next).atMs <= ms) {
        // The step is consumed before it is applied, so a step whose address resolves to nothing
        // is reported and then dropped, not retried.
        SimScriptStep &step = m_steps[m_next++];
        SimScriptTarget target = m_resolve(step.address);
        // Only the transmitter decides whether the step runs. Actions may still find device null,
        // which the target verb checks.
        const bool applied = target.transmitter != nullptr;
        if (applied)
            step.apply(target);
        if (OnStep)
            OnStep(step, applied);
    }
}

} // namespace hartsim
