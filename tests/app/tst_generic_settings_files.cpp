// SPDX-License-Identifier: GPL-3.0-or-later
// A HART device of another maker keeps its universal settings in a settings file from the
// node window: saved (read from the device first), loaded back into its programming
// window where the values wait, marked, for "Send", and written by it. Against the
// simulator's transmitter on a pseudo-terminal.
#include "app_rig.h"

#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/node_form.h"
#include "app/prg_window.h"
#include "devices/device_slots.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "sim/sim_transmitter.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;
using namespace hartsim;

namespace {

// Every device found gets the plain HART slot (the program itself lists only the maker's).
struct AnyDeviceSlots : TDeviceSlotFactory {
    // Ignores the device description and hands every found device the generic HART slot, passing
    // network, index and node id through.
    std::unique_ptr<TNetworkDeviceSlot> CreateDeviceSlot(THARTNetwork *network, const TDevice &, uint8_t devIndex,
                                                         int32_t nodeId) override
    {
        return std::make_unique<TDev_HartGeneric>(network, devIndex, nodeId);
    }
};

// One generic transmitter at address 0 on a simulated bus, served on a pseudo-terminal. The main
// window's network is opened on the terminal's slave path, and heard collects each command number
// the bus receives.
struct GenericLoop {
    AnyDeviceSlots anySlots;
    SimBus bus;
    // host is built from bus, which works only because bus is declared first and so is constructed
    // first.
    PtyHost host{bus};
    std::shared_ptr<SimTransmitter> transmitter;
    QList<int> heard;
    PrivateFolders folders;
    BoxAnswers boxes;
    std::unique_ptr<TOrvex2_MainForm> main;
    TNodeListForm *form = nullptr;

