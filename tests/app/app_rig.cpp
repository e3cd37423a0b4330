// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_rig.h"

#include "hart/hart_codec.h"
#include "app/node_form.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "transport/com_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QFile>
#include <QtEndian>
#include <cstring>

using namespace hartsim;
using namespace orvex;

namespace {

// Appends the float's IEEE bit pattern with the most significant byte first. The shifts run 24,
// 16, 8, 0, so 1.0f becomes the bytes 3F 80 00 00.
void putFloat(QByteArray &out, float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((bits >> s) & 0xFF));
}

// Pads the text with spaces to the given number of characters, then packs it. Command 18 reads a
// packed tag from 6 bytes and a descriptor from 12, the sizes that 8 and 16 packed characters
// take.
QByteArray packed(const QByteArray &text, int chars)
{
    return StrToPackedASCII(PadStrRight(QString::fromLatin1(text), QLatin1Char(' '), chars));
}

} // namespace

// Each handler builds its reply from the shared SimState when a request arrives. A test can
// therefore change the state at any time, and the next answer follows. The write commands (6, 17,
// 18) store what they get and echo the request data back.
void AddWindowCommands(SimDevice &device, std::shared_ptr<SimState> st)
{
    device.SetHandler(1, [st](SimDevice &, const SimRequest &) {
        SimReply r;
        r.data.append(char(45)); // metres
        putFloat(r.data, st->pv);
        return r;
    });
    device.SetHandler(2, [st](SimDevice &, const SimRequest &) {
        SimReply r;
        putFloat(r.data, st->current);
        putFloat(r.data, st->percent);
        return r;
    });
    device.SetHandler(3, [st](SimDevice &, const SimRequest &) {
        SimReply r;
        putFloat(r.data, st->current);
        // Command 3 gives the current, then a unit code and a value for each of the four
        // variables.
        for (float v : {st->pv, st->sv, st->tv, st->qv}) {
            r.data.append(char(45));
            putFloat(r.data, v);
        }
        return r;
    });
    device.SetHandler(6, [](SimDevice &d, const SimRequest &req) {
        SimReply r;
        if (!req.data.isEmpty())
            d.Identity().pollingAddress = uint8_t(req.data.at(0)) & 0x3F;
        r.data = req.data.left(1);
        return r;
    });
    device.SetHandler(12, [st](SimDevice &, const SimRequest &) {
        SimReply r;
        r.data = packed(st->message, 32);
        return r;
    });
    device.SetHandler(13, [st](SimDevice &, const SimRequest &) {
        SimReply r;
        r.data = packed(st->tag, 8) + packed(st->descriptor, 16);
        r.data.append(char(12)).append(char(12)).append(char(124));
        return r;
    });
    // Output information: a 0-10 m range, 1 s damping, not write protected.
    device.SetHandler(15, [](SimDevice &, const SimRequest &) {
        SimReply r;
        r.data.append(char(0)).append(char(0)).append(char(45));
        putFloat(r.data, 10.0f);
        putFloat(r.data, 0.0f);
        putFloat(r.data, 1.0f);
        r.data.append(char(0)).append(char(250));
        return r;
    });
    device.SetHandler(17, [st](SimDevice &, const SimRequest &req) {
        SimReply r;
        // Trimming removes the padding that packed() adds, so a text written and then read back
        // compares equal to what was sent.
        st->message = PackedASCIIToStr(req.data).trimmed().toLatin1();
        r.data = req.data;
        return r;
    });
    device.SetHandler(18, [st](SimDevice &, const SimRequest &req) {
        SimReply r;
        st->tag = PackedASCIIToStr(req.data.left(6)).trimmed().toLatin1();
        st->descriptor = PackedASCIIToStr(req.data.mid(6, 12)).trimmed().toLatin1();
        r.data = req.data;
        return r;
    });
    device.SetHandler(48, [st](SimDevice &, const SimRequest &) {
        SimReply r;
        // All nine status bytes are sent, whatever the request holds.
        for (uint8_t b : st->status)
            r.data.append(char(b));
        return r;
    });
}

SimLoop::SimLoop()
{
    // No turnaround and no pacing, so the devices answer at once.
    bus.SetTurnaroundMs(0);
    host.SetPaced(false);
    AddWindowCommands(bus.AddDevice(SimDevice::Zr560(0)), zr560);
    AddWindowCommands(bus.AddDevice(SimDevice::Generic(3)), other);
    // Records the command number of every request, for Requests().
    bus.OnRequest = [this](const SimRequest &r, const QByteArray &, const SimDevice *) { heard.append(r.command); };
    QString error;
    host.Open(&error);
}

SimLoop::~SimLoop()
{
    // The callbacks are cleared first. Members are destroyed in reverse order, so heard goes
    // before host and bus, and they could otherwise still call into it.
    bus.OnRequest = nullptr;
    host.OnHungUp = nullptr;
}

int SimLoop::Requests(int command) const { return int(heard.count(command)); }

BoxAnswers::BoxAnswers()
{
    // Installs one process-wide answerer. Every box text is recorded, and answers come from the
    // front of the queue; fallback (Yes unless changed) is used once the queue is empty. The
    // destructor removes the answerer again.
    TMessageDlg::SetAnswerer([this](const TMessageDlg::Request &r) {
        texts.append(r.text);
        return queue.isEmpty() ? fallback : queue.takeFirst();
    });
}

BoxAnswers::~BoxAnswers() { TMessageDlg::SetAnswerer({}); }

PrivateFolders::PrivateFolders()
{
    QDir().mkpath(config());
    QDir().mkpath(runtime());
    // The runtime folder is made readable and writable by the owner only, as the XDG specification
    // requires for a runtime directory.
    QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The environment is set for the whole process. An instance must therefore exist before any
    // object reads its settings or runtime paths.
    qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime().toLocal8Bit());
}

void FastSettings(TNodeNetworkSettingsHolder &s, const QString &port, int endAddress)
{
    s.BeginUpdate();
    s.SetSelectedComPort(port);
    s.SetCycleTime(300); // roomy for a loaded machine; silent addresses cost this much
    s.SetGapTime(40);
    s.SetSpecialDetectOn(true);
    s.SetSDStartAddress(0);
    s.SetSDEndAddress(uint8_t(endAddress));
    // With no retries, each silent address costs a single cycle during detection.
    s.SetMaxRetryCount(0);
    s.SetOnlyFirstDetect(false);
    s.SetFrameEndDetection(true);
    s.EndUpdate();
}

// Handling queued events can start a new exchange. The second round catches any exchange that the
// first round's events started. Returns false as soon as one wait runs out of time.
bool Settled(orvex::TNodeListForm *form, int timeoutMs)
{
    using namespace orvex;
    auto quiet = [form] {
        THARTNetwork *n = form->Network();
        return n->GetSystemStatus() == sys_stat_IDLE && !n->ComEngine()->InTransaction();
    };
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (!QTest::qWaitFor(quiet, timeoutMs))
            return false;
    }
    return true;
}
