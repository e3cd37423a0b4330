// SPDX-License-Identifier: GPL-3.0-or-later
// What the ZR560 window says about unsent changes and a "Send", against the simulator's
// ZR560: the upload question lists each setting with the device's and the new value and
// unit, a clean Send says so in the status bar, and a Send that stops part-way (a refusal
// skipped or cancelled) offers a read-back after which only what the device holds loses
// its mark.
#include "prg_rig.h"

#include "app/password_dialog.h"
#include "app/zr560/prg_window_zr560.h"
#include "devices/zr560_rules.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "sim/sim_zr560.h"
#include "tables/vmt_holder.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

using namespace orvex;

namespace {

QString nameOf(const Zr560Window &z, int number) { return z.w->Params()->GetItemByPID(number)->Name().trimmed(); }

} // namespace

class TestPrgZr560Unsent : public QObject {
    Q_OBJECT
private slots:
    // Several changes at once: each named with the device's value, the new one and its unit.
    void uploadQuestionListsEachChange()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        const double tank = z.Spin(zp_TankHeight)->value();
        z.Spin(zp_TankHeight)->setValue(tank + 0.5);
        z.Spin(zp_Damping)->setValue(4);
        z.Choose(zp_ErrorMode, 1);
        z.EditTable({{1, 100}, {5, 500}, {10, 800}});
        // Unchanged settings are not listed; a value typed back to the device's is no change.
        z.Spin(zp_DeadZone)->setValue(z.Spin(zp_DeadZone)->value() + 0.1);
        z.Spin(zp_DeadZone)->setValue(z.Spin(zp_DeadZone)->value() - 0.1);
        z.rig.boxes.queue = {TMessageDlg::No};
        z.loop.Clear();
        z.w->SendButton()->click();
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.rig.boxes.texts.size(), 1);
        const QStringList lines = z.rig.boxes.texts.first().split(QStringLiteral("\r\n"));
        const int head = int(lines.indexOf(QStringLiteral("To be written (setting: the device's value -> the new value):")));
        QVERIFY2(head > 0, qPrintable(lines.join(QLatin1Char('|'))));
        const QStringList listed = lines.mid(head + 1);
        const QComboBox *errorMode = z.Combo(zp_ErrorMode);
        const QStringList expected{
            nameOf(z, zp_TankHeight) + QStringLiteral(": %1 m -> %2 m").arg(tank).arg(tank + 0.5),
            nameOf(z, zp_ErrorMode) + QStringLiteral(": %1 -> %2").arg(errorMode->itemText(0), errorMode->itemText(1)),
            nameOf(z, zp_Damping) + QStringLiteral(": 1 sec -> 4 sec"),
            QStringLiteral("Level<=>volume table: 3 point(s)"),
        };
        for (const QString &line : expected)
            QVERIFY2(listed.contains(line), qPrintable(line + QStringLiteral(" not in: ") + listed.join(QLatin1Char('|'))));
        QCOMPARE(listed.size(), expected.size());
        // No: nothing went, everything stays marked.
        QVERIFY(z.loop.heard.isEmpty());
        QVERIFY(z.Spin(zp_TankHeight)->property("unsent").toBool());
        QVERIFY(!z.Spin(zp_DeadZone)->property("unsent").toBool());
    }

    void cleanSendSaysSoInStatusBar()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        z.Spin(zp_TankHeight)->setValue(z.Spin(zp_TankHeight)->value() + 0.5);
        z.Spin(zp_Damping)->setValue(3);
        QVERIFY(z.Send());
        QCOMPARE(z.loop.Commands(), (QList<int>{135, 34}));
        QCOMPARE(z.w->StatusPanelText(0), QStringLiteral("Sent: the device confirmed 2 setting(s)."));
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
    }

    // The device refuses one write: skipped (Ignore) or the whole upload cancelled there.
    // A read-back tells what reached the device; the refused setting stays marked with
    // the device's value beside it, the written one loses its mark.
    void stoppedPartWay_data()
    {
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("written");
        QTest::addColumn<int>("reached");
        QTest::addColumn<int>("missing");
        // The tank height goes with 135, the error delay with 133 (in that order).
        QTest::newRow("tank refused, ignored") << "refuse=135:3:0" << int(TMessageDlg::Ignore) << QList<int>{135, 133}
                                               << int(zp_ErrorDelay) << int(zp_TankHeight);
        QTest::newRow("error delay refused, cancelled") << "refuse=133:3:0" << int(TMessageDlg::Cancel)
                                                        << QList<int>{135, 133} << int(zp_TankHeight)
                                                        << int(zp_ErrorDelay);
    }
    void stoppedPartWay()
    {
        QFETCH(QString, refuse);
        QFETCH(int, answer);
        QFETCH(QList<int>, written);
        QFETCH(int, reached);
        QFETCH(int, missing);
        Zr560Window z({refuse});
        QVERIFY(z.Open());
        const double tankBefore = z.Spin(zp_TankHeight)->value();
        const double delayBefore = z.Spin(zp_ErrorDelay)->value();
        z.Spin(zp_TankHeight)->setValue(tankBefore + 0.5);
        z.Spin(zp_ErrorDelay)->setValue(delayBefore + 10);
        z.rig.boxes.texts.clear();
        // Confirm, answer the refusal, then decline the read-back first.
        QVERIFY(z.Send({TMessageDlg::Yes, answer, TMessageDlg::No}));
        QCOMPARE(z.loop.Commands(), written);
        // The refusal names the command and the device's reason, not the frame check.
        const QString refusal = z.rig.boxes.texts.value(1);
        QVERIFY2(refusal.startsWith(QStringLiteral("Error: The device refused command %1:\r\n").arg(refuse.mid(7, 3))),
                 qPrintable(refusal));
        QVERIFY(!refusal.contains(QStringLiteral("HART: OK")));
        QVERIFY2(z.rig.boxes.lastText().contains(QStringLiteral("Read the device's settings back now?")),
                 qPrintable(z.rig.boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(z.w->StatusPanelText(0).endsWith(QStringLiteral("some settings may have reached the device.")));
        // Not known yet: both stay marked.
        QVERIFY(z.Spin(zp_TankHeight)->property("unsent").toBool());
        QVERIFY(z.Spin(zp_ErrorDelay)->property("unsent").toBool());

        // Again, and this time read back.
        z.rig.boxes.texts.clear();
        QVERIFY(z.Send({TMessageDlg::Yes, answer, TMessageDlg::Yes}));
        QVERIFY(z.rig.Settled());
        QVERIFY(z.loop.Commands().mid(0, written.size()) == written);
        QVERIFY(z.loop.Commands().size() > written.size()); // the read-back
        const QString report = z.rig.boxes.lastText();
        QVERIFY2(report.startsWith(QStringLiteral("Reached the device:\r\n") + nameOf(z, reached) + QStringLiteral("\r\n\r\n")
                                   + QStringLiteral("Not written (still marked):\r\n") + nameOf(z, missing)
                                   + QStringLiteral(" (the device holds ")),
                 qPrintable(report));
        QVERIFY(!z.Spin(reached)->property("unsent").toBool());
        QVERIFY(z.Spin(missing)->property("unsent").toBool());
        QCOMPARE(z.Spin(missing)->value(), missing == zp_TankHeight ? tankBefore + 0.5 : delayBefore + 10);
        QVERIFY(z.w->IsChangeWhicheverDevSettings());
        QCOMPARE(z.w->StatusPanelText(0), QStringLiteral("Read back: 1 change(s) did not reach the device."));
    }

    // A table edit is a change like any other: Send enabled, the close question asks, and a
    // discarded edit is gone when the window opens again (the device's table shows).
    void tableEditTrackedAndDiscarded()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        QCOMPARE(z.w->VMT()->TableSize(), 0);
        QVERIFY(!z.w->SendButton()->isEnabled());
        z.EditTable({{1, 100}, {5, 500}, {10, 800}});
        QVERIFY(z.w->SendButton()->isEnabled());
        QVERIFY(z.w->IsChangeWhicheverDevSettings());
        const auto labels = z.w->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel *l) { return l->text() == QStringLiteral("Points in the table: 3"); }));
        const QString question = QStringLiteral("The settings changed!\r\nDownload the new settings (parameters) into the device?");
        // Cancel: the window and the edit stay.
        z.rig.boxes.texts.clear();
        z.rig.boxes.queue = {TMessageDlg::Cancel};
        z.w->reject();
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.rig.boxes.texts, QStringList{question});
        QVERIFY(z.w->isVisible());
        QCOMPARE(z.w->VMT()->TableSize(), 3);
        // No: closed without sending, the edit dropped.
        z.rig.boxes.texts.clear();
        z.rig.boxes.queue = {TMessageDlg::No};
        z.loop.Clear();
        z.w->reject();
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.rig.boxes.texts, QStringList{question});
        QVERIFY(!z.w->isVisible());
        QVERIFY(z.loop.heard.isEmpty());
        QCOMPARE(z.loop.zr560->TableSize(), uint8_t(0));
        z.w = qobject_cast<THARTQorZR560PrgWForm *>(z.rig.Open());
        QVERIFY(z.w);
        QCOMPARE(z.w->VMT()->TableSize(), 0);
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
        QVERIFY(!z.w->SendButton()->isEnabled());
    }

    // A setting edit discarded at close is gone too: the field shows the device's value.
    void settingEditDiscarded()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        const double tank = z.Spin(zp_TankHeight)->value();
        z.Spin(zp_TankHeight)->setValue(tank + 1);
        z.rig.boxes.queue = {TMessageDlg::No};
        z.w->reject();
        QVERIFY(z.rig.Settled());
        QVERIFY(!z.w->isVisible());
        z.w = qobject_cast<THARTQorZR560PrgWForm *>(z.rig.Open());
        QVERIFY(z.w);
        QCOMPARE(z.Spin(zp_TankHeight)->value(), tank);
        QVERIFY(!z.Spin(zp_TankHeight)->property("unsent").toBool());
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
    }

    // In volume mode the 20 mA limit is the table's last volume once the table is filled:
    // it follows the table, and a value beyond it is kept as typed and shown out of range.
    void volumeMode20mALimitFollowsTable()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        z.rig.boxes.queue = {TMessageDlg::No}; // "Fill the table now?"
        z.Choose(zp_OutputMode, 3);
        z.EditTable({{1, 100}, {5, 500}, {10, 800}});
        QLabel *limit = z.w->Limit20mALabel();
        QVERIFY(limit);
        z.Spin(zp_Value20mA)->setValue(900);
        QCOMPARE(z.Spin(zp_Value20mA)->value(), 900.0);
        QCOMPARE(z.P(zp_Value20mA), 900.0f);
        QVERIFY(!limit->isHidden());
        QVERIFY2(limit->text().startsWith(QStringLiteral("Out of range! The largest value now: 800 ")),
                 qPrintable(limit->text()));
        // A larger table: the same value is within the limit now.
        z.EditTable({{1, 100}, {5, 500}, {10, 1000}});
        QVERIFY(limit->isHidden());
        // A smaller one: out of range again, nothing capped.
        z.EditTable({{1, 100}, {5, 500}});
        QVERIFY(!limit->isHidden());
        QVERIFY(limit->text().startsWith(QStringLiteral("Out of range! The largest value now: 500 ")));
        QCOMPARE(z.Spin(zp_Value20mA)->value(), 900.0);
        // Send refuses it with the reason, nothing goes.
        z.rig.boxes.texts.clear();
        QVERIFY(z.Send());
        QVERIFY(z.loop.heard.isEmpty());
        QVERIFY2(z.rig.boxes.saw(QStringLiteral("Assignment of 20 mA Value is too high! Please correct it!\r\n"
                                                "Possible maximum value: tank height or last point of the volume table")),
                 qPrintable(z.rig.boxes.texts.join(QLatin1Char('|'))));
    }

    // A refused password: Retry asks for the password again instead of sending the same one.
    void wrongPasswordRetryAsksAgain()
    {
        PasswordAnswers passwords;
        Zr560Window z({QStringLiteral("password=tank1")});
        QVERIFY(z.Open());
        passwords.entries = {QStringLiteral("wrong"), QStringLiteral("tank1")};
        z.rig.boxes.texts.clear();
        z.rig.boxes.queue = {TMessageDlg::Retry};
        z.loop.Clear();
        z.w->Button(QStringLiteral("ClearWriteProtect"))->click();
        QVERIFY(z.rig.Settled());
        QTRY_COMPARE(passwords.captions.size(), 2);
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.rig.boxes.texts.size(), 1);
        QVERIFY(z.rig.boxes.texts.first().startsWith(QStringLiteral("Error: The device is password protected!")));
        QVERIFY(z.rig.boxes.texts.first().endsWith(QStringLiteral("Retry (enter the password again), or Cancel?")));
        QCOMPARE(z.loop.Commands(), (QList<int>{137, 137, 15}));
        QVERIFY(!z.loop.zr560->WriteProtected());
    }

    // Before "Read All" the device page shows no zeros that look like the device's values.
    void devicePageBeforeReadAll()
    {
        Zr560Window z;
        QVERIFY(z.Open(false));
        auto *info = z.w->findChild<QLabel *>(QStringLiteral("DeviceInfo"));
        QVERIFY(info);
        QVERIFY2(info->text().endsWith(QStringLiteral("The settings are not read yet: \"Read All\" reads them.")),
                 qPrintable(info->text()));
        QVERIFY(!info->text().contains(QStringLiteral("Tank height: 0")));
        z.w->ReadAllButton()->click();
        QVERIFY(z.rig.Settled());
        QVERIFY2(info->text().contains(QStringLiteral("Tank height: 12.000 m")), qPrintable(info->text()));
    }
};

QTEST_MAIN(TestPrgZr560Unsent)
#include "tst_prg_zr560_unsent.moc"
