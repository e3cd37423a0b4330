// SPDX-License-Identifier: GPL-3.0-or-later
// Measurement and status windows on device objects without a loop: caption, fields, lamp,
// error display, the level status line, and the status windows' groups and sections.
#include "devices/hart_qor_zr560.h"
#include "app/meas_window.h"
#include "app/status_window.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

using namespace orvex;

namespace {

// Builds the device that every test uses: a ZR560 object when zr560 is set, otherwise the generic
// one. Both get the same identity, tag and descriptor, so captions and device boxes can be
// compared as fixed strings.
std::unique_ptr<THART_Generic> makeDevice(bool zr560)
{
    std::unique_ptr<THART_Generic> d = zr560 ? std::make_unique<THART_QorZR560>() : std::make_unique<THART_Generic>();
    d->DeviceIdentData().SetFactoryID(151);
    d->DeviceIdentData().SetTypeID(236);
    d->DeviceIdentData().SetDevID(0x00A1B2);
    d->SetTag(QStringLiteral("LT-7"));
    d->SetDescriptor(QStringLiteral("SILO"));
    return d;
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot of the
// same name without that suffix.
class TestWindows : public QObject {
    Q_OBJECT
private slots:
    void captionAndDeviceBox()
    {
        auto dev = makeDevice(false);
        THARTGenericMeasWForm w(nullptr, dev.get(), {3, 0}, QRect());
        // The caption shows the factory and type IDs in hex (151 is 0x97, 236 is 0xEC) and the
        // device ID as six hex digits. The first member of the {3, 0} pair appears padded to two
        // digits, as "[03]".
        QCOMPARE(w.windowTitle(), QStringLiteral("Node [03] - [97.EC.00A1B2] LT-7"));
        w.SetDeviceInfoBoxOn(true);
        QCOMPARE(w.FieldText(QStringLiteral("Device ID:")), QStringLiteral("00A1B2"));
        // In the device box the same IDs take four hex digits, so 151 reads "0097" rather than the
        // caption's "97".
        QCOMPARE(w.FieldText(QStringLiteral("Factory ID:")), QStringLiteral("0097"));
        QCOMPARE(w.FieldText(QStringLiteral("Device Type:")), QStringLiteral("00EC"));
        QCOMPARE(w.FieldText(QStringLiteral("Tag:")), QStringLiteral("LT-7"));
        QCOMPARE(w.FieldText(QStringLiteral("Descriptor:")), QStringLiteral("SILO"));
    }

    void genericFields_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid values") << true;
        QTest::newRow("values not valid") << false;
    }
    // Runs once for each row of genericFields_data, so the same values are checked with the valid
    // state set both ways.
    void genericFields()
    {
        QFETCH(bool, valid);
        auto dev = makeDevice(false);
        THART_GenericMeasBlock *b = dev->MeasBlock();
        // The values are set between BeginUpdate and EndUpdate, and the valid state only after
        // that, so the window built next sees one finished block.
        b->BeginUpdate();
        b->SetPV(12.3456f);
        b->SetPVUnit(QStringLiteral("m"));
        b->SetCurrent(4.5f);
        b->SetPercent(3.125f);
        b->SetQV(-1.0f);
        b->SetQVUnit(QStringLiteral("degC"));
        b->EndUpdate();
        b->SetValidState(valid);
        THARTGenericMeasWForm w(nullptr, dev.get(), {0, 0}, QRect());
        w.UpdateMeasValueInWindow();
        // Values that are not valid stay readable, greyed, with a hint; their time is not renewed.
        QCOMPARE(w.FieldText(QStringLiteral("Primary value:")), QStringLiteral("12.346 m"));
        // The current keeps two decimals and is followed by the percent, so 3.125 shows as "3.13
        // %". The primary value and QV keep three decimals and their unit.
        QCOMPARE(w.FieldText(QStringLiteral("Current:")), QStringLiteral("4.50 mA, 3.13 %"));
        QCOMPARE(w.FieldText(QStringLiteral("QV:")), QStringLiteral("-1.000 degC"));
        QCOMPARE(w.ValuesShownValid(), valid);
        QCOMPARE(!w.FieldText(QStringLiteral("Last update:")).isEmpty(), valid);
        // Secondary value and TV were never set, yet all five value fields must carry the same
        // tooltip and text colour.
        for (const char *caption : {"Primary value:", "Current:", "Secondary value:", "TV:", "QV:"}) {
            const QLineEdit *f = w.Field(QString::fromLatin1(caption));
            QCOMPARE(f->toolTip(), valid ? QString() : QStringLiteral("Not valid"));
            QCOMPARE(f->palette().color(QPalette::Text),
                     QApplication::palette(f).color(valid ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        }
    }

    // Each row first drives the lamp to state before, then to state. Most rows start from 3, so
    // only the new state decides the colour. The rows starting from 5, 6 or 8 check which later
    // states keep the red.
    void lamp_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("colour");
        const QColor red(Qt::red);
        QTest::newRow("0 off") << 3 << 0 << QColor();
        QTest::newRow("1 sent") << 3 << 1 << QColor(Qt::yellow);
        QTest::newRow("2 arriving") << 3 << 2 << QColor(0, 128, 0);
        QTest::newRow("3 answered") << 3 << 3 << QColor(0, 255, 0);
        QTest::newRow("4 off") << 3 << 4 << QColor();
        QTest::newRow("5 no answer") << 3 << 5 << red;
        QTest::newRow("6 error") << 3 << 6 << red;
        QTest::newRow("7 off") << 3 << 7 << QColor();
        QTest::newRow("8 transport error") << 3 << 8 << red;
        QTest::newRow("12 off") << 3 << 12 << QColor();
        // A device that did not answer stays red while it is asked again, until it answers.
        QTest::newRow("no answer, pass done") << 5 << 13 << red;
        QTest::newRow("no answer, next pass") << 5 << 0 << red;
        QTest::newRow("no answer, asked again") << 5 << 1 << red;
        QTest::newRow("error, asked again") << 6 << 1 << red;
        QTest::newRow("transport error, asked again") << 8 << 1 << red;
        // Once an answer is arriving (2) or complete (3), the red gives way to green, and 7 turns
        // the lamp off.
        QTest::newRow("no answer, answer arriving") << 5 << 2 << QColor(0, 128, 0);
        QTest::newRow("no answer, answered") << 5 << 3 << QColor(0, 255, 0);
        QTest::newRow("no answer, paused") << 5 << 7 << QColor();
    }
    void lamp()
    {
        QFETCH(int, before);
        QFETCH(int, state);
        QFETCH(QColor, colour);
        auto dev = makeDevice(false);
        THARTGenericMeasWForm w(nullptr, dev.get(), {0, 0}, QRect());
        // Two calls are needed because the colour for a state can depend on the state shown before
        // it.
        w.RefreshPollingState(before);
        w.RefreshPollingState(state);
        QCOMPARE(w.PollingLampColor(), colour);
        // Polling ended: off, and the missing answer forgotten.
        w.ResetPollingState();
        QVERIFY(!w.PollingLampColor().isValid());
        // After the reset, state 1 gives yellow again even in rows that ended red.
        w.RefreshPollingState(1);
        QCOMPARE(w.PollingLampColor(), QColor(Qt::yellow));
    }

    void errorDisplayRedrawsOnlyOnChange()
    {
        auto dev = makeDevice(false);
        THARTGenericMeasWForm w(nullptr, dev.get(), {0, 0}, QRect());
        // The counter is read first because building the window may already have redrawn. Only the
        // changes from here on are counted.
        const int start = w.ErrorRedraws();
        // Setting the mode and text the window already shows is no change and costs no redraw.
        w.SetDeviceErrorModeAndRefresh(false, QString());
        QCOMPARE(w.ErrorRedraws(), start);
        w.SetDeviceErrorModeAndRefresh(true, QStringLiteral("No answer!"));
        w.SetDeviceErrorModeAndRefresh(true, QStringLiteral("No answer!"));
        QCOMPARE(w.ErrorRedraws(), start + 1);
        // A new text with the same mode counts as a change, and so does a mode change alone. That
        // makes three redraws: "No answer!" once, then "Busy", then the mode off.
        w.SetDeviceErrorModeAndRefresh(true, QStringLiteral("Busy"));
        w.SetDeviceErrorModeAndRefresh(false, QStringLiteral("Busy"));
        QCOMPARE(w.ErrorRedraws(), start + 3);
        // Switching the combined box on turns on both the error box and the status box. Switching
        // either of them off clears the combined flag.
        w.SetDevieStatusANDErrorBoxOn(true);
        QVERIFY(w.DevieStatusANDErrorBoxOn() && w.DeviceErrorBoxOn() && w.DevieStatusBoxOn());
        w.SetDeviceErrorBoxOn(false);
        QVERIFY(!w.DevieStatusANDErrorBoxOn());
    }

    void levelStatusText_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << false << false << false << "";
        QTest::newRow("full") << true << false << false << "Tank Full";
        QTest::newRow("empty") << false << true << false << "Tank Empty";
        QTest::newRow("lost and full") << true << false << true << "Level Lost, Tank Full";
        QTest::newRow("all") << true << true << true << "Level Lost, Tank Full, Tank Empty";
        QTest::newRow("lost") << false << false << true << "Level Lost";
    }
    // The parts always come in the order Level Lost, Tank Full, Tank Empty, joined by ", ",
    // whatever the order of the arguments. With no flag set the text is empty.
    void levelStatusText()
    {
        QFETCH(bool, full);
        QFETCH(bool, empty);
        QFETCH(bool, lost);
        QFETCH(QString, text);
        QCOMPARE(THARTQorZR560MeasWForm::LevelStatusText(full, empty, lost), text);
    }

    void zr560WindowReadsTheHolder()
    {
        auto dev = makeDevice(true);
        // The ZR560 device object is expected to carry the ZR560 status holder. The cast yields
        // null, and the test stops, if it carries another kind.
        auto *status = dynamic_cast<TAdditionalTransmitterStatusAndErrorZR560 *>(dev->AdditionalTransmitterStatusAndError());
        QVERIFY(status);
        THARTQorZR560MeasWForm w(nullptr, dev.get(), status, {0, 0}, QRect());
        const quint8 bytes[7] = {0, 0, 0, 0, 0, 0, 5};
        // Only the last of the seven bytes is set. The status line and the primary value highlight
        // are taken from the holder when the window updates its values.
        status->SetReceivedBytes(bytes, 7);
        dev->MeasBlock()->SetCurrent(7.25f);
        w.UpdateMeasValueInWindow();
        QCOMPARE(w.StatusLineText(), QStringLiteral("Level Lost, Tank Full"));
        QVERIFY(w.PrimaryValueHighlighted());
        // Unlike the generic window, the ZR560 window shows the current without the percent.
        QCOMPARE(w.FieldText(QStringLiteral("Current:")), QStringLiteral("7.25 mA"));
    }

    void statusWindowWithoutHolder()
    {
        TQorZR560DeviceStatusANDErrorForm w(nullptr);
        // Without a holder, every group shows "-" in place of a value.
        for (TStatusGroupPanel *g : w.Groups())
            QCOMPARE(g->ValueText(), QStringLiteral("-"));
    }

    void statusWindowFollowsItsHolder()
    {
        auto holder = std::make_unique<TAdditionalTransmitterStatusAndErrorZR560>();
        TQorZR560DeviceStatusANDErrorForm w(nullptr);
        w.SetStatusHolder(holder.get());
        const quint8 bytes[7] = {0x40, 0, 0, 0, 0x02, 0, 0};
        holder->SetReceivedBytes(bytes, 7);
        TStatusGroupPanel *hardware = w.GroupByCaption(QStringLiteral("Hardware error"));
        TStatusGroupPanel *measure = w.GroupByCaption(QStringLiteral("Measure error"));
        // The group value is its byte in hex, so 0x40 gives "40", while bits 0 to 5 stay unticked.
        QCOMPARE(hardware->ValueText(), QStringLiteral("40"));
        for (int bit = 0; bit < 6; ++bit)
            QVERIFY(!hardware->ItemTicked(bit)); // bit 6 has no meaning
        // 0x02 in the fifth byte is bit 1, which the measure group shows ticked.
        QVERIFY(measure->ItemTicked(1));
        // When collapsed, the hardware group's header stays uncoloured, while the measure group,
        // with a bit ticked, turns red.
        hardware->SetCollapsed(true);
        QVERIFY(!hardware->HeaderColour().isValid());
        measure->SetCollapsed(true);
        QCOMPARE(measure->HeaderColour(), QColor(Qt::red));
        // The holder goes away: the window forgets it.
        holder.reset();
        // The window notices the holder's destruction without any call from the test, and its
        // groups fall back to "-".
        QCOMPARE(w.StatusHolder(), nullptr);
        QCOMPARE(measure->ValueText(), QStringLiteral("-"));
    }

    void hart7Sections()
    {
        TAdditionalDevStatusAndErrorHV7 holder;
        TH7GenAStatusForm w(nullptr);
        w.SetStatusHolder(&holder);
        // Thirteen zeroed bytes, with 2 (bit 1) in the last byte and 0x08 (bit 3) in byte 6.
        quint8 bytes[13] = {};
        bytes[12] = 2;
        bytes[6] = 0x08;
        holder.SetReceivedBytes(bytes, 13);
        TStatusGroupPanel *s3 = w.GroupByCaption(QStringLiteral("Standardized Status 3:"));
        QVERIFY(s3);
        QVERIFY(s3->ItemTicked(1));
        // A ticked bit can still have "-" as its text.
        QCOMPARE(s3->Group().BitTexts.at(1), QStringLiteral("-"));
        QVERIFY(w.GroupByCaption(QStringLiteral("Extended Status:"))->ItemTicked(3));
        // Byte 13 was not received.
        QCOMPARE(w.GroupByCaption(QStringLiteral("Analog Channel Fixed:"))->ValueText(), QStringLiteral("-"));
        // No severity colours in the HART 7 window.
        w.CollapseAllBox()->setChecked(true);
        QVERIFY(!s3->HeaderColour().isValid());
    }

    void hart5Sections()
    {
        TAdditionalTransmitterStatusAndError holder;
        TH5GenAStatusForm w(nullptr);
        w.SetStatusHolder(&holder);
        quint8 bytes[12] = {};
        // 0x11 in byte 6 is shown as the hex value "11". 0x01 in byte 9 ticks bit 0 of the first
        // saturation group, whose text names output 9.
        bytes[6] = 0x11;
        bytes[9] = 0x01;
        holder.SetReceivedBytes(bytes, 12);
        QCOMPARE(w.GroupByCaption(QStringLiteral("Operating Mode 1:"))->ValueText(), QStringLiteral("11"));
        TStatusGroupPanel *sat1 = w.GroupByCaption(QStringLiteral("Analog Output Saturated 1:"));
        QVERIFY(sat1->ItemTicked(0));
        QCOMPARE(sat1->Group().BitTexts.at(0), QStringLiteral("Analog Output 9 Saturated"));
        // The Analog Output Fixed 1 group still shows "-" with these twelve bytes.
        QCOMPARE(w.GroupByCaption(QStringLiteral("Analog Output Fixed 1:"))->ValueText(), QStringLiteral("-"));
        // The HART 5 window holds 25 groups in all.
        QCOMPARE(w.Groups().size(), 25);
    }
};

// QTEST_MAIN creates the application object that the widgets and palette checks need, then runs
// every private slot.
QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
