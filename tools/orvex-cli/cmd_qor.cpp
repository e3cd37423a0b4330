// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli qor: the maker's transmitters other than the ZR560 through their device object
// (THART_QorGeneric) in their own slot: parameters P00 to P99 by number, and the remote
// programming session with its password, read from standard input so that it stays out of
// the process list and the shell history.
#include "cli.h"
#include "cli_options.h"
#include "cli_session.h"

#include "devices/hart_qor_generic.h"
#include "devices/qor_generic_slot.h"
#include "network/hart_network.h"
#include "tables/vmt_holder.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

using namespace orvex;

namespace {

// Runs the qor verb for the maker's transmitters other than the ZR560. runQor removes --json,
// takes the group and subcommand words and the session options, and then calls one handler. Each
// handler checks its arguments, and any password from standard input, before QorSession opens the
// port, so a usage error never reaches the device. QorSession puts a TDev_HartQorGeneric slot into
// a DeviceSession, checks that the identified device is that slot's object, and runs the batches
// the handler prepared on it. The results are read back from the same object, and writes are
// confirmed by comparing them with what was requested.
int runQor(cli::CliContext &ctx);

const cli::CliVerb verb{
    "qor", "the maker's other transmitters: parameters and remote session",
    "orvex-cli qor params read --port PATH [--address N | --long-address HEX] [--params LIST] [--json]\n"
    "  or:  orvex-cli qor params write P=VALUE ... --port PATH [--address N | --long-address HEX] [--password-stdin] [--json]\n"
    "  or:  orvex-cli qor remote enter|exit --port PATH [--address N | --long-address HEX] [--json]\n"
    "  or:  orvex-cli qor vmt read|write [L:V ...] --port PATH [--address N | --long-address HEX] [--password-stdin] [--json]\n"
    "  For the maker's transmitters other than the ZR560 (manufacturer 151).\n"
    "  params read: reads parameters P00 to P99 (or those of LIST: 5,7,10-12) one by one and\n"
    "  prints number, value and unit. params write: opens the remote session (with the\n"
    "  password from standard input when --password-stdin is given), writes the parameters\n"
    "  (P05=2.5, 7=10), closes the session and prints what the device answered; a value the\n"
    "  device did not take ends with exit 1. remote enter: opens the remote session with the\n"
    "  password read from standard input (one line, up to four digits; empty for none); remote\n"
    "  exit closes it. vmt read: the level-to-volume table (up to 32 pairs) inside the remote\n"
    "  session; vmt write: replaces the table with the pairs given (level:volume, at least\n"
    "  one), a shorter table closed with a pair of zeros, and reads it back.",
    runQor};

class QorSession {
public:
    // The slot is built on the session's network and handed over together with its Fits test;
    // m_dev is taken before the move, so the device object stays reachable while the session owns
    // the slot.
    explicit QorSession(const cli::SessionOptions &o) : m_s(std::make_unique<cli::DeviceSession>(o))
    {
        THARTNetwork &net = m_s->Network();
        auto slot = std::make_unique<TDev_HartQorGeneric>(&net, 0, net.MyID());
        m_dev = slot->QorDevice();
        m_s->PrepareSlot(std::move(slot), &TDev_HartQorGeneric::Fits);
    }
    cli::DeviceSession &S() { return *m_s; }
    THART_QorGeneric &Dev() { return *m_dev; }
    int Open(cli::CliContext &ctx)
    {
        if (const int code = cli::openAndIdentify(ctx, "qor", *m_s); code != cli::ExitOk)
            return code;
        // When the identified device is a different object from this slot's device, the device at
        // the address is not one this verb handles, and its ids are named in the error.
        if (&m_s->Device() != m_dev) {
            const TDevice id = m_s->Device().GetDeviceIDData();
            return cli::failVerb(ctx, "qor", cli::ExitDeviceError,
                                 QStringLiteral("the device at %1 is not one of the maker's other "
                                                "transmitters (manufacturer %2, device type %3)")
                                     .arg(m_s->Where())
                                     .arg(id.DevFactID)
                                     .arg(id.DevTypeID));
        }
        return cli::ExitOk;
    }
    int Run(cli::CliContext &ctx, TSystemStatus status)
    {
        // Runs the batch the handler prepared on the device; status is passed on to the session
        // with it.
        const cli::SessionResult r = m_s->RunBatch(status);
        if (r == cli::SessionResult::Ok)
            return cli::ExitOk;
        return cli::failVerb(ctx, "qor", cli::DeviceSession::ExitCodeOf(r), m_s->Message());
    }

private:
    std::unique_ptr<cli::DeviceSession> m_s;
    THART_QorGeneric *m_dev = nullptr;
};

// "5,7,10-12" to the checked parameters; false for anything else.
bool parseList(const QString &text, QList<int> &numbers)
{
    // "5,7,10-12" gives 5, 7, 10, 11 and 12; overlaps are kept once, so "3-5,4" gives 3, 4, 5.
    // "5-3", "1-2-3" and any number above 99 make the whole list false.
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        int a = 0, b = 0;
        if (ends.size() > 2 || !cli::toInt(ends.first().trimmed(), 0, 99, &a))
            return false;
        b = a;
        if (ends.size() == 2 && (!cli::toInt(ends.last().trimmed(), 0, 99, &b) || b < a))
            return false;
        for (int n = a; n <= b; ++n)
            if (!numbers.contains(n))
                numbers << n;
    }
    return !numbers.isEmpty();
}

