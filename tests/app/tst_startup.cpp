// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the settings file's place and name, its keys read at start and written at exit,
// the command line, and one running copy per user.
#include "app_rig.h"

#include "app/app_options.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/project_tree.h"
#include "app/settings_location.h"
#include "app/single_instance.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "transport/com_log.h"

#include <QAction>
#include <QDir>
#include <QTreeWidget>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include "devices/hart_qor_zr560.h"

#include <QtTest>

#include <csignal>

using namespace orvex;

namespace {

// A fake /sys/class/net: name -> (has a device link, address).
void makeAdapter(const QString &root, const QString &name, bool physical, const QString &mac)
{
    // mkpath also makes the root; each adapter gets its folder, and only a physical one gets the
    // device subfolder, which is what tells it apart in the checks below.
    QDir().mkpath(root + QLatin1Char('/') + name);
    if (physical)
        QDir().mkpath(root + QLatin1Char('/') + name + QStringLiteral("/device"));
    QFile f(root + QLatin1Char('/') + name + QStringLiteral("/address"));
    // The address is written with a trailing newline.
    f.open(QIODevice::WriteOnly);
    f.write(mac.toLatin1() + "\n");
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // lo and docker0 have no device link, so no adapter qualifies and the result is empty; once
    // wlp2s0 is added its address comes back uppercased with dashes, aa:bb:cc:dd:ee:ff giving
    // AA-BB-CC-DD-EE-FF.
    void macOfFirstPhysicalAdapter()
    {
        QTemporaryDir dir;
        const QString net = dir.path() + QStringLiteral("/net");
        makeAdapter(net, QStringLiteral("lo"), false, QStringLiteral("00:00:00:00:00:00"));
        makeAdapter(net, QStringLiteral("docker0"), false, QStringLiteral("02:42:ac:11:00:02"));
        QCOMPARE(TSettingsFileLocator::FirstPhysicalAdapterMac(net), QString());
        makeAdapter(net, QStringLiteral("wlp2s0"), true, QStringLiteral("aa:bb:cc:dd:ee:ff"));
        makeAdapter(net, QStringLiteral("enp0s3"), true, QStringLiteral("00:00:00:00:00:00")); // no address
        // enp0s3 sorts before wlp2s0 yet is passed over, so it is wlp2s0's address that is
        // returned.
        QCOMPARE(TSettingsFileLocator::FirstPhysicalAdapterMac(net), QStringLiteral("AA-BB-CC-DD-EE-FF"));
        // An adapter that sorts first takes over, whatever order the system lists them in.
        makeAdapter(net, QStringLiteral("eth0"), true, QStringLiteral("00:1a:2b:3c:4d:5e"));
        // By name the order is enp0s3, eth0, wlp2s0; enp0s3 is still passed over, so eth0 wins
        // though it was made last.
        QCOMPARE(TSettingsFileLocator::FirstPhysicalAdapterMac(net), QStringLiteral("00-1A-2B-3C-4D-5E"));
    }

    void fileNameAndTakeOver()
    {
        QTemporaryDir dir;
        const QString net = dir.path() + QStringLiteral("/net");
        const QString cfg = dir.path() + QStringLiteral("/cfg");
        // No adapter: the old name.
        TSettingsLocation loc = TSettingsFileLocator::Locate(cfg, net);
        QCOMPARE(loc.FileName, QStringLiteral("orvex2.ini"));
        QCOMPARE(loc.Path, cfg + QStringLiteral("/orvex2.ini"));
        QVERIFY(loc.Writable);
        // An older file is renamed to the adapter's name once.
        QSettings(loc.Path, QSettings::IniFormat).setValue(QStringLiteral("MainForm/Node_Log_Visible"), true);
        makeAdapter(net, QStringLiteral("eth0"), true, QStringLiteral("00:11:22:33:44:55"));
        loc = TSettingsFileLocator::Locate(cfg, net);
        // The name is the adapter's address without separators: 00:11:22:33:44:55 gives
        // 001122334455.ini.
        QCOMPARE(loc.FileName, QStringLiteral("001122334455.ini"));
        QVERIFY(loc.TakenOver);
        QVERIFY(!QFile::exists(cfg + QStringLiteral("/orvex2.ini")));
        // The rename carried the key across: the value written under the old name reads back from
        // the new file.
        QCOMPARE(QSettings(loc.Path, QSettings::IniFormat).value(QStringLiteral("MainForm/Node_Log_Visible")).toBool(), true);
        // With both files there, nothing is renamed.
        QFile(cfg + QStringLiteral("/orvex2.ini")).open(QIODevice::WriteOnly);
        loc = TSettingsFileLocator::Locate(cfg, net);
        QVERIFY(!loc.TakenOver);
        QVERIFY(QFile::exists(cfg + QStringLiteral("/orvex2.ini")));
    }

    void defaultFolderIsTheUsersConfiguration()
    {
        PrivateFolders folders;
        const TSettingsLocation loc = TSettingsFileLocator::Locate();
        // Called without arguments, Locate picks a folder under the user's configuration folder,
        // which the test redirects.
        QVERIFY2(loc.Folder.startsWith(folders.config()), qPrintable(loc.Folder));
    }

    void commandLine_data()
    {
        // Each row gives the arguments, the two flags they should set, and how many ports and
        // errors parsing should yield.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("devid");
        QTest::addColumn<bool>("log");
        QTest::addColumn<int>("ports");
        QTest::addColumn<int>("errors");
        QTest::newRow("none") << QStringList{} << false << false << 0 << 0;
        QTest::newRow("both") << QStringList{"DEVID=0", "LOG_FORM_ON"} << true << true << 0 << 0;
        // Matching is exact: lower or mixed case is not taken.
        QTest::newRow("case matters") << QStringList{"devid=0", "Log_Form_On"} << false << false << 0 << 0;
        // The whole argument must match: DEVID=00 and a prefixed LOG_FORM_ON set nothing.
        QTest::newRow("whole word") << QStringList{"DEVID=00", "XLOG_FORM_ON"} << false << false << 0 << 0;
        QTest::newRow("ports") << QStringList{"--port", "/dev/ttyX", "--sim-port", "/dev/pts/9"} << false << false << 2 << 0;
        // An option missing its path is one error and adds no port.
        QTest::newRow("port without path") << QStringList{"--sim-port"} << false << false << 0 << 1;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, devid);
        QFETCH(bool, log);
        QFETCH(int, ports);
        QFETCH(int, errors);
        const TAppOptions o = TAppOptions::Parse(args);
        QCOMPARE(o.DevIdZero, devid);
        QCOMPARE(o.LogFormOn, log);
        QCOMPARE(o.Ports.size(), ports);
        QCOMPARE(o.Errors.size(), errors);
        // Ports keep the command line's order: the --port entry is real and the --sim-port one
        // simulated.
        if (ports == 2) {
            QVERIFY(!o.Ports[0].Simulated);
            QVERIFY(o.Ports[1].Simulated);
        }
    }

