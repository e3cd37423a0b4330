// SPDX-License-Identifier: GPL-3.0-or-later
// A network's settings in the settings file: its own keys written and read back, defaults
// for what is missing or unreadable, and addresses and retries kept in range.
#include "network/network_settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvex;

// Checks that TNodeNetworkSettingsHolder keeps its values through an INI file, and that it falls
// back to defaults or limits when a key is missing, unreadable or out of range.
class TestSettingsIni : public QObject {
    Q_OBJECT
private slots:
    // Sets every field to a value other than its default, writes the holder into the
    // DefaultNetworkSettings group, then reopens the file and reads each value back.
    void roundTrip()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("s.ini"));
        TNodeNetworkSettingsHolder out;
        out.BeginUpdate();
        out.SetSelectedComPort(QStringLiteral("/dev/serial/by-id/usb-modem"));
        out.SetCycleTime(450);
        out.SetGapTime(60);
        out.SetSpecialDetectOn(true);
        out.SetSDStartAddress(3);
        out.SetSDEndAddress(40);
        out.SetMaxRetryCount(4);
        out.SetOnlyFirstDetect(true);
        out.SetFullAddressRangeOn(true);
        out.SetFrameEndDetection(false);
        out.SetNoOtherMaster(true);
        out.SetFastScanOn(true);
        out.SetFastScanNoAnswerTime(420);
        out.SetAutoRefreshComportList(false);
        out.EndUpdate();
        {
            // The inner scope ends this QSettings before the file is opened again, and its
            // destructor writes the values to disk.
            QSettings ini(file, QSettings::IniFormat);
            ini.beginGroup(QStringLiteral("DefaultNetworkSettings"));
            out.WriteTo(ini);
            ini.endGroup();
        }
        QSettings ini(file, QSettings::IniFormat);
        // The gap time is stored under the key TimeOutTime, so the 60 given to SetGapTime is read
        // back from that key.
        QCOMPARE(ini.value(QStringLiteral("DefaultNetworkSettings/TimeOutTime")).toUInt(), 60u);
        // WriteTo wrote keys relative to the group, so the reader must enter the same group before
        // ReadFrom.
        ini.beginGroup(QStringLiteral("DefaultNetworkSettings"));
        TNodeNetworkSettingsHolder in;
        int changes = 0;
        // Counting OnChange calls shows that ReadFrom reports the many keys it reads as a single
        // change.
        in.OnChange = [&](TNodeNetworkSettingsHolder *) { ++changes; };
        in.ReadFrom(ini);
        QCOMPARE(changes, 1); // one update for the whole read
        QCOMPARE(in.SelectedComPort(), out.SelectedComPort());
        QCOMPARE(in.CycleTime(), 450u);
        QCOMPARE(in.GapTime(), 60u);
        QVERIFY(in.SpecialDetectOn());
        QCOMPARE(int(in.SDStartAddress()), 3);
        QCOMPARE(int(in.SDEndAddress()), 40);
        QCOMPARE(int(in.MaxRetryCount()), 4);
        QVERIFY(in.OnlyFirstDetect());
        QVERIFY(in.FullAddressRangeOn());
        QVERIFY(!in.FrameEndDetection());
        QVERIFY(in.NoOtherMaster());
        QVERIFY(in.FastScanOn());
        QCOMPARE(in.FastScanNoAnswerTime(), 420u);
        // These keys are read inside the group: NoOtherMaster is stored as NoOtherMasterOnLoop and
        // FastScanOn as FastScan.
        QCOMPARE(ini.value(QStringLiteral("NoOtherMasterOnLoop")).toBool(), true);
        QCOMPARE(ini.value(QStringLiteral("FastScan")).toBool(), true);
        QVERIFY(!in.AutoRefreshComportList());
    }

    // Writes keys at the root of an ungrouped file and reads from the root, so the keys this test
    // does not write are missing and take their defaults.
    void badAndMissingValues()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("s.ini"));
        {
            QSettings ini(file, QSettings::IniFormat);
            // A text value that does not convert to a number is ignored, and CycleTime keeps its
            // default.
            ini.setValue(QStringLiteral("CycleTime"), QStringLiteral("fast"));
            // Both addresses are out of range (start 200, end 99 after a start above it), and both
            // read back as 63.
            ini.setValue(QStringLiteral("SearchStartAddress"), 200);
            ini.setValue(QStringLiteral("SearchEndAddress"), 99);
            // A retry count of 70 reads back as 9.
            ini.setValue(QStringLiteral("MaxRetryCount"), 70);
            // A time of 10 is raised to MinFastScanNoAnswerTime.
            ini.setValue(QStringLiteral("FastScanNoAnswerTime"), 10); // below a slave's own time
        }
        QSettings ini(file, QSettings::IniFormat);
        TNodeNetworkSettingsHolder in;
        in.ReadFrom(ini);
        // A default-constructed holder supplies the values that missing or unreadable keys must
        // produce.
        const TNodeNetworkSettingsHolder defaults;
        QCOMPARE(in.CycleTime(), defaults.CycleTime());
        QCOMPARE(in.GapTime(), defaults.GapTime());
        QCOMPARE(int(in.SDStartAddress()), 63);
        QCOMPARE(int(in.SDEndAddress()), 63);
        QCOMPARE(int(in.MaxRetryCount()), 9);
        QCOMPARE(in.FrameEndDetection(), defaults.FrameEndDetection());
        QVERIFY(!in.NoOtherMaster());
        QVERIFY(!in.FastScanOn());
        QCOMPARE(in.FastScanNoAnswerTime(), TNodeNetworkSettingsHolder::MinFastScanNoAnswerTime);
        QVERIFY(in.SelectedComPort().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSettingsIni)
#include "tst_settings_ini.moc"