// One line of standard input: up to four decimal digits (empty: 0). False otherwise.
bool readPassword(uint16_t &password)
{
    std::string line;
    // Exactly one line is read; when input has ended, the line stays empty and counts as no
    // password (0).
    std::getline(std::cin, line);
    const QString text = QString::fromStdString(line).trimmed();
    int v = 0;
    if (text.isEmpty()) {
        password = 0;
        return true;
    }
    // The length of the trimmed text is checked as well as its value, so "00123" is refused even
    // though 123 fits.
    if (text.size() > 4 || !cli::toInt(text, 0, 9999, &v))
        return false;
    password = uint16_t(v);
    return true;
}

void printParams(cli::CliContext &ctx, const THART_QorGeneric &dev, const QList<int> &numbers)
{
    QJsonArray list;
    for (int n : numbers) {
        const THART_QorGenericParamItem p = dev.GetParam(n);
        list.append(QJsonObject{{QStringLiteral("number"), n},
                                {QStringLiteral("value"), double(p.Value)},
                                {QStringLiteral("unit"), p.Dim},
                                {QStringLiteral("status"), p.Status}});
        if (!ctx.json)
            ctx.out << QStringLiteral("P%1  %2  %3\n").arg(n, 2, 10, QLatin1Char('0')).arg(cli::floatText(p.Value), p.Dim);
    }
    if (ctx.json)
        cli::printJson(ctx, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("parameters"), list}});
}

int paramsRead(cli::CliContext &ctx, QStringList args, const cli::SessionOptions &o)
{
    QString listText;
    bool given = false;
    // A false result is reported as a --params option without a list.
    if (!cli::takeOption(args, "--params", &listText, &given))
        return cli::usageError(ctx, verb, QStringLiteral("--params needs a list"));
    // Anything still left after the options is an unknown argument.
    if (!args.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("unknown argument \"%1\"").arg(args.first()));
    QList<int> numbers;
    if (given && !parseList(listText, numbers))
        return cli::usageError(ctx, verb, QStringLiteral("--params wants numbers 0 to 99 (5,7,10-12)"));
    if (!given)
        for (int n = 0; n < THART_QorGeneric::kParamCount; ++n)
            numbers << n;
    // Sorted, so the output is in ascending order whatever order the list had.
    std::sort(numbers.begin(), numbers.end());
    QorSession q(o);
    if (const int code = q.Open(ctx); code != cli::ExitOk)
        return code;
    // Clearing first leaves only the listed parameters marked, and the marks choose what the read
    // batch fetches.
    q.Dev().ClearParamTableChecked();
    for (int n : numbers)
        q.Dev().SetParamChecked(n, true);
    q.Dev().PrepareParamReadBatch();
    if (const int code = q.Run(ctx, sys_stat_GETParams); code != cli::ExitOk)
        return code;
    printParams(ctx, q.Dev(), numbers);
    return cli::ExitOk;
}