    GenericLoop()
    {
        bus.SetTurnaroundMs(0);
        host.SetPaced(false);
        transmitter = SimTransmitter::Attach(bus.AddDevice(SimDevice::Generic(0)));
        // The lambda captures this, which is why the destructor clears it.
        bus.OnRequest = [this](const SimRequest &r, const QByteArray &, const SimDevice *) { heard.append(r.command); };
        QString error;
        host.Open(&error);
        main = std::make_unique<TOrvex2_MainForm>(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
        main->SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, host.SlavePath(), 0);
        form = main->CreateNetwork(s)->FNodeForm;
        // Set before any detection, so the device found gets the generic slot. anySlots is
        // declared first, so it is destroyed last and outlives the network that holds a pointer to
        // it.
        form->Network()->SetDeviceSlotFactory(&anySlots);
    }
    // The window and network go first while bus and host still run. The callback is cleared only
    // after, so requests sent during shutdown still land in a live heard.
    ~GenericLoop()
    {
        main.reset();
        bus.OnRequest = nullptr;
    }
    // Succeeds only with exactly one device listed, the network idle and Settled passing. The scan
    // must also have started and the wait must end within 10 s.
    bool detect()
    {
        return form->NodeDetectStart()
            && QTest::qWaitFor([this] { return !form->ScanningForm() && form->DeviceNum() == 1
                                               && form->Network()->GetSystemStatus() == sys_stat_IDLE; },
                               10000)
            && Settled(form);
    }
    THARTGenericPrgWForm *window() const { return form->OpenProgWindow(); }
};

// Names the file of every file dialog, in order.
struct FileAnswers {
    // Taken from the front, one per dialog; once empty, a dialog gets an empty name.
    QStringList names;
    FileAnswers()
    {
        TMessageDlg::SetFileAnswerer([this](const QString &) { return names.isEmpty() ? QString() : names.takeFirst(); });
    }
    // Removing the answerer keeps a later dialog from calling into this destroyed object.
    ~FileAnswers() { TMessageDlg::SetFileAnswerer({}); }
};

// An unreadable file yields an empty array, so later contains checks fail rather than crash.
QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestGenericSettingsFiles : public QObject {
    Q_OBJECT
private slots:
    void saveChangeLoadSend()
    {
        GenericLoop l;
        FileAnswers files;
        QTemporaryDir dir;
        QVERIFY(l.detect());
        // The actions act on the selected device, so the first row is selected before reading
        // their enabled state.
        l.form->DeviceList()->setCurrentItem(l.form->DeviceList()->topLevelItem(0));
        QAction *save = l.form->Action(QStringLiteral("Save Settings to file..."));
        QAction *load = l.form->Action(QStringLiteral("Load Settings from file..."));
        QVERIFY(save->isEnabled() && load->isEnabled());

        // Saved: read from the device first, under the chosen name with the file's extension.
        files.names = {dir.filePath(QStringLiteral("pump.txt"))};
        // Cleared so only the reads made by the save are counted: commands 13, 12 and 16 below.
        l.heard.clear();
        save->trigger();
        const QString path = dir.filePath(QStringLiteral("pump.hds"));
        // The file appears only after the device reads finish, so it is polled for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
        QVERIFY(Settled(l.form));
        QVERIFY(l.heard.contains(13) && l.heard.contains(12) && l.heard.contains(16));
        const QByteArray text = fileText(path);
        QVERIFY2(text.contains("\r\nTag=" + l.transmitter->Tag().toUtf8() + "\r\n"), text.constData());
        QVERIFY(text.contains("\r\nMessage=" + l.transmitter->Message().toUtf8() + "\r\n"));
        QVERIFY(text.contains("\r\nDeviceID=000C0D\r\n"));
        QVERIFY(!text.contains("PollingAddress"));
        THARTGenericPrgWForm *w = l.window();
        QVERIFY(w && w->isVisible());
        QVERIFY(w->StatusPanelText(0).startsWith(QStringLiteral("Settings saved to pump.hds")));
        // Right after a save nothing differs from the device, so Send stays disabled.
        QVERIFY(!w->SendButton()->isEnabled());

        // Another tag and final assembly number in the file; loading sends nothing.
        QByteArray changed = text;
        // Matching the whole line with its CR LF ends replaces only the tag value. The assembly
        // number is matched by the device's current number.
        changed.replace("\r\nTag=" + l.transmitter->Tag().toUtf8() + "\r\n", "\r\nTag=PUMP-2\r\n");
        changed.replace("FinalAssemblyNumber=" + QByteArray::number(l.transmitter->FinalAssembly()),
                        "FinalAssemblyNumber=4711");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(f.write(changed) == changed.size());
        }
        files.names = {path};
        l.heard.clear();
        load->trigger();
        QTRY_COMPARE(w->Edit(QStringLiteral("Tag"))->text(), QStringLiteral("PUMP-2"));
        QCOMPARE(w->Edit(QStringLiteral("FinalAssembly"))->text(), QStringLiteral("4711"));
        QVERIFY(Settled(l.form));
        // Loading only fills the window; no request reaches the bus.
        QVERIFY(l.heard.isEmpty());
        QVERIFY(w->GroupChanged(THARTGenericPrgWForm::cg_Tag));
        QVERIFY(w->GroupChanged(THARTGenericPrgWForm::cg_FinalAssemblyNumber));
        QVERIFY(!w->GroupChanged(THARTGenericPrgWForm::cg_Message)); // the device's own already
        QVERIFY(w->SendButton()->isEnabled());

        // "Send" writes the two.
        l.boxes.queue = {TMessageDlg::Yes};
        w->SendButton()->click();
        QVERIFY(Settled(l.form));
        QTRY_VERIFY_WITH_TIMEOUT(!w->IsChangeWhicheverDevSettings(), 5000);
        QCOMPARE(l.transmitter->Tag(), QStringLiteral("PUMP-2"));
        QCOMPARE(l.transmitter->FinalAssembly(), 4711u);
        // Tag goes with 18 and final assembly with 19. Message, unchanged, needs no 17.
        QVERIFY(l.heard.contains(18) && l.heard.contains(19) && !l.heard.contains(17));
    }

    // A file that breaks a device's limit is refused with its line; the window's fields
    // stay as they were.
    void badFileRefused()
    {
        GenericLoop l;
        FileAnswers files;
        QTemporaryDir dir;
        QVERIFY(l.detect());
        const QString path = dir.filePath(QStringLiteral("bad.hds"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("; Orvex HART device settings\r\nManufacturer=38\r\nDeviceType=17\r\nDeviceID=000C0D\r\n"
                            "Tag=MUCH-TOO-LONG\r\n")
                    > 0);
        }
        files.names = {path};
        l.form->DeviceList()->setCurrentItem(l.form->DeviceList()->topLevelItem(0));
        l.form->Action(QStringLiteral("Load Settings from file..."))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            l.boxes.saw(QStringLiteral("The settings could not be loaded!\r\nLine 5: the text is longer than 8 characters")),
            10000);
        THARTGenericPrgWForm *w = l.window();
        QVERIFY(w);
        // The Tag field still shows the transmitter's own tag, so the refused file changed
        // nothing.
        QCOMPARE(w->Edit(QStringLiteral("Tag"))->text(), l.transmitter->Tag());
        QVERIFY(!w->IsChangeWhicheverDevSettings());
        QVERIFY(Settled(l.form));
    }
};

QTEST_MAIN(TestGenericSettingsFiles)
#include "tst_generic_settings_files.moc"
