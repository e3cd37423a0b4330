// SPDX-License-Identifier: GPL-3.0-or-later
// The splash screen builds the first port list on the list's own thread and writes each of
// the list's progress messages as they come, then "Complete." at the list's end event.
#include "app/splash_form.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvex;

class TestSplashForm : public QObject {
    Q_OBJECT
private slots:
    void showsTheListsProgress()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // No system port; one named port (as a simulator's link is).
        const QString link = dir.filePath(QStringLiteral("link"));
        QFile f(link);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        TAppPortList list;
        TPortScanRoots roots;
        roots.SysRoot = dir.filePath(QStringLiteral("sys"));
        roots.DevRoot = dir.filePath(QStringLiteral("dev"));
        roots.Bluetooth = nullptr;
        roots.LockDirs = {};
        list.SetRoots(roots);
        list.AddExtraPort({link, true});
        TCPLThread builder(&list);
        bool done = false;
        QStringList messages;
        auto *splash = new TSplashForm(QStringLiteral("1.0"), QStringLiteral("2026"));
        QPointer<TSplashForm> alive(splash);
        splash->show();
        splash->Run(&list, &builder, [&] {
            done = true;
            messages = alive->Messages();
            QCOMPARE(alive->Step(), 24); // the bar is full at the end
        }, 0, 0);
        QTRY_VERIFY(done);
        QCOMPARE(list.Items().size(), 1);
        QVERIFY(list.ListCreateOk());
        QTRY_VERIFY(!alive); // it closes itself
        // Started, one port found and added, its lock looked at, the USB look, the end.
        const QStringList expected{
            QStringLiteral("Starting..."),
            QString(), // a pass starts with the idle state's empty message
            QStringLiteral("Start Search Communication ports..."),
            QStringLiteral("Ok, Found port..."),
            QStringLiteral("Ok, Found port and add to list..."),
            QStringLiteral("Ok, test port used other program..."),
            QStringLiteral("No, port is free..."),
            QStringLiteral("Start Update USB Modems list..."),
            QStringLiteral("Not Found USB Modem"),
            QStringLiteral("End Search/Update Communication port list."),
            QStringLiteral("Complete."),
        };
        QCOMPARE(messages, expected);
    }
};

QTEST_MAIN(TestSplashForm)
#include "tst_splash_form.moc"