int paramsWrite(cli::CliContext &ctx, QStringList args, const cli::SessionOptions &o)
{
    // removeAll returns how many copies it removed, so the flag may be given more than once.
    const bool passwordStdin = args.removeAll(QStringLiteral("--password-stdin")) > 0;
    QList<std::pair<int, float>> values;
    for (const QString &a : args) {
        // "P05=2.5", "p5=2.5" and "5=2.5" all name P05; a missing "=" or a second one is refused.
        const QStringList kv = a.split(QLatin1Char('='));
        QString name = kv.first().trimmed();
        if (name.startsWith(QLatin1Char('P'), Qt::CaseInsensitive))
            name.remove(0, 1);
        int n = 0;
        float v = 0;
        if (kv.size() != 2 || !cli::toInt(name, 0, 99, &n) || !cli::parseFloat(kv.last(), &v))
            return cli::usageError(ctx, verb, QStringLiteral("\"%1\" is no P=VALUE (P00 to P99)").arg(a));
        values.append({n, v});
    }
    if (values.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("give the parameters to write (P05=2.5 ...)"));
    uint16_t password = 0;
    if (passwordStdin && !readPassword(password))
        return cli::usageError(ctx, verb, QStringLiteral("the password is up to four decimal digits"));
    QorSession q(o);
    if (const int code = q.Open(ctx); code != cli::ExitOk)
        return code;
    THART_QorGeneric &dev = q.Dev();
    // Without --password-stdin the password stays 0.
    dev.SetPassword(password);
    dev.ClearParamTableChecked();
    QList<int> numbers;
    for (const auto &[n, v] : values) {
        dev.SetParam(n, v);
        dev.SetParamChecked(n, true);
        numbers << n;
    }
    dev.PrepareParamWriteBatch();
    if (const int code = q.Run(ctx, sys_stat_SendParams); code != cli::ExitOk)
        return code;
    // Done only as the device answered: each answer echoes the value it took.
    for (const auto &[n, v] : values)
        if (dev.GetParam(n).Value != v)
            return cli::failVerb(ctx, "qor", cli::ExitDeviceError,
                                 QStringLiteral("P%1: the device took %2, not %3")
                                     .arg(n, 2, 10, QLatin1Char('0'))
                                     .arg(cli::floatText(dev.GetParam(n).Value), cli::floatText(v)));
    printParams(ctx, dev, numbers);
    return cli::ExitOk;
}

int remote(cli::CliContext &ctx, const QString &what, QStringList args, const cli::SessionOptions &o)
{
    if (!args.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("unknown argument \"%1\"").arg(args.first()));
    uint16_t password = 0;
    // Only enter reads a password; exit runs with password 0.
    const bool enter = what == QLatin1String("enter");
    if (enter && !readPassword(password))
        return cli::usageError(ctx, verb, QStringLiteral("the password is up to four decimal digits"));
    QorSession q(o);
    if (const int code = q.Open(ctx); code != cli::ExitOk)
        return code;
    THART_QorGeneric &dev = q.Dev();
    dev.SetPassword(password);
    dev.ClearBatchList();
    // The single batch item chooses EnterRemote or ExitRemote by the flag captured here, when the
    // batch runs.
    dev.AddBatchItem([&dev, enter] { return enter ? dev.EnterRemote() : dev.ExitRemote(); });
    if (const int code = q.Run(ctx, sys_stat_SendSettings); code != cli::ExitOk)
        return code;
    cli::Report rep;
    rep.add(QStringLiteral("remote_mode"), dev.DeviceIsRemoteMode());
    rep.add(QStringLiteral("locked"), dev.DeviceIsLocked());
    rep.add(QStringLiteral("manual_menu"), dev.DeviceIsManualMode());
    // After enter, the device's remote-mode flag decides the outcome; a set lock flag is reported
    // as a refused password, and the three flags go into the failure output.
    if (enter && !dev.DeviceIsRemoteMode())
        return cli::failVerb(ctx, "qor", cli::ExitDeviceError,
                             dev.DeviceIsLocked() ? QStringLiteral("the device refused the password")
                                                  : QStringLiteral("the device did not enter the remote mode"),
                             rep.toJson());
    return cli::printReport(ctx, rep, q.S());
}

void printTable(cli::CliContext &ctx, const TVMTHolder &t)
{
    QJsonArray list;
    for (int i = 0; i < t.TableSize(); ++i) {
        const TVMTItem *it = t.Items(i);
        list.append(QJsonObject{{QStringLiteral("item"), i + 1},
                                {QStringLiteral("input"), double(it->InputValue())},
                                {QStringLiteral("output"), double(it->OutputValue())}});
        // Items are numbered from 1 and zero-padded, so the first pair prints as 01.
        if (!ctx.json)
            ctx.out << QStringLiteral("%1  %2  %3\n")
                           .arg(i + 1, 2, 10, QLatin1Char('0'))
                           .arg(cli::floatText(it->InputValue()), cli::floatText(it->OutputValue()));
    }
    if (ctx.json)
        cli::printJson(ctx, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("table"), list}});
    else if (t.TableSize() == 0)
        ctx.out << "the table is empty\n";
}