    void pollOption()
    {
        // Repeated --poll options are all collected, in order, even with another option between
        // them.
        const TAppOptions o = TAppOptions::Parse({"--poll", "/tmp/loop0", "--no-splash", "--poll", "/tmp/loop1"});
        QCOMPARE(o.PollPorts, QStringList({"/tmp/loop0", "/tmp/loop1"}));
        QVERIFY(o.Errors.isEmpty());
        // A trailing --poll with no path is one error.
        QCOMPARE(TAppOptions::Parse({"--poll"}).Errors.size(), 1);
        QVERIFY(TAppOptions::HelpText().contains(QLatin1String("--poll PATH")));
    }

    void keysWrittenAtExit()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        const QString ini = folders.config() + QStringLiteral("/t.ini");
        {
            // The block ends main's life before the file is read, so whatever it writes at close
            // and destruction is on disk for the checks below.
            TOrvex2_MainForm main({}, ini);
            main.SetPortRefreshInterval(0);
            main.close();
        }
        QSettings s(ini, QSettings::IniFormat);
        // After a plain start and exit these values are written, while Main_Log_Visible,
        // Only_be_start_once and ProjectForm/Float_Top must stay absent.
        QCOMPARE(s.value(QStringLiteral("MainForm/Program_Version")).toString(), QStringLiteral("0.1.0.0"));
        QCOMPARE(s.value(QStringLiteral("MainForm/Node_Log_Visible")).toBool(), false);
        QCOMPARE(s.value(QStringLiteral("MainForm/Node_Log_Default_Docked_State_Index")).toInt(), 3);
        QCOMPARE(s.value(QStringLiteral("MainForm/Project_Form_Visible")).toBool(), true);
        QVERIFY(!s.contains(QStringLiteral("MainForm/Main_Log_Visible")));
        QVERIFY(!s.contains(QStringLiteral("MainForm/Only_be_start_once")));
        QCOMPARE(s.value(QStringLiteral("ProjectForm/Docked_State_Index")).toInt(), 1);
        for (const char *key : {"Auto_Hide", "Top", "Left", "Width", "Height"})
            QVERIFY2(s.contains(QStringLiteral("ProjectForm/") + QLatin1String(key)), key);
        QVERIFY(!s.contains(QStringLiteral("ProjectForm/Float_Top")));
        QVERIFY(s.contains(QStringLiteral("MainLogForm/Height")));
        // The defaults were not changed: no section.
        QVERIFY(!s.childGroups().contains(QStringLiteral("DefaultNetworkSettings")));
    }

    // The ZR560 service code is a setting: read at start (a bad value gives the factory's
    // code) and kept in the file.
    void serviceCodeSetting_data()
    {
        // An empty stored value means nothing is written to the file before start (see the check
        // before the settings are written).
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("code");
        // 5826 is the factory code that the last line of the test restores; absent, too large and
        // non-numeric values all fall back to it.
        QTest::newRow("absent") << QString() << 5826;
        QTest::newRow("another") << QStringLiteral("4321") << 4321;
        // 70000 does not fit in 16 bits (at most 65535), so it is refused.
        QTest::newRow("too large") << QStringLiteral("70000") << 5826;
        QTest::newRow("not a number") << QStringLiteral("abc") << 5826;
    }
    void serviceCodeSetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, code);
        PrivateFolders folders;
        BoxAnswers boxes;
        const QString ini = folders.config() + QStringLiteral("/t.ini");
        if (!stored.isEmpty())
            QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("ZR560/Service_Code"), stored);
        {
            TOrvex2_MainForm main({}, ini);
            main.SetPortRefreshInterval(0);
            // Both the shared default and a device built afterwards carry the code, so it is read
            // into the default at start, before devices exist.
            QCOMPARE(int(THART_QorZR560::DefaultServiceCode()), code);
            THART_QorZR560 dev;
            QCOMPARE(int(dev.GetServicePassword()), code);
            main.close();
        }
        // After exit the file holds the code in use, so a bad or absent value is replaced by the
        // factory code.
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("ZR560/Service_Code")).toInt(), code);
        // It holds a code: only its owner reads it, whether it was new or there before.
        QCOMPARE(QFile::permissions(ini) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                            | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // The default code is shared by every device and outlives this test, so it is reset to the
        // factory code for the rows and tests that follow.
        THART_QorZR560::SetDefaultServiceCode(THART_QorZR560::kFactoryServiceCode);
    }

    void keysReadAtStart()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        const QString ini = folders.config() + QStringLiteral("/t.ini");
        {
            // The scope ends before main is built, so the values are on disk when it reads them.
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("MainForm/Main_Log_Visible"), true);
            s.setValue(QStringLiteral("MainForm/Node_Log_Visible"), true);
            s.setValue(QStringLiteral("MainForm/Node_Log_Default_Docked_State_Index"), 2);
            s.setValue(QStringLiteral("MainForm/Project_Form_Visible"), false);
            s.setValue(QStringLiteral("ProjectForm/Docked_State_Index"), 2);
            s.setValue(QStringLiteral("DefaultNetworkSettings/CycleTime"), 650);
            s.setValue(QStringLiteral("DefaultNetworkSettings/TimeOutTime"), 70);
            s.setValue(QStringLiteral("DefaultNetworkSettings/SearchEndAddress"), 99); // out of range
        }
        TAppOptions options;
        // DevIdZero is the option that DEVID=0 sets; it shows up below as the network's
        // zero-address mode.
        options.DevIdZero = true;
        TOrvex2_MainForm main(options, ini);
        main.SetPortRefreshInterval(0);
        QVERIFY(main.SystemLog()->IsLogOn());
        QVERIFY(main.ProjectForm()->isHidden());
        // Docked_State_Index 2 puts the project panel in the right dock area; the node log, stored
        // with the same index, lands there too.
        QCOMPARE(main.dockWidgetArea(main.ProjectForm()), Qt::RightDockWidgetArea);
        QCOMPARE(main.DefaultNetworkSettings().CycleTime(), 650u);
        // TimeOutTime is read as the gap time: 70 is kept as it is.
        QCOMPARE(main.DefaultNetworkSettings().GapTime(), 70u);
        // SearchEndAddress 99 is out of range, so the search ends at 63.
        QCOMPARE(main.DefaultNetworkSettings().SDEndAddress(), 63);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, QStringLiteral("/dev/null"));
        TOneNetworksNodeItem *node = main.CreateNetwork(s);
        QVERIFY(node->FNodeLogFormDockPanel->IsLogOn());
        QCOMPARE(main.dockWidgetArea(node->FNodeLogFormDockPanel), Qt::RightDockWidgetArea);
        QVERIFY(node->FNodeForm->Network()->DeviceIDPossibleZeroModeEnabled());
        main.show();
        QVERIFY(main.SystemLog()->Model()->Lines().size() >= 1);
        bool started = false;
        // The start-up line must come from the SYS class, not merely appear as text.
        for (const TLogLine &l : main.SystemLog()->Model()->Lines())
            started = started || (l.Message == QLatin1String("Program started.") && l.ClassName == QLatin1String("SYS"));
        QVERIFY(started);
        QCOMPARE(main.windowTitle(), QStringLiteral("V-L Q-Lens - V0.1.0.0"));
    }

    void systemLogOpenedLaterShowsTheStart()
    {
        PrivateFolders folders;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        // With a fresh settings file the system log starts off, and the network is added while it
        // is off.
        QVERIFY(!main.SystemLog()->IsLogOn());
        main.show();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, QStringLiteral("/dev/null"));
        QVERIFY(main.CreateNetwork(s));
        // Opened after the fact, it lists what happened meanwhile.
        main.Action(QStringLiteral("System Log window"))->trigger();
        QVERIFY(main.SystemLog()->IsLogOn());
        QStringList shown;
        for (int i = 0; i < main.SystemLog()->CommunicationList()->topLevelItemCount(); ++i)
            shown.append(main.SystemLog()->CommunicationList()->topLevelItem(i)->text(2));
        QVERIFY(shown.contains(QStringLiteral("Program started.")));
        QVERIFY(shown.contains(QString::fromUtf8("Hálózat (Network) hozzáadva: Node [00], com port: /dev/null")));
    }

    void secondCopyRaisesTheFirst()
    {
        PrivateFolders folders;
        TSingleInstance first;
        QVERIFY(first.TryBecomeFirst());
        // The lock lies under the redirected runtime folder, where the second copy looks for it.
        QVERIFY(first.LockPath().startsWith(folders.runtime()));
        int raised = 0;
        first.OnRaiseRequest = [&] { ++raised; };
        QProcess second;
        // A real second copy of the program, which finds the lock and must ask the first copy to
        // come forward.
        second.start(QStringLiteral(ORVEX_APP_PROGRAM), {QStringLiteral("--no-splash")});
        QVERIFY(second.waitForStarted());
        // The second copy ends by itself with code 0 instead of opening a window; 20 seconds
        // leaves room for a slow start.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        // The first copy's raise handler runs exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(raised, 1, 5000);
        // It says what it did on its terminal.
        QVERIFY(second.readAllStandardOutput().contains("Orvex is already running; its window was brought to the front."));
    }

    // "orvex --view FILE" while a copy runs: the file goes to that copy with its full path
    // (the running copy's working folder is not the caller's), and the caller ends.
    void secondCopyHandsOverAFileToView()
    {
        PrivateFolders folders;
        TSingleInstance first;
        QVERIFY(first.TryBecomeFirst());
        int raised = 0;
        QStringList opened;
        first.OnRaiseRequest = [&] { ++raised; };
        first.OnOpenRequest = [&](const QString &path) { opened << path; };
        const QString work = folders.dir.path() + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work));
        QProcess second;
        // The caller's working folder differs from this process's, so only a path resolved by the
        // caller can be right.
        second.setWorkingDirectory(work);
        second.start(QStringLiteral(ORVEX_APP_PROGRAM),
                     {QStringLiteral("--no-splash"), QStringLiteral("--view"), QString::fromUtf8("éjszaka 1.dat")});
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
        // The path arrives whole: the caller's working folder joined with the name, letters
        // intact.
        QCOMPARE(opened.first(), work + QString::fromUtf8("/éjszaka 1.dat"));
        // Handing over a file to view does not raise the first copy.
        QCOMPARE(raised, 0);
        QVERIFY(second.readAllStandardOutput().contains("Orvex is already running; the file was handed to it to view."));
    }

    // What reaches the socket is judged before it is used: a relative path, a line without
    // its end or one far too long opens nothing, and the copy still answers afterwards.
    void handOverRefusesBadRequests()
    {
        PrivateFolders folders;
        TSingleInstance first;
        QVERIFY(first.TryBecomeFirst());
        QStringList opened;
        int raised = 0;
        first.OnOpenRequest = [&](const QString &path) { opened << path; };
        first.OnRaiseRequest = [&] { ++raised; };
        // Each request uses its own connection, waits until every byte is written, then
        // disconnects.
        auto send = [&](const QByteArray &bytes) {
            QLocalSocket s;
            s.connectToServer(first.SocketPath());
            QVERIFY(s.waitForConnected(2000));
            s.write(bytes);
            while (s.bytesToWrite() > 0)
                QVERIFY(s.waitForBytesWritten(2000));
            s.disconnectFromServer();
        };
        // Refused in turn: a relative path, a line with no end, a path of over 100000 characters,
        // and an unknown word.
        send("open\trelative.dat\n");
        send("open\t/tmp/no-line-end.dat");
        send("open\t/" + QByteArray(100000, 'a') + "\n");
        send("shutdown\n");
        // A request after those is served, and it is the only one.
        TSingleInstance later;
        // The path comes back normalised: /tmp/a/../night.dat becomes /tmp/night.dat.
        QVERIFY(later.OpenInRunningCopy(QStringLiteral("/tmp/a/../night.dat")));
        QTRY_VERIFY(!opened.isEmpty());
        QCOMPARE(opened, QStringList{QStringLiteral("/tmp/night.dat")});
        QVERIFY(later.RaiseRunningCopy());
        QTRY_COMPARE(raised, 1);
        // Still one path after the raise request, so none of the refused requests was served late.
        QCOMPARE(opened.size(), 1);
    }

    void broughtToTheFrontAsItIs()
    {
        PrivateFolders folders;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        main.showMaximized();
        QVERIFY(main.isMaximized());
        // Bringing a maximised window forward leaves it maximised.
        main.BringToFront();
        QVERIFY(main.isMaximized());
        // A minimised window comes back as it was before.
        main.showMinimized();
        // From minimised it returns to the maximised state it had before.
        main.BringToFront();
        QVERIFY(!main.isMinimized());
        QVERIFY(main.isMaximized());
    }

    void severalCopiesWhenAllowed()
    {
        PrivateFolders folders;
        TSingleInstance first;
        QVERIFY(first.TryBecomeFirst());
        // The program's own configuration folder, named after the program.
        const TSettingsLocation loc = TSettingsFileLocator::Locate(folders.config() + QStringLiteral("/orvex"));
        // The setting goes into the file the program itself will find, and false allows several
        // copies.
        QSettings(loc.Path, QSettings::IniFormat).setValue(QStringLiteral("MainForm/Only_be_start_once"), false);
        int raised = 0;
        first.OnRaiseRequest = [&] { ++raised; };
        // The screenshot driver starts the program the same way and fails at once without a
        // simulated loop (exit code 3): a copy that gets that far did not hand over to the first.
        QProcess second;
        // If this copy had handed over to the first, it would end early and the raise count would
        // change; ending with 3 shows it ran on past the check.
        second.start(QStringLiteral(ORVEX_SCREENSHOT_PROGRAM),
                     {QStringLiteral("--output"), folders.dir.path() + QStringLiteral("/x.png")});
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 3);
        QCOMPARE(raised, 0);
    }

    // Asked to stop by a signal (a logout, a closed terminal, Ctrl-C), the program ends as
    // its own Quit ends it: settings saved, exit code 0, not killed half-way.
    void stopSignalsCloseCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stopSignalsCloseCleanly()
    {
        QFETCH(int, signal);
        PrivateFolders folders;
        const TSettingsLocation loc = TSettingsFileLocator::Locate(folders.config() + QStringLiteral("/orvex"));
        QProcess app;
        app.start(QStringLiteral(ORVEX_APP_PROGRAM), {QStringLiteral("--no-splash")});
        QVERIFY(app.waitForStarted());
        // Up once it holds the single-instance lock; the handlers follow right after it.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(folders.runtime()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).isEmpty(),
                                 20000);
        QTest::qWait(1000);
        // Before the signal no Program_Version is saved, so finding it afterwards shows the
        // settings were written on the way out.
        QVERIFY(!QFile::exists(loc.Path) || !QSettings(loc.Path, QSettings::IniFormat).contains(QStringLiteral("MainForm/Program_Version")));
        ::kill(pid_t(app.processId()), signal);
        QVERIFY(app.waitForFinished(20000));
        // A process killed by the signal would be a crash exit; a normal exit with code 0 shows
        // the signal was handled like Quit.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(QSettings(loc.Path, QSettings::IniFormat).contains(QStringLiteral("MainForm/Program_Version")));
    }

    void staleLockIsTakenOver()
    {
        PrivateFolders folders;
        {
            TSingleInstance gone;
            // Whatever gone leaves behind when it is destroyed must not keep next from becoming
            // first.
            QVERIFY(gone.TryBecomeFirst());
        }
        TSingleInstance next;
        QVERIFY(next.TryBecomeFirst());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
