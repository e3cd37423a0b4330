// SPDX-License-Identifier: GPL-3.0-or-later
// hartsim: HART field devices on a pseudo-terminal, for training, for trying Orvex without a
// modem, and as the transport's test peer.
#include "sim/hartip_host.h"
#include "sim/pty_host.h"
#include "sim/sim_modem.h"
#include "sim/sim_bus.h"
#include "sim/sim_fault.h"
#include "sim/sim_gateway.h"
#include "sim/sim_options.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_qor_generic.h"
#include "sim/sim_zr560.h"
#include "sim_script.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

using namespace hartsim;

namespace {

// Read and write ends of the pipe that carries signals into the event loop; both stay -1 until
// pipe2 succeeds.
int signalPipe[2] = {-1, -1};

// The handler only writes one byte to the pipe, because write may be called from a signal handler;
// the result is ignored, and since the pipe is non-blocking a full pipe cannot stall the handler.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Local time of day with milliseconds, put in front of each trace line.
QString stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")); }

// Upper-case hex bytes separated by spaces, for example "0A FF" for the bytes 0x0A and 0xFF.
QString hex(const QByteArray &b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

// One trace line for a request: a long frame shows its address bytes in hex, a short frame its
// polling address; expanded commands and requests from the secondary master get a note.
QString describeRequest(const SimRequest &r)
{
    QString address;
    if (r.longFrame) {
        QByteArray a;
        for (uint8_t b : r.address)
            a.append(char(b));
        address = QStringLiteral("long %1").arg(hex(a));
    } else {
        address = QStringLiteral("short %1").arg(r.pollingAddress);
    }
    return QStringLiteral("%1 cmd %2%3 data [%4]%5")
        .arg(address)
        .arg(r.command)
        .arg(r.expanded ? QStringLiteral(" (through 31)") : QString())
        .arg(hex(r.data))
        .arg(r.primaryMaster ? QString() : QStringLiteral(" (secondary master)"));
}

// Ctrl+C and SIGTERM end the event loop through a pipe; false when that cannot be set up.
bool quitOnSignals(QCoreApplication &app, std::unique_ptr<QSocketNotifier> &notifier)
{
    // Non-blocking so the drain loop below stops once the pipe is empty; close-on-exec keeps the
    // pipe out of any child process.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // The notifier is handed out through the caller's pointer so that it lives on while the event
    // loop runs; the caller must keep it until exec returns.
    notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [&app] {
        char c;
        // Drains every byte, so several signals arriving together lead to a single quit and the
        // notifier does not fire again for them.
        while (::read(signalPipe[0], &c, 1) > 0) {
        }
        app.quit();
    });
    return true;
}

// [ADDR:]PORT of --hart-ip; the address defaults to this machine only.
bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    QString host = QStringLiteral("127.0.0.1");
    QString portText = text;
    // Splits at the last colon so IPv6 hosts with colons inside survive: "[::1]:5094" gives host
    // "::1" and port "5094".
    if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = text.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        portText = text.mid(colon + 1);
    }
    bool ok = false;
    const uint p = portText.toUInt(&ok);
    // Port 0 is accepted here; the help text has it take a free port, and the real one is read
    // back from the host later.
    if (!ok || p > 65535 || !address->setAddress(host))
        return false;
    *port = quint16(p);
    return true;
}