int vmt(cli::CliContext &ctx, const QString &what, QStringList args, const cli::SessionOptions &o)
{
    const bool passwordStdin = args.removeAll(QStringLiteral("--password-stdin")) > 0;
    const bool write = what == QLatin1String("write");
    QList<std::pair<float, float>> pairs;
    for (const QString &a : args) {
        const QStringList lv = a.split(QLatin1Char(':'));
        float l = 0, v = 0;
        // With vmt read any extra word is refused; with write, each word must be two numbers
        // joined by one ':'.
        if (!write || lv.size() != 2 || !cli::parseFloat(lv.first(), &l) || !cli::parseFloat(lv.last(), &v))
            return cli::usageError(ctx, verb, QStringLiteral("unknown argument \"%1\"").arg(a));
        pairs.append({l, v});
    }
    // The upper bound is kVMTTableMaxSize, which the message gives as 32.
    if (write && (pairs.isEmpty() || pairs.size() > THART_QorGeneric::kVMTTableMaxSize))
        return cli::usageError(ctx, verb, QStringLiteral("vmt write wants 1 to 32 pairs LEVEL:VOLUME"));
    uint16_t password = 0;
    if (passwordStdin && !readPassword(password))
        return cli::usageError(ctx, verb, QStringLiteral("the password is up to four decimal digits"));
    QorSession q(o);
    if (const int code = q.Open(ctx); code != cli::ExitOk)
        return code;
    THART_QorGeneric &dev = q.Dev();
    dev.SetPassword(password);
    if (write) {
        TVMTHolder &t = dev.VMT_Table();
        // The whole table is replaced: emptied, then filled in the order the pairs were given.
        t.DelAllItems();
        for (const auto &[l, v] : pairs)
            t.AddNewItem(l, v);
        dev.PrepareVMTWriteBatch();
        if (const int code = q.Run(ctx, sys_stat_SendVMT); code != cli::ExitOk)
            return code;
    }
    // The table as the device holds it (after a write: what it took).
    dev.VMT_Table().DelAllItems();
    // The table was emptied just before, so only what the device sends back is compared and
    // printed.
    dev.PrepareVMTReadBatch();
    if (const int code = q.Run(ctx, sys_stat_GETVMT); code != cli::ExitOk)
        return code;
    const TVMTHolder &t = dev.VMT_Table();
    if (write) {
        // The size and every pair are compared with exact float equality and in order, so a device
        // that rounds a value or reorders pairs makes the write end with ExitDeviceError.
        bool same = t.TableSize() == int(pairs.size());
        for (int i = 0; same && i < t.TableSize(); ++i)
            same = t.Items(i)->InputValue() == pairs[i].first && t.Items(i)->OutputValue() == pairs[i].second;
        if (!same)
            return cli::failVerb(ctx, "qor", cli::ExitDeviceError,
                                 QStringLiteral("the device reads back a table of %1 pairs that differs from the one "
                                                "written")
                                     .arg(t.TableSize()));
    }
    printTable(ctx, t);
    return cli::ExitOk;
}

int runQor(cli::CliContext &ctx)
{
    QStringList args = ctx.args;
    // Removed here so that --json is not read as an argument below, wherever it stands.
    args.removeAll(QStringLiteral("--json"));
    if (args.size() < 2)
        return cli::usageError(ctx, verb, QStringLiteral("qor params read|write, qor remote enter|exit or qor vmt read|write"));
    // The first two words are always taken as group and subcommand, before any option.
    const QString group = args.takeFirst(), sub = args.takeFirst();
    cli::SessionOptions o;
    // The session options are removed from args, so each handler sees only its own arguments.
    if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
        return cli::usageError(ctx, verb, e);
    if (group == QLatin1String("params") && sub == QLatin1String("read"))
        return paramsRead(ctx, args, o);
    if (group == QLatin1String("params") && sub == QLatin1String("write"))
        return paramsWrite(ctx, args, o);
    if (group == QLatin1String("remote") && (sub == QLatin1String("enter") || sub == QLatin1String("exit")))
        return remote(ctx, sub, args, o);
    if (group == QLatin1String("vmt") && (sub == QLatin1String("read") || sub == QLatin1String("write")))
        return vmt(ctx, sub, args, o);
    return cli::usageError(ctx, verb, QStringLiteral("qor params read|write, qor remote enter|exit or qor vmt read|write"));
}

const cli::CliVerbRegistrar reg(verb);

} // namespace
