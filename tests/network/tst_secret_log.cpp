// SPDX-License-Identifier: GPL-3.0-or-later
// A request that carries the ZR560's service code goes over the loop with the code masked
// in the network's log, as sent and as sent again.
#include "net_rig.h"

#include "devices/hart_qor_zr560.h"

#include <QTest>

using namespace orvex;

class TestSecretLog : public QObject {
    Q_OBJECT

private slots:
    void serviceCodeMasked()
    {
        NetRig rig;
        rig.factory.makeDevice = [] { return std::make_unique<THART_QorZR560>(); };
        rig.AddZr560(0, 0x100);
        rig.DetectAll(0);
        QCOMPARE(rig.net->GetDeviceCount(), 1);
        auto *zr = dynamic_cast<THART_QorZR560 *>(rig.net->GetDevice(0));
        QVERIFY(zr);
        rig.log.Clear_Log();
        QVERIFY(zr->RdStatusHistory());
        QVERIFY(rig.net->SendOneCmd(0));
        rig.Run();
        const QStringList lines = rig.LogLines();
        const QStringList sent = lines.filter(QStringLiteral("OutFrame: "));
        QVERIFY2(!sent.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        for (const QString &line : sent)
            QVERIFY2(line.contains(QStringLiteral(" B4 02 ** ** ")), qPrintable(line));
        QVERIFY2(lines.filter(QStringLiteral("16 C2")).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        // The next request without a secret is shown whole.
        rig.log.Clear_Log();
        QVERIFY(zr->RdParam());
        QVERIFY(rig.net->SendOneCmd(0));
        rig.Run();
        QVERIFY(!rig.LogLines().filter(QStringLiteral(" 84 00 ")).isEmpty());
        QVERIFY(rig.LogLines().filter(QStringLiteral("**")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSecretLog)
#include "tst_secret_log.moc"
