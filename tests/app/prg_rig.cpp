// SPDX-License-Identifier: GPL-3.0-or-later
#include "prg_rig.h"

#include "app/device_windows.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/log_form.h"
#include "app/password_dialog.h"
#include "app/prg_window.h"
#include "app/zr560/prg_window_zr560.h"
#include "devices/hart_qor_zr560.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"
#include "transport/com_log.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_zr560.h"
#include "transport/com_engine.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTest>

using namespace hartsim;
using namespace orvex;

// Builds one ZR560 at address 0 with the given options and HART revision, and attaches the
// transmitter simulation. The transmitter's clock reads clockMs, so a test moves time by changing
// that field. Every request is recorded with its command and its data.
PrgLoop::PrgLoop(const QStringList &modelOptions, int hartRevision)
{
    bus.SetTurnaroundMs(0);
    host.SetPaced(false);
    SimIdentity id = SimDevice::Zr560(0);
    id.hartRevision = hartRevision;
    id.modelOptions = modelOptions;
    SimDevice &device = bus.AddDevice(id);
    transmitter = SimTransmitter::Attach(device);
    transmitter->Clock = [this] { return clockMs; };
    zr560 = SimZr560::Of(device);
    bus.OnRequest = [this](const SimRequest &r, const QByteArray &, const SimDevice *) {
        heard.append({int(r.command), r.data});
    };
    QString error;
    host.Open(&error);
}

// Cleared before heard is destroyed, since the bus is destroyed after it and holds a callback into
// this object.
PrgLoop::~PrgLoop() { bus.OnRequest = nullptr; }

void PrgLoop::AddSecondZr560(uint8_t address)
{
    // Uses a device ID different from the first ZR560's, so the two devices can be told apart;
    // both read the same clockMs.
    auto t = SimTransmitter::Attach(bus.AddDevice(SimDevice::Zr560(address, 0x00B2C3)));
    t->Clock = [this] { return clockMs; };
}

QList<int> PrgLoop::Commands() const
{
    QList<int> out;
    for (const HeardRequest &h : heard)
        out.append(h.command);
    return out;
}

int PrgLoop::Requests(int command) const
{
    int n = 0;
    for (const HeardRequest &h : heard)
        n += h.command == command ? 1 : 0;
    return n;
}

QByteArray PrgLoop::LastData(int command) const
{
    // Walks the list from the end, so the latest request with the command is the one returned.
    for (auto it = heard.crbegin(); it != heard.crend(); ++it)
        if (it->command == command)
            return it->data;
    return {};
}

// folders and boxes are declared before main, so the XDG folders and the box answerer are in place
// before the main window reads its settings. The settings file lives in the private config folder.
PrgWindowRig::PrgWindowRig(PrgLoop &l, int end) : loop(l), endAddress(end)
{
    main = std::make_unique<TOrvex2_MainForm>(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
    main->SetPortRefreshInterval(0);
    TNodeNetworkSettingsHolder s;
    FastSettings(s, loop.Path(), end);
    // endAddress limits detection to addresses 0..end.
    form = main->CreateNetwork(s)->FNodeForm;
}

PrgWindowRig::~PrgWindowRig()
{
    // The windows go with the network, before the loop they talk to.
    main.reset();
    // Removes any programming window maker a test installed, so the next test starts without it.
    TAppDeviceWindows::SetProgWindowMaker({});
}

// Waits up to 20 s until the scan window is gone, the network is idle, at least one device is
// listed, and each listed device has been asked command 13 at least once. It then waits for any
// further exchange to finish.
bool PrgWindowRig::Detect()
{
    if (!form->NodeDetectStart())
        return false;
    const bool ok = QTest::qWaitFor(
        [this] {
            return !form->ScanningForm() && form->Network()->GetSystemStatus() == sys_stat_IDLE
                && form->DeviceNum() > 0 && loop.Requests(13) >= form->DeviceNum();
        },
        20000);
    return ok && Settled();
}

THARTGenericPrgWForm *PrgWindowRig::Open(int row)
{
    // nullptr when the node window refuses to open the window.
    if (!form->ProgWindowOnOFF(row))
        return nullptr;
    return Window(row);
}

THARTGenericPrgWForm *PrgWindowRig::Window(int row) const
{
    TAppDeviceWindows *w = AppDeviceWindows(form->Network(), row);
    return w ? w->ProgWindow() : nullptr;
}

// The qualified name calls the free function from app_rig, not this member.
bool PrgWindowRig::Settled(int timeoutMs) { return ::Settled(form, timeoutMs); }

// Each repeated command is a separate request of the read, so the counts matter as much as the
// order.
const QList<int> kZr560ReadAll{12, 13, 160, 160, 160, 160, 160, 160, 14, 15, 48, 132, 54, 54, 54, 54,
                               134, 134, 134, 134, 142, 50, 162, 164, 164, 164};
const QString kConfirmUpload =
    QStringLiteral("Are you sure upload new settings (parameters) into the device?\r\nSettings will be overwritten!");

PasswordAnswers::PasswordAnswers()
{
    // Records each caption. Entries are given in order, and an empty string once they run out.
    TPasswordDialog::SetAnswerer([this](const QString &caption, TPasswordDialog::TKind) {
        captions.append(caption);
        return entries.isEmpty() ? QString() : entries.takeFirst();
    });
}

PasswordAnswers::~PasswordAnswers() { TPasswordDialog::SetAnswerer({}); }

// loop is declared before rig, so it is constructed first and is valid when rig takes its
// reference.
Zr560Window::Zr560Window(const QStringList &options) : loop(options), rig(loop) {}

bool Zr560Window::Open(bool read)
{
    if (!rig.Detect())
        return false;
    // qobject_cast gives nullptr when the opened window is not the ZR560 one, and Open then fails.
    w = qobject_cast<THARTQorZR560PrgWForm *>(rig.Open());
    if (!w)
        return false;
    if (!read)
        return true;
    // Waits until the read has been sent and answered and the window's batch has ended.
    w->ReadAllButton()->click();
    return rig.Settled() && !w->BatchRunning();
}

QDoubleSpinBox *Zr560Window::Spin(int number) const { return qobject_cast<QDoubleSpinBox *>(w->ParamEditor(number)); }
QComboBox *Zr560Window::Combo(int number) const { return qobject_cast<QComboBox *>(w->ParamEditor(number)); }

void Zr560Window::Choose(int number, int index) const
{
    QComboBox *c = Combo(number);
    c->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice. It
    // is emitted here so the window reacts as it would to the user.
    emit c->activated(index);
}

float Zr560Window::P(int number) const
{
    float v = 0;
    w->Params()->GetPValue(number, v);
    return v;
}

bool Zr560Window::Send(const QList<int> &answers)
{
    // The answers are queued before the click. heard is cleared, so afterwards it holds only the
    // requests the send caused.
    rig.boxes.queue = answers;
    loop.Clear();
    w->SendButton()->click();
    return rig.Settled();
}

void Zr560Window::EditTable(const QList<QPointF> &points) const
{
    TVMTHolder &t = w->ZR560()->VMT_Table();
    if (points.isEmpty())
        t.AddNewItem(1, 1); // a table emptied by the user
    // Rebuilds the table from the points in the order given, x as input and y as output.
    t.DelAllItems();
    for (const QPointF &p : points)
        t.AddNewItem(float(p.x()), float(p.y()));
}

QStringList Zr560Window::LogLines() const
{
    QStringList out;
    // Gives the node log's lines as the log model formats them.
    for (const TLogLine &l : rig.form->LogForm()->Model()->Lines())
        out.append(ComLogModel::LineText(l));
    return out;
}