// Serves the loop over HART-IP until a signal ends it.
int serveHartIp(QCoreApplication &app, SimBus &bus, const QString &listen, bool udp, uint32_t inactivityMs,
                bool paced, bool trace, bool gateway, QTextStream &out, QTextStream &err)
{
    QHostAddress address;
    quint16 port = 0;
    if (!parseListenAddress(listen, &address, &port)) {
        err << "hartsim: --hart-ip wants [ADDR:]PORT, not \"" << listen << "\"\n";
        // Exit code 2 stands for bad command-line input, 3 for a setup step that failed.
        return 2;
    }
    HartIpHost host(bus);
    host.SetMaxInactivityMs(inactivityMs);
    host.SetPaced(paced);
    // The gateway device is built in every case but handed to the host only with --gateway; on the
    // stack it outlives app.exec below.
    SimGateway gatewayDevice(bus);
    if (gateway)
        host.SetGateway(&gatewayDevice);
    QString error;
    if (!host.Listen(address, port, udp, &error)) {
        err << "hartsim: " << error << "\n";
        return 3;
    }
    std::unique_ptr<QSocketNotifier> notifier;
    // Signal handling is set up only after Listen succeeded.
    if (!quitOnSignals(app, notifier)) {
        err << "hartsim: cannot set up signal handling\n";
        return 3;
    }
    // Logging captures err by reference, which stays valid because err lives in main until after
    // the event loop ends.
    if (trace)
        host.OnLog = [&err](const QString &line) {
            err << stamp() << " " << line << "\n";
            err.flush();
        };
    // IPv6 addresses are put in brackets so the port after the colon can be told apart.
    const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    // The first line of standard output is the address to give Orvex; host.Port() gives the port
    // really bound, which differs from the one asked for when 0 was given.
    out << "hart-ip://" << shown << ":" << host.Port() << (udp ? "?udp" : "") << "\n";
    out.flush();
    if (gateway)
        err << "hartsim: gateway " << gatewayDevice.Device().Describe()
            << " answers commands 0, 74 and 84 at polling address 0; the loop's devices by long address\n";
    for (const auto &d : bus.Devices())
        err << "hartsim: " << d->Describe() << "\n";
    err << "hartsim: HART-IP on " << (udp ? "UDP " : "TCP ") << shown << ":" << host.Port()
        << (paced ? ", loop at 1200 baud" : ", fast") << ", turnaround " << bus.TurnaroundMs() << " ms; Ctrl+C ends\n";
    err.flush();
    // Blocks until a signal or something else calls quit; its result is the exit code.
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hartsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEX_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Help and version options are added here but handled below by hand, since parse is used
    // instead of process.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("HART field devices on a pseudo-terminal. Prints the port's path on the first line of "
                       "standard output; Orvex opens that path (or the --link) as its serial port. The loop is half "
                       "duplex: a request sent while an answer is on its way is lost.\n\n")
        + FaultHelp() + QStringLiteral("\n") + Zr560OptionHelp() + QStringLiteral("\n") + QorGenericOptionHelp()
        + QStringLiteral("\n") + SimScriptHelp() + QStringLiteral("\n") + ModemOptionHelp()
        + QStringLiteral("\nExamples:\n"
                         "  $ hartsim --modem qlm610:variant=2,loop=powered --bt-link /tmp/hart0-bt --link /tmp/hart0\n"
                         "  $ hartsim --device zr560@0 --device generic@3 --link /tmp/hart0\n"
                         "  $ hartsim --hart7 --device zr560@1:id=0x123456 --fault silent,2 --fault busy+5 --trace\n"
                         "  $ hartsim --device zr560@0 --status zr560@0:48.3=0x10,48.6=0x01,status=0x80\n"
                         "  $ hartsim --script \"10s level-lost on; 20s level-lost off; 30s level 3.2\"\n"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption deviceOpt(QStringLiteral("device"),
                                       QStringLiteral("A device: KIND@ADDRESS[:id=N,hart=5|7,manuf=N,type=N,"
                                                      "xtype=N,preambles=N,rpreambles=N,short=all|cmd0] (numbers decimal "
                                                      "or 0x hex); KIND is zr560 or generic. preambles: the fewest a request "
                                                      "needs to be heard (default 5); rpreambles: those sent in front of "
                                                      "each answer (default 5, command 59 changes them); short=cmd0: short "
                                                      "frames are heard for command 0 only. Repeatable; default zr560@0."),
                                       QStringLiteral("spec"));
    const QCommandLineOption hart7Opt(QStringLiteral("hart7"),
                                      QStringLiteral("ZR560 devices answer as HART 7 devices. A generic device stays a "
                                                     "HART 5 device unless its spec says hart=7; a hart= key always "
                                                     "wins."));
    const QCommandLineOption linkOpt(QStringLiteral("link"), QStringLiteral("Make a symbolic link to the port."),
                                     QStringLiteral("path"));
    const QCommandLineOption turnOpt(QStringLiteral("turnaround"),
                                     QStringLiteral("Milliseconds between a request and its answer (default 20, "
                                                    "0 with --fast)."),
                                     QStringLiteral("ms"));
    const QCommandLineOption fastOpt(QStringLiteral("fast"),
                                     QStringLiteral("Send answers at once instead of at 1200 baud."));
    const QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("Inject a fault (see the list above)."),
                                      QStringLiteral("spec"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"),
                                      QStringLiteral("Log every request with a time stamp to standard error, and every "
                                                     "request a device did not hear and why (the loop busy with an "
                                                     "answer, too few preambles, a short frame it does not take)."));
    const QCommandLineOption statusOpt(
        QStringLiteral("status"),
        QStringLiteral("Set status of the device at ADDRESS: [KIND@]ADDRESS:48.N=VALUE (command 48 status byte N, "
                       "0-24) and/or status=VALUE (field device status bits sent with every answer), comma-separated. "
                       "Repeatable."),
        QStringLiteral("spec"));
    const QCommandLineOption protectOpt(QStringLiteral("write-protect"),
                                        QStringLiteral("The device at this polling address refuses writes (code 7)."),
                                        QStringLiteral("address"));
    const QCommandLineOption hartIpOpt(QStringLiteral("hart-ip"),
                                       QStringLiteral("Serve the loop over HART-IP as a gateway would, on [ADDR:]PORT "
                                                      "(TCP; ADDR defaults to 127.0.0.1; PORT 0 takes a free one) "
                                                      "instead of a pseudo-terminal. The first line of standard output "
                                                      "is then the address to give Orvex (hart-ip://...)."),
                                       QStringLiteral("addr"));
    const QCommandLineOption udpOpt(QStringLiteral("udp"), QStringLiteral("With --hart-ip: UDP instead of TCP."));
    const QCommandLineOption inactivityOpt(QStringLiteral("inactivity"),
                                           QStringLiteral("With --hart-ip: the longest inactivity timer a session "
                                                          "gets, in ms (default 600000); a client silent longer loses "
                                                          "its session."),
                                           QStringLiteral("ms"));
    const QCommandLineOption gatewayOpt(
        QStringLiteral("gateway"),
        QStringLiteral("With --hart-ip: the gateway is itself a HART device at polling address 0 that answers commands "
                       "0, 74 (Read I/O System Capabilities) and 84 (Read Sub-Device Identity Summary) about the "
                       "loop's devices; every other request goes on to the loop, whose devices are then reached by "
                       "their long address."));
    const QCommandLineOption scriptOpt(QStringLiteral("script"),
                                       QStringLiteral("Timed changes while running (see Scripts above). Repeatable."),
                                       QStringLiteral("steps"));
    const QCommandLineOption modemOpt(QStringLiteral("modem"),
                                      QStringLiteral("A QLM610 modem in front of the loop (see Modem above)."),
                                      QStringLiteral("spec"));
    const QCommandLineOption btLinkOpt(QStringLiteral("bt-link"),
                                       QStringLiteral("With --modem: the modem's Bluetooth side as a second "
                                                      "pseudo-terminal, linked at this path."),
                                       QStringLiteral("path"));
    parser.addOptions({deviceOpt, hart7Opt, linkOpt, turnOpt, fastOpt, faultOpt, traceOpt, statusOpt, protectOpt,
                       hartIpOpt, udpOpt, inactivityOpt, gatewayOpt, scriptOpt, modemOpt, btLinkOpt});
    // parse leaves unknown options and missing values to this branch, which reports them and exits
    // with 2.
    if (!parser.parse(app.arguments())) {
        err << "hartsim: " << parser.errorText() << "\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "hartsim " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "hartsim: unexpected argument \"" << parser.positionalArguments().first() << "\"\n";
        return 2;
    }

    SimBus bus;
    std::vector<std::shared_ptr<SimTransmitter>> transmitters;
    // The revision ZR560 specs get when they carry no hart= key of their own.
    const int zr560Revision = parser.isSet(hart7Opt) ? 7 : 5;
    QStringList specs = parser.values(deviceOpt);
    // Without any --device the loop holds one ZR560 at polling address 0, so the device list below
    // is never empty.
    if (specs.isEmpty())
        specs.append(QStringLiteral("zr560@0"));
    for (const QString &spec : specs) {
        SimIdentity id;
        QString error;
        if (!ParseDeviceSpec(spec, zr560Revision, &id, &error)) {
            err << "hartsim: " << error << "\n";
            return 2;
        }
        // A second device at an address already taken is refused before it is added.
        if (bus.DeviceAt(id.pollingAddress)) {
            err << "hartsim: two devices at polling address " << id.pollingAddress << "\n";
            return 2;
        }
        // transmitters grows in step with bus.Devices(), one entry per device; transmitterAt pairs
        // them by index, so both lists must keep the same order.
        transmitters.push_back(SimTransmitter::Attach(bus.AddDevice(id)));
    }
    // Finds the transmitter of the device at a polling address, or null when no device sits there.
    auto transmitterAt = [&](int address) -> SimTransmitter * {
        for (size_t i = 0; i < bus.Devices().size(); ++i)
            if (bus.Devices()[i]->Identity().pollingAddress == address)
                return transmitters[i].get();
        return nullptr;
    };
    for (const QString &spec : parser.values(statusOpt)) {
        SimStatusSetting setting;
        QString error;
        if (!ParseStatusSpec(spec, &setting, &error)) {
            err << "hartsim: " << error << "\n";
            return 2;
        }
        SimTransmitter *t = transmitterAt(setting.pollingAddress);
        if (!t) {
            err << "hartsim: --status " << spec << ": no device at polling address " << setting.pollingAddress << "\n";
            return 2;
        }
        for (const auto &[index, value] : setting.bytes)
            t->SetStatusByte(index, value);
        // A negative fieldStatus means the spec did not set status=, so the transmitter's field
        // device status is left as it is.
        if (setting.fieldStatus >= 0)
            t->SetExtraFieldDeviceStatus(uint8_t(setting.fieldStatus));
    }
    for (const QString &a : parser.values(protectOpt)) {
        bool ok = false;
        const int address = a.toInt(&ok);
        // A text that is not a number gets the same message as an address without a device.
        SimTransmitter *t = ok ? transmitterAt(address) : nullptr;
        if (!t) {
            err << "hartsim: --write-protect " << a << ": no device at that polling address\n";
            return 2;
        }
        t->SetWriteProtected(true);
    }
    for (const QString &spec : parser.values(faultOpt)) {
        SimFault fault;
        QString error;
        if (!ParseFault(spec, &fault, &error)) {
            err << "hartsim: " << error << "\n";
            return 2;
        }
        bus.InjectFault(fault);
    }
    QList<SimScriptStep> scriptSteps;
    // Each --script text is checked on its own: every step that names a polling address must find
    // a device there, otherwise startup stops with 2.
    for (const QString &text : parser.values(scriptOpt)) {
        QList<SimScriptStep> steps;
        QString error;
        if (!ParseSimScript(text, &steps, &error)) {
            err << "hartsim: " << error << "\n";
            return 2;
        }
        for (const SimScriptStep &s : steps)
            if (s.address >= 0 && !transmitterAt(s.address)) {
                err << "hartsim: --script step \"" << s.text << "\": no device at polling address " << s.address << "\n";
                return 2;
            }
        scriptSteps += steps;
    }
    // stable_sort orders steps by time while keeping steps with equal times in the order they were
    // given, across several --script options too.
    std::stable_sort(scriptSteps.begin(), scriptSteps.end(),
                     [](const SimScriptStep &a, const SimScriptStep &b) { return a.atMs < b.atMs; });
    // A step with a negative address goes to the first device and its transmitter; any other
    // address was checked above, so its lookups find a device.
    SimScriptRunner script(scriptSteps, [&](int address) {
        SimDevice *device = address < 0 ? bus.Devices().front().get() : bus.DeviceAt(uint8_t(address));
        return SimScriptTarget{device, address < 0 ? transmitters.front().get() : transmitterAt(address)};
    });
    // Each step is logged as it runs; the second argument is ignored.
    script.OnStep = [&](const SimScriptStep &s, bool) {
        err << stamp() << " script: " << s.text << "\n";
        err.flush();
    };
    const bool fast = parser.isSet(fastOpt);
    // Default turnaround is 20 ms, or 0 with --fast; an explicit --turnaround wins over both,
    // within 0 to 60000.
    int turnaround = fast ? 0 : 20;
    if (parser.isSet(turnOpt)) {
        bool ok = false;
        turnaround = parser.value(turnOpt).toInt(&ok);
        if (!ok || turnaround < 0 || turnaround > 60000) {
            err << "hartsim: --turnaround wants 0 to 60000 ms\n";
            return 2;
        }
    }
    bus.SetTurnaroundMs(turnaround);

    // The modem sits in front of a serial port, so it cannot be combined with HART-IP.
    if (parser.isSet(hartIpOpt) && (parser.isSet(modemOpt) || parser.isSet(btLinkOpt))) {
        err << "hartsim: --modem and --bt-link go with a serial port, not with --hart-ip\n";
        return 2;
    }
    if (parser.isSet(hartIpOpt)) {
        uint32_t inactivity = 600000;
        if (parser.isSet(inactivityOpt)) {
            bool ok = false;
            inactivity = parser.value(inactivityOpt).toUInt(&ok);
            // 0 is refused along with text that is not a number.
            if (!ok || inactivity == 0) {
                err << "hartsim: --inactivity wants a number of milliseconds above 0\n";
                return 2;
            }
        }
        // In HART-IP mode tracing logs only the requests; the ignored and skipped hooks are set
        // only for the serial port below.
        if (parser.isSet(traceOpt)) {
            bus.OnRequest = [&](const SimRequest &r, const QByteArray &, const SimDevice *device) {
                err << stamp() << " request " << describeRequest(r) << " -> "
                    << (device ? device->Describe() : QStringLiteral("no device")) << "\n";
                err.flush();
            };
        }
        // Script times start counting here, just before the HART-IP loop begins.
        script.Start();
        return serveHartIp(app, bus, parser.value(hartIpOpt), parser.isSet(udpOpt), inactivity, !fast,
                           parser.isSet(traceOpt), parser.isSet(gatewayOpt), out, err);
    }
    // These options only take effect with --hart-ip, so the serial mode refuses them instead of
    // dropping them silently.
    if (parser.isSet(udpOpt) || parser.isSet(inactivityOpt) || parser.isSet(gatewayOpt)) {
        err << "hartsim: --udp, --inactivity and --gateway go with --hart-ip\n";
        return 2;
    }

    SimModemOptions modemOptions;
    const bool withModem = parser.isSet(modemOpt);
    if (withModem) {
        QString error;
        if (!ParseModemSpec(parser.value(modemOpt), &modemOptions, &error)) {
            err << "hartsim: " << error << "\n";
            return 2;
        }
    } else if (parser.isSet(btLinkOpt)) {
        err << "hartsim: --bt-link goes with --modem\n";
        return 2;
    }

    // Open creates the pseudo-terminal; on failure error holds the reason and the program exits
    // with 3.
    PtyHost host(bus);
    host.SetPaced(!fast);
    QString error;
    if (!host.Open(&error)) {
        err << "hartsim: " << error << "\n";
        return 3;
    }
    if (parser.isSet(linkOpt) && !host.MakeLink(parser.value(linkOpt), &error)) {
        err << "hartsim: " << error << "\n";
        // The port already opened is closed before leaving.
        host.Close();
        return 3;
    }
    // The modem's Bluetooth side, when asked for, and the modem itself in front of the loop.
    std::unique_ptr<PtyHost> btHost;
    std::unique_ptr<SimModem> modem;
    if (withModem) {
        if (parser.isSet(btLinkOpt)) {
            // The Bluetooth side talks to the same bus as the main port.
            btHost = std::make_unique<PtyHost>(bus);
            btHost->SetPaced(!fast);
            // Because of the short-circuit, error holds the reason from whichever of Open or
            // MakeLink failed.
            if (!btHost->Open(&error) || !btHost->MakeLink(parser.value(btLinkOpt), &error)) {
                err << "hartsim: " << error << "\n";
                btHost->Close();
                host.Close();
                return 3;
            }
        }
        modem = std::make_unique<SimModem>(bus, modemOptions);
        // With a modem, bytes read from the main port are fed into the modem's USB side.
        host.Intercept = [&](const QByteArray &b) { modem->Feed(SimModem::Usb, b); };
        if (btHost)
            btHost->Intercept = [&](const QByteArray &b) { modem->Feed(SimModem::Bt, b); };
        // Sends the modem's output out of the port of the side it names; Bluetooth output is
        // dropped when no --bt-link port exists.
        modem->OnSend = [&](SimModem::Side side, const SimTransmission &tx) {
            if (side == SimModem::Bt) {
                if (btHost)
                    btHost->Transmit(tx);
            } else {
                host.Transmit(tx);
            }
        };
        // Tells the bus whether an answer is on its way: the Bluetooth port's state when the modem
        // carries HART over Bluetooth and that port exists, otherwise the main port's.
        bus.Answering = [&] { return modem->HartOnBluetooth() && btHost ? btHost->Busy() : host.Busy(); };
        if (parser.isSet(traceOpt))
            modem->OnTrace = [&](const QString &text) {
                err << stamp() << " " << text << "\n";
                err.flush();
            };
    }

    // The same self-pipe setup as quitOnSignals, here with a notifier on the stack of main.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        err << "hartsim: cannot set up signal handling\n";
        return 3;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char c;
        while (::read(signalPipe[0], &c, 1) > 0) {
        }
        app.quit();
    });
    // Reports answers the port threw away because nothing was reading them.
    host.OnOutputDropped = [&](int bytes) {
        err << stamp() << " nobody reads the port: " << bytes << " byte(s) of answers dropped\n";
        err.flush();
    };
    // A hang-up on the line ends the event loop like a signal does.
    host.OnHungUp = [&] {
        err << "hartsim: line hung up\n";
        err.flush();
        app.quit();
    };

    if (parser.isSet(traceOpt)) {
        bus.OnRequest = [&](const SimRequest &r, const QByteArray &, const SimDevice *device) {
            err << stamp() << " request " << describeRequest(r) << " -> "
                << (device ? device->Describe() : QStringLiteral("no device")) << "\n";
            err.flush();
        };
        bus.OnIgnored = [&](const SimRequest &r, const SimDevice &device, const QString &why) {
            err << stamp() << " ignored " << describeRequest(r) << " by " << device.Describe() << ": " << why << "\n";
            err.flush();
        };
        bus.OnSkipped = [&](const QByteArray &bytes, const char *why) {
            // Only the first 32 skipped bytes are shown in hex; the count covers all of them.
            err << stamp() << " skipped " << bytes.size() << " byte(s), " << why << ": " << hex(bytes.left(32)) << "\n";
            err.flush();
        };
    }

    // The first line of standard output is the pseudo-terminal path Orvex opens as its serial
    // port.
    out << host.SlavePath() << "\n";
    out.flush();
    for (const auto &d : bus.Devices())
        err << "hartsim: " << d->Describe() << "\n";
    if (modem) {
        err << "hartsim: " << modem->Describe() << "\n";
        if (btHost)
            err << "hartsim: Bluetooth port " << btHost->SlavePath() << " (link " << parser.value(btLinkOpt) << ")\n";
    }
    err << "hartsim: port " << host.SlavePath();
    if (parser.isSet(linkOpt))
        err << " (link " << parser.value(linkOpt) << ")";
    err << (fast ? ", fast" : ", 1200 baud") << ", turnaround " << turnaround << " ms; Ctrl+C ends\n";
    err.flush();

    // Script times start counting here, right before the event loop.
    script.Start();
    const int rc = app.exec();
    // Cleared first, so a hang-up noticed while the ports are torn down no longer reaches a
    // handler that calls quit.
    host.OnHungUp = nullptr;
    // The modem goes before the ports it sends through are closed.
    modem.reset();
    if (btHost)
        btHost->Close();
    host.Close();
    return rc;
}
