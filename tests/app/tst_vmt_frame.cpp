// SPDX-License-Identifier: GPL-3.0-or-later
// The level-to-volume table frames on their own (offscreen): rows and plot, adding with the
// maximum size message, inserting, editing with units, emptying and deleting points, the
// table check's messages, loading and saving files with the identity and overwrite
// questions; and the ZR560 frame's selector, checked mode, and Send, Get and Delete all
// against the hartsim program, which must hear exactly the table's commands.
#include "app_rig.h"

#include "app/vmt_list_frame.h"
#include "app/zr560/vmt_list_frame_zr560.h"
#include "app/vmt_pair_dialog.h"
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "devices/hart_qor_zr560.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "params/param_text.h"
#include "support/hartsim_process.h"
#include "tables/vmt_save_and_loader.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/qt_serial_line.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <bit>

using namespace orvex;

namespace {

using Points = QList<QPair<float, float>>;

// A number as the list shows it ("%0.3f" with the user's separator).
QString shown(const char *pointText)
{
    // Only the dot is swapped for the user's separator. The caller therefore passes the text with
    // the decimals the widget shows: three in a list cell ("1500.250") and two in the pair
    // dialog's edit field ("400.50").
    return QString::fromLatin1(pointText).replace(QLatin1Char('.'), UserDecimalSeparator());
}

// Builds one "input output" entry per point, joined by '|', with '-' for each point whose value is
// not valid. For example, {{100, 1}, {300, 3}} gives "100 1|300 3". The numbers go through
// QString::arg(double) with its default format, so a value needing more than six significant
// digits would be rounded in the text compared.
QString values(const TVMTHolder &t)
{
    QStringList s;
    // Walks every row, including empty points, so the string also shows where a point was emptied
    // rather than removed.
    for (int i = 0; i < t.TableSize(); ++i) {
        const TVMTItem &p = *t.Items(i);
        s << (p.ValueOkValid() ? QStringLiteral("%1 %2").arg(double(p.InputValue())).arg(double(p.OutputValue()))
                               : QStringLiteral("-"));
    }
    return s.join(QLatin1Char('|'));
}

void fill(TVMTHolder &t, const Points &points)
{
    // Adds the pairs in list order through AddNewItem, so each lands at the end of the table.
    for (const auto &[in, out] : points)
        t.AddNewItem(in, out);
}

// A ZR560-sized table with millimetres and cubic metres.
struct Table {
    // The holder under test; the frames only point at it, so it must outlive every frame given it.
    TVMTHolder t;
    Table(const Points &points = {})
    {
        // Twenty is the most points the table takes; maximumSize relies on this limit.
        t.SetTableMaxSize(20);
        // Each unit text goes with its code; code 43 comes back from OutputDimCode when
        // addInsertAndEdit checks an edited point.
        t.SetInputAndOutputDimUnit(QStringLiteral("mm"), 49, QStringLiteral("m3"), 43);
        fill(t, points);
    }
};

// Sets the open pair dialog's numbers and presses OK.
void answerPair(TVMTList_Frame &f, const QString &in, const QString &out, const QString &outUnit = QString())
{
    // The helper fails, and returns only from itself, if no visible dialog appears within five
    // seconds; the calling test goes on but is marked failed.
    QVERIFY(QTest::qWaitFor([&] { return f.PairDialog() && f.PairDialog()->isVisible(); }, 5000));
    TVMTPairDialog *d = f.PairDialog();
    d->InputEdit()->setText(in);
    d->OutputEdit()->setText(out);
    // With no unit given, the output unit box keeps the unit the dialog opened with, which is the
    // table's.
    if (!outUnit.isEmpty())
        d->OutputUnitBox()->setEditText(outUnit);
    // Accepting runs the dialog's own checks. For an unreadable number it shows a message and
    // stays open, as addInsertAndEdit shows.
    d->accept();
}

} // namespace

// Runs the plain and ZR560 frames with no device behind them. Message boxes and file dialogs are
// answered by the test.
class TestVMTFrame : public QObject {
    Q_OBJECT
private:
    // One temporary directory is shared by every test function of this object and removed when the
    // object is destroyed.
    QTemporaryDir dir;

private slots:
    // Covers the rows and plot for a table holding one empty point among three valid ones.
    void rowsAndPlot()
    {
        Table tb({{0, 0}, {1500.25f, 12.5f}});
        tb.t.Add(); // an empty point
        tb.t.AddNewItem(3000, 40);
        TVMTList_Frame f;
        f.SetVMTHolder(&tb.t);
        // The empty point still gets a row, so there are four rows for four items.
        QCOMPARE(f.List()->rowCount(), 4);
        // The number column is one-based and two digits wide: row index 1 shows "02".
        QCOMPARE(f.CellText(1, TVMTList_Frame::colNo), QStringLiteral("02"));
        QCOMPARE(f.CellText(1, TVMTList_Frame::colInput), shown("1500.250"));
        QCOMPARE(f.CellText(1, TVMTList_Frame::colInputUnit), QStringLiteral("mm"));
        QCOMPARE(f.CellText(1, TVMTList_Frame::colOutput), shown("12.500"));
        QCOMPARE(f.CellText(1, TVMTList_Frame::colOutputUnit), QStringLiteral("m3"));
        for (int c = 0; c < TVMTList_Frame::colCount; ++c)
            QCOMPARE(f.CellText(2, c), QString()); // the empty point's row
        // The plot leaves out the empty point, so its series has three points while the list has
        // four rows.
        QCOMPARE(f.PlotSeries()->points(), (QList<QPointF>{{0, 0}, {1500.25, 12.5}, {3000, 40}}));
        QCOMPARE(f.LevelAxis()->titleText(), QStringLiteral("Level [mm]"));
        QCOMPARE(f.VolumeAxis()->titleText(), QStringLiteral("Volume [m3]"));
        // Here each axis ends at the largest value in the table: 3000 for level and 40 for volume.
        QCOMPARE(f.LevelAxis()->max(), 3000.0);
        QCOMPARE(f.VolumeAxis()->max(), 40.0);

        // The frame follows the table.
        tb.t.Items(2)->SetInputValue(2000);
        // Filling the empty point through the item alone, without calling SetVMTHolder again, must
        // reach the list and the plot.
        tb.t.Items(2)->SetOutputValue(30);
        QCOMPARE(f.CellText(2, TVMTList_Frame::colInput), shown("2000.000"));
        // The formerly empty point now counts, so the series grows from three points to four.
        QCOMPARE(f.PlotSeries()->count(), 4);
        // Removing the first item drops a row, and row 0 now shows what was row 1.
        tb.t.DelItem(0);
        QCOMPARE(f.List()->rowCount(), 3);
        QCOMPARE(f.CellText(0, TVMTList_Frame::colInput), shown("1500.250"));
        // Detaching with nullptr empties the list and plot. The holder then reports no links left,
        // so the frame no longer hears its changes.
        f.SetVMTHolder(nullptr);
        QCOMPARE(f.List()->rowCount(), 0);
        QCOMPARE(f.PlotSeries()->count(), 0);
        QCOMPARE(tb.t.LinkCount(), 0);
    }

    // An empty unit column keeps the dialog's preset unit. An empty "stored" column means the
    // point is refused.
    void pointInAnotherUnitGoesIntoTheTablesUnit_data()
    {
        QTest::addColumn<QString>("inUnit");
        QTest::addColumn<QString>("outUnit");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("stored"); // empty: refused, the dialog stays open
        QTest::newRow("the table's own units") << QString() << QString() << "5" << "2" << "5 2";
        // The table is in metres, so 500 mm becomes 0.5.
        QTest::newRow("500 mm into a table in m") << "mm" << QString() << "500" << "2" << "0.5 2";
        // 250 cm becomes 2.5 m, and 1500 liter becomes 1.5 cum.
        QTest::newRow("cm and litres") << "cm" << "liter" << "250" << "1500" << "2.5 1.5";
        // A mass unit has no length conversion, so nothing is stored.
        QTest::newRow("a unit of no length") << "kg" << QString() << "5" << "2" << QString();
    }

    void pointInAnotherUnitGoesIntoTheTablesUnit()
    {
        QFETCH(QString, inUnit);
        QFETCH(QString, outUnit);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(QString, stored);
        // Records the text of each message box shown and answers from its queue while it lives.
        BoxAnswers boxes;
        // A device in metres and cubic metres: the table keeps its points in those.
        TVMTHolder t;
        t.SetTableMaxSize(20);
        // Unlike Table, this holder is in metres, so every dialog entry in another unit must be
        // converted.
        t.SetInputAndOutputDimUnit(QStringLiteral("m"), 45, QStringLiteral("cum"), 43);
        TVMTList_Frame f;
        f.SetVMTHolder(&t);
        f.show();
        // Ctrl+Insert opens the add dialog at once; PairDialog is checked right after the key,
        // with no wait.
        QTest::keyClick(f.List(), Qt::Key_Insert, Qt::ControlModifier);
        QVERIFY(f.PairDialog());
        QCOMPARE(f.PairDialog()->InputUnitBox()->currentText(), QStringLiteral("m"));
        QCOMPARE(f.PairDialog()->OutputUnitBox()->currentText(), QStringLiteral("cum"));
        TVMTPairDialog *d = f.PairDialog();
        d->InputEdit()->setText(in);
        d->OutputEdit()->setText(out);
        if (!inUnit.isEmpty())
            d->InputUnitBox()->setEditText(inUnit);
        if (!outUnit.isEmpty())
            d->OutputUnitBox()->setEditText(outUnit);
        d->accept();
        // A refused point leaves the table empty, and the message names the failed conversion.
        if (stored.isEmpty()) {
            QCOMPARE(t.TableSize(), 0);
            QVERIFY(boxes.lastText().contains(QStringLiteral("cannot be converted")));
            return;
        }
        QCOMPARE(values(t), stored);
        // Stored points always carry the table's unit texts, whatever unit was typed.
        QCOMPARE(t.Items(0)->InputDimStr(), QStringLiteral("m"));
        QCOMPARE(t.Items(0)->OutputDimStr(), QStringLiteral("cum"));
    }

    // Covers adding, inserting and editing through the pair dialog, all in the table's units.
    void addInsertAndEdit()
    {
        BoxAnswers boxes;
        Table tb({{100, 1}, {300, 3}});
        TVMTList_Frame f;
        f.SetVMTHolder(&tb.t);
        f.show();

        // Ctrl+Insert adds at the end, with the table's units offered.
        QTest::keyClick(f.List(), Qt::Key_Insert, Qt::ControlModifier);
        QVERIFY(f.PairDialog());
        // The dialog names the number the new point will get: two points exist, so "No. 03".
        QCOMPARE(f.PairDialog()->NameLabel()->text(), QStringLiteral("No. 03"));
        QCOMPARE(f.PairDialog()->InputUnitBox()->currentText(), QStringLiteral("mm"));
        // The input is typed with the user's separator and read back as 400.5.
        answerPair(f, shown("400.5"), QStringLiteral("4"));
        QCOMPARE(values(tb.t), QStringLiteral("100 1|300 3|400.5 4"));

        // Inserted before the selected row.
        f.SelectRows({1});
        f.Action(QString::fromLatin1(TVMTList_Frame::kInsertNewItem))->trigger();
        QCOMPARE(f.PairDialog()->NameLabel()->text(), QStringLiteral("No. 02"));
        answerPair(f, QStringLiteral("200"), QStringLiteral("2"));
        QCOMPARE(values(tb.t), QStringLiteral("100 1|200 2|300 3|400.5 4"));

        // Enter edits the selected point. A number entered in another unit is converted into
        // the table's unit: the device reads the table's numbers in its own units.
        f.SelectRows({3});
        QTest::keyClick(f.List(), Qt::Key_Return);
        QCOMPARE(f.PairDialog()->NameLabel()->text(), QStringLiteral("No. 04"));
        // The edit field shows the point's value with two decimals and the user's separator.
        QCOMPARE(f.PairDialog()->InputEdit()->text(), shown("400.50"));
        // 4250 liter becomes 4.25 in the table's m3, so the output unit and its code stay those of
        // the table.
        answerPair(f, QStringLiteral("450"), shown("4250"), QStringLiteral("liter"));
        QCOMPARE(values(tb.t), QStringLiteral("100 1|200 2|300 3|450 4.25"));
        QCOMPARE(tb.t.Items(3)->OutputDimStr(), QStringLiteral("m3"));
        QCOMPARE(int(tb.t.Items(3)->OutputDimCode()), 43);
        QCOMPARE(f.CellText(3, TVMTList_Frame::colOutputUnit), QStringLiteral("m3"));

        // A number that does not read keeps the dialog open.
        f.SelectRows({0});
        QTest::keyClick(f.List(), Qt::Key_Return);
        TVMTPairDialog *d = f.PairDialog();
        d->OutputEdit()->setText(QStringLiteral("ten"));
        d->accept();
        QCOMPARE(boxes.lastText(), QStringLiteral("The output value is not a number!"));
        // The dialog stays open after the message. Reject is what closes it without a change, as
        // the unchanged values show.
        QVERIFY(d->isVisible());
        d->reject();
        QCOMPARE(values(tb.t), QStringLiteral("100 1|200 2|300 3|450 4.25"));
    }

    // A ZR560 table of 20 points takes no more: the warning, and no dialog.
    void maximumSize()
    {
        BoxAnswers boxes;
        Table tb;
        for (int i = 1; i <= 19; ++i)
            tb.t.AddNewItem(float(i), float(i * 10));
        TVMTList_Frame f;
        f.SetVMTHolder(&tb.t);
        QVERIFY(f.Action(QString::fromLatin1(TVMTList_Frame::kAddNewItem))->isEnabled());
        f.AddNewItem();
        answerPair(f, QStringLiteral("20"), QStringLiteral("200"));
        QCOMPARE(tb.t.TableSize(), 20);
        // At twenty points both the add and insert actions turn off.
        QVERIFY(!f.Action(QString::fromLatin1(TVMTList_Frame::kAddNewItem))->isEnabled());
        QVERIFY(!f.Action(QString::fromLatin1(TVMTList_Frame::kInsertNewItem))->isEnabled());
        // The shortcut goes through the disabled action, so neither a dialog nor a message
        // appears.
        QTest::keyClick(f.List(), Qt::Key_Insert, Qt::ControlModifier); // the entry is off
        QVERIFY(boxes.texts.isEmpty());
        // Calling AddNewItem directly bypasses the action and gives the warning instead of a
        // dialog.
        f.AddNewItem();
        QCOMPARE(boxes.texts,
                 QStringList{QStringLiteral("You can not add more items, reached the maximum number of items!")});
        QVERIFY(!f.PairDialog());
        // The holder itself refuses a size above its maximum and keeps twenty points.
        QVERIFY(!tb.t.SetTableSize(25));
        QCOMPARE(tb.t.TableSize(), 20);
    }

    // Covers emptying and removing points, selection helpers, renumbering, and which actions a
    // table with no points leaves on.
    void emptyingAndDeleting()
    {
        Table tb({{1, 10}, {2, 20}, {3, 30}, {4, 40}});
        TVMTList_Frame f;
        f.SetVMTHolder(&tb.t);
        f.SelectRows({1, 2});
        // Delete empties the selected points but keeps their rows, shown as '-'.
        QTest::keyClick(f.List(), Qt::Key_Delete);
        QCOMPARE(values(tb.t), QStringLiteral("1 10|-|-|4 40"));
        QCOMPARE(f.CellText(1, TVMTList_Frame::colInput), QString());
        f.SelectRows({0});
        // Inverting the selection of {0} selects every other row: {1, 2, 3}.
        f.SelectInvertRows();
        QCOMPARE(f.SelectedRows(), (QList<int>{1, 2, 3}));
        // Ctrl+Delete removes the selected points altogether.
        QTest::keyClick(f.List(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(values(tb.t), QStringLiteral("1 10"));
        tb.t.Add();
        tb.t.AddNewItem(5, 50);
        // Only the empty point between the two valid ones is removed.
        f.DeleteEmptyItems();
        QCOMPARE(values(tb.t), QStringLiteral("1 10|5 50"));
        // Removing points does not renumber: the point keeps "03" until ReNumbering gives "02".
        QCOMPARE(f.CellText(1, TVMTList_Frame::colNo), QStringLiteral("03"));
        f.ReNumbering();
        QCOMPARE(f.CellText(1, TVMTList_Frame::colNo), QStringLiteral("02"));
        f.SelectAllRows();
        QCOMPARE(f.SelectedRows().size(), 2);
        f.DeselectAllRows();
        QVERIFY(f.SelectedRows().isEmpty());
        // The points are emptied but both items stay, hence "-|-".
        f.DeleteAllContents();
        QCOMPARE(values(tb.t), QStringLiteral("-|-"));
        tb.t.DelAllItems();
        // With no items left, edit, delete, renumber and check are all off; the failing action's
        // name is the message.
        for (const char *t : {TVMTList_Frame::kEditItem, TVMTList_Frame::kDeleteItems, TVMTList_Frame::kRenumbering,
                              TVMTList_Frame::kCheckTable})
            QVERIFY2(!f.Action(QString::fromLatin1(t))->isEnabled(), t);
        QVERIFY(f.Action(QString::fromLatin1(TVMTList_Frame::kAddNewItem))->isEnabled());
    }

    // "code" and "at" are what CheckVMTTable reports; at is the one-based row at fault, or -1 when
    // none is.
    void check_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("message");
        QTest::newRow("increasing") << Points{{0, 0}, {1, 10}, {2, 20}} << 0 << -1
                                    << QStringLiteral("The table is correct!");
        // A repeated input gives code 1 at row 2, and the message shows them as [2/1], row first.
        QTest::newRow("input repeats") << Points{{1, 10}, {1, 20}} << 1 << 2
                                       << QStringLiteral("The table values are not strictly monotone increasing! [2/1] "
                                                         "\r\nPlease check your values!");
        // A falling output gives code 2, shown as [2/2].
        QTest::newRow("output falls") << Points{{1, 20}, {2, 10}} << 2 << 2
                                      << QStringLiteral("The table values are not strictly monotone increasing! [2/2] "
                                                        "\r\nPlease check your values!");
        // A single point is reported with code -1 at row 1. A zero first input with a non-zero
        // output gets one message, and all zeros get another.
        QTest::newRow("single with zero") << Points{{0, 5}} << -1 << 1
                                          << QStringLiteral("The first table element is zero (0)!\r\nPlease check your "
                                                            "values!");
        QTest::newRow("single zeros") << Points{{0, 0}} << -1 << 1
                                      << QStringLiteral("The table contains values of only 0.0 items! \r\n Please "
                                                        "check the values");
    }
    // Checks each table both through CheckVMTTable and through the check action's message box.
    void check()
    {
        QFETCH(Points, points);
        QFETCH(int, code);
        QFETCH(int, at);
        QFETCH(QString, message);
        BoxAnswers boxes;
        Table tb(points);
        TVMTList_Frame f;
        f.SetVMTHolder(&tb.t);
        // Both outputs start at 99, so the test sees that the check wrote them.
        int c = 99, h = 99;
        // The check returns true exactly when the code is 0.
        QCOMPARE(f.CheckVMTTable(c, h), code == 0);
        QCOMPARE(c, code);
        QCOMPARE(h, at);
        f.Action(QString::fromLatin1(TVMTList_Frame::kCheckTable))->trigger();
        QCOMPARE(boxes.texts, QStringList{message});
        // For a failing table, the action selects the offending row, at - 1 being the zero-based
        // index.
        if (at > 0)
            QCOMPARE(f.SelectedRows(), QList<int>{at - 1});
    }

    // Covers loading a CSV file, a file that fails to load, and a file from another device type.
    void loadFiles()
    {
        BoxAnswers boxes;
        TDeviceIdentData zr560;
        // The frame's device identity; the other device below shares factory 151 but has type 100.
        zr560.SetFactoryID(151);
        zr560.SetTypeID(236);
        Table tb({{7, 70}});
        TVMTList_Frame f;
        f.SetVMTHolder(&tb.t);
        f.SetDeviceInfo(&zr560);

        const QString csv = dir.filePath(QStringLiteral("l.csv"));
        {
            QFile file(csv);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A header carrying the units, ';' between values and CRLF line ends.
            file.write("Source [mm];Output [m3]\r\n100;1\r\n200;2\r\n");
        }
        QStringList asked;
        // Replaces the file dialog: it records each caption asked and always answers with the CSV
        // path.
        TMessageDlg::SetFileAnswerer([&](const QString &caption) {
            asked << caption;
            return csv;
        });
        f.Action(QString::fromLatin1(TVMTList_Frame::kLoadFromFile))->trigger();
        // Resets the answerer at once so no later test gets this path.
        TMessageDlg::SetFileAnswerer({});
        QCOMPARE(asked, QStringList{QStringLiteral("Load VMT list from file...")});
        // Loading replaces the whole table: the earlier 7 70 point is gone.
        QCOMPARE(values(tb.t), QStringLiteral("100 1|200 2"));
        QCOMPARE(f.List()->rowCount(), 2);
        QVERIFY(boxes.texts.isEmpty());

        // A file that does not load says so and leaves the table.
        const QString bad = dir.filePath(QStringLiteral("bad.csv"));
        {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Source [mm];Output [m3]\r\nx;y\r\n");
        }
        // A value that does not read makes LoadFile return false with a message, and the table is
        // unchanged.
        QVERIFY(!f.LoadFile(bad));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("The file failed to load!\r\nCheck the file!")});
        QCOMPARE(values(tb.t), QStringLiteral("100 1|200 2"));

        // Another device's file: No keeps the table, Yes loads it.
        TVMTHolder other;
        other.AddNewItem(5, 50);
        TDeviceIdentData otherDevice;
        otherDevice.SetFactoryID(151);
        otherDevice.SetTypeID(100);
        TVMTSaveAndLoader saver;
        saver.SetSavingVMTHolder(&other);
        saver.SetDeviceInfo(&otherDevice);
        const QString lin = dir.filePath(QStringLiteral("other.lin"));
        // Writes the other device's identity into the .lin file, which is what makes the loader
        // ask.
        QCOMPARE(saver.SaveToFile(lin, true), 1);
        const QString question = QStringLiteral("The device type does not match the current one!\r\nAre you sure you "
                                                "want to continue loading the data from the file?");
        boxes.texts.clear();
        boxes.queue = {TMessageDlg::No};
        // No makes LoadFile return false and leaves the table.
        QVERIFY(!f.LoadFile(lin));
        QCOMPARE(boxes.texts, QStringList{question});
        QCOMPARE(values(tb.t), QStringLiteral("100 1|200 2"));
        boxes.texts.clear();
        boxes.queue = {TMessageDlg::Yes};
        // Yes loads the other device's point; the return value is not checked here.
        f.LoadFile(lin);
        QCOMPARE(boxes.texts, QStringList{question});
        QCOMPARE(values(tb.t), QStringLiteral("5 50"));
    }

    // Covers saving under a typed name, with the file dialog's filter, and the overwrite question.
    void saveFiles()
    {
        BoxAnswers boxes;
        Table tb({{100, 1}, {200, 2}});
        TVMTList_Frame f;
        f.SetVMTHolder(&tb.t);
        QStringList names{dir.filePath(QStringLiteral("saved")), dir.filePath(QStringLiteral("saved.csv"))};
        // Answers each file dialog with the next queued name, then with an empty name once the
        // queue runs out.
        TMessageDlg::SetFileAnswerer([&](const QString &) { return names.isEmpty() ? QString() : names.takeFirst(); });
        // The name has no extension, so the table file extension .lin is added.
        f.SaveToFileDialog(); // no extension: the table file's
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("saved.lin"))));
        f.SaveToFileDialog(); // the table text filter
        QVERIFY(QFile(dir.filePath(QStringLiteral("saved.csv"))).size() > 0);
        QVERIFY(boxes.texts.isEmpty());

        // An existing file: Cancel goes back to the dialog (which is cancelled here), Yes
        // replaces the file.
        tb.t.AddNewItem(300, 3);
        names = {dir.filePath(QStringLiteral("saved.csv"))};
        boxes.queue = {TMessageDlg::Cancel};
        // Cancel brings the file dialog back, which now gets an empty name and so ends the save.
        f.SaveToFileDialog();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("The file already exists!\r\nOverwrite?")});
        TVMTHolder back;
        TVMTSaveAndLoader l;
        l.SetSavingVMTHolder(&back);
        // The file still holds the two points from before: Cancel wrote nothing.
        QCOMPARE(l.LoadFromFile(dir.filePath(QStringLiteral("saved.csv"))), 2);
        names = {dir.filePath(QStringLiteral("saved.csv"))};
        boxes.queue = {TMessageDlg::Yes};
        f.SaveToFileDialog();
        // Yes rewrote the file, which now reads back three points.
        QCOMPARE(l.LoadFromFile(dir.filePath(QStringLiteral("saved.csv"))), 3);
        TMessageDlg::SetFileAnswerer({});
    }

    // The name typed wins over the filter the dialog still shows.
    void saveFileNameFollowsTypedExtension_data()
    {
        // "filter" is the index chosen in the save dialog: 0 is the table file (.lin), 1 the table
        // text (.csv).
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("saved");
        QTest::newRow("csv typed, table file filter") << "/d/name.csv" << 0 << "/d/name.csv";
        // A known extension is recognised in any case and kept as typed.
        QTest::newRow("lin typed, table text filter") << "/d/name.LIN" << 1 << "/d/name.LIN";
        QTest::newRow("no extension, table file filter") << "/d/name" << 0 << "/d/name.lin";
        QTest::newRow("no extension, table text filter") << "/d/name" << 1 << "/d/name.csv";
        // An unknown extension is kept, and the filter's extension is added after it.
        QTest::newRow("another extension") << "/d/name.txt" << 1 << "/d/name.txt.csv";
    }
    void saveFileNameFollowsTypedExtension()
    {
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(QString, saved);
        // VMTSaveFileName works on the text alone and opens no dialog.
        QCOMPARE(VMTSaveFileName(typed, filter), saved);
    }

    // Covers the device actions, which do nothing themselves and only call the owner's callbacks
    // with the frame.
    void deviceEventsGoToTheOwner()
    {
        Table tb({{1, 10}});
        TVMTList_Frame f;
        f.SetVMTHolder(&tb.t);
        QStringList heard;
        f.OnVMTGetButton = [&](TVMTList_Frame *) { heard << QStringLiteral("get"); };
        f.OnVMTSendButton = [&](TVMTList_Frame *) { heard << QStringLiteral("send"); };
        f.OnVMTDelAllButton = [&](TVMTList_Frame *) { heard << QStringLiteral("del"); };
        for (const char *t : {TVMTList_Frame::kGetItems, TVMTList_Frame::kSendItems, TVMTList_Frame::kDeleteAllInDevice})
            f.Action(QString::fromLatin1(t))->trigger();
        // One call per action, in the order triggered.
        QCOMPARE(heard, (QStringList{"get", "send", "del"}));
        f.SetDeviceActionsEnabled(false);
        QVERIFY(!f.Action(QString::fromLatin1(TVMTList_Frame::kSendItems))->isEnabled());
        // Turning the device actions off leaves the file actions on; those are switched
        // separately.
        QVERIFY(f.Action(QString::fromLatin1(TVMTList_Frame::kSaveToFile))->isEnabled());
        f.SetFileActionsEnabled(false);
        QVERIFY(!f.Action(QString::fromLatin1(TVMTList_Frame::kLoadFromFile))->isEnabled());
    }

    // Covers the ZR560 linearization selector and what it reports to its owner.
    void linearizationSelector()
    {
        TVMTList_Frame_ZR560 f;
        QStringList heard;
        f.OnChangeLinItemIndex = [&](TVMTList_Frame_ZR560 *, int i) { heard << QStringLiteral("item %1").arg(i); };
        f.OnChangeParamValue = [&](TVMTList_Frame_ZR560 *, int p, int digit, int v) {
            heard << QStringLiteral("param %1 %2 %3").arg(p).arg(digit).arg(v);
        };
        QCOMPARE(f.LinearizationBox()->itemText(0), QStringLiteral("Linearization off"));
        QCOMPARE(f.LinearizationBox()->itemText(1), QStringLiteral("Linearization on"));
        // Setting the index from code reports only the item change, and no parameter change.
        f.SetLinearizalas_ItemIndex(1);
        QCOMPARE(heard, QStringList{QStringLiteral("item 1")});
        heard.clear();
        f.show();
        // A user choice reports the item and also a parameter change: parameter 20, digit 0, value
        // 0.
        QTest::keyClick(f.LinearizationBox(), Qt::Key_Up); // the user chooses "off"
        QCOMPARE(heard, (QStringList{"item 0", "param 20 0 0"}));
        QCOMPARE(f.Linearizalas_ItemIndex(), 0);
        f.SetLinearizalas_Enabled(false);
        QVERIFY(!f.Linearizalas_Enabled());
    }

    // Covers checked mode, toggled with Ctrl+Shift+F10, which limits Send and Get to the rows
    // checked.
    void checkedMode()
    {
        Table tb({{1, 10}, {2, 20}, {3, 30}});
        TVMTList_Frame_ZR560 f;
        f.SetVMTHolder(&tb.t);
        QAction *sendChecked = f.Action(QString::fromLatin1(TVMTList_Frame_ZR560::kSendChecked));
        // The send-checked action stays hidden until checked mode is on.
        QVERIFY(!sendChecked->isVisible());
        QTest::keyClick(f.List(), Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(f.CheckedModeOn());
        QVERIFY(sendChecked->isVisible());
        // It turns on only once at least one row is checked.
        QVERIFY(!sendChecked->isEnabled()); // nothing checked yet
        f.SetRowChecked(0, true);
        f.SetRowChecked(2, true);
        QVERIFY(sendChecked->isEnabled());
        tb.t.Items(1)->SetStatus(QStringLiteral("old"));
        int sent = 0, got = 0;
        f.OnSendOnlyChecked = [&](TVMTList_Frame_ZR560 *) { ++sent; };
        f.OnGetOnlyChecked = [&](TVMTList_Frame_ZR560 *) { ++got; };
        // With checked rows, Send calls only OnSendOnlyChecked, once.
        f.SendButtonClicked(); // the checked mode with checked rows: only those
        QCOMPARE(sent, 1);
        // The unchecked point's status is cleared too.
        QCOMPARE(tb.t.Items(1)->Status(), QString());
        // The items' Selected flags follow the checks: points 0 and 2.
        QVERIFY(tb.t.Items(0)->Selected() && !tb.t.Items(1)->Selected() && tb.t.Items(2)->Selected());
        f.GetButtonClicked();
        QCOMPARE(got, 1);
        // Get empties the checked points before they are read, and the unchecked point stays.
        QCOMPARE(values(tb.t), QStringLiteral("-|2 20|-"));
        QTest::keyClick(f.List(), Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!f.CheckedModeOn());
        QVERIFY(!sendChecked->isVisible());
        // Leaving checked mode hides the action and clears the checks.
        QVERIFY(!f.RowChecked(0));
    }
};

namespace {

// A network with the ZR560 of a hartsim program (tracing every request) found at address 0.
struct ZR560OnSim {
    // hartsim runs one ZR560 at address 0 and writes a trace line to its standard error for each
    // request it hears.
    testsupport::FastHartsim sim{{QStringLiteral("--device"), QStringLiteral("zr560@0"), QStringLiteral("--trace")}};
    ComLogModel log{1, true};
    std::unique_ptr<THARTNetwork> net;
    // Standard error gathered since the last ClearTrace; Requests reads only this buffer.
    QByteArray trace;

    // Each step runs only if the one before it succeeded. Start is true only for a connected line,
    // a device detected at 0, an idle network and exactly one device.
    bool Start()
    {
        // An empty port means the simulator gave no line to open.
        if (sim.port.isEmpty())
            return false;
        // The slot factory is registered before the network is assembled.
        RegisterDeviceSlotFactory();
        TNodeNetworkSettingsHolder s;
        s.SetSelectedComPort(sim.port);
        s.SetCycleTime(2000);
        s.SetGapTime(100);
        net = AssembleHARTNetwork(nullptr, 7, s, std::make_unique<QtSerialLine>());
        net->ComEngine()->SetLogForm(&log);
        net->ComEngine()->Open();
        return net->ComEngine()->Connected() && net->Detect(0) && Idle() && net->GetDeviceCount() == 1;
    }
    bool Idle()
    {
        // Waits up to a minute for the network to finish its batch.
        return QTest::qWaitFor([this] { return net->GetSystemStatus() == sys_stat_IDLE; }, 60000);
    }
    THART_QorZR560 &Device() { return *dynamic_cast<THART_QorZR560 *>(net->GetDevice(0)); }
    // Waits up to 100 ms for pending output and throws it away, so the next Requests sees only
    // what follows.
    void ClearTrace()
    {
        sim.process.waitForReadyRead(100);
        sim.process.readAllStandardError();
        trace.clear();
    }
    // "cmd first-data-byte" of every long-frame request heard since the last clear.
    QStringList Requests() const
    {
        // Captures the command number and, if present, the first data byte as two hex digits. For
        // example, "cmd 141 data [00 ..." gives "141 00", and a request with no data gives "142"
        // after trimming.
        static const QRegularExpression re(QStringLiteral(" request long .* cmd (\\d+) data \\[([0-9A-F]{2})?"));
        QStringList out;
        for (const QString &line : QString::fromUtf8(trace).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = re.match(line);
            if (m.hasMatch())
                out << (m.captured(1) + QLatin1Char(' ') + m.captured(2)).trimmed();
        }
        return out;
    }
    // Waits until the batch ended and the simulator told of the requests expected.
    QStringList Heard(int expected)
    {
        // Whatever did not come is missing from the list compared.
        if (Idle())
            (void)QTest::qWaitFor([&] {
                // Each poll appends the new standard error before counting. With expected 0 the
                // first poll already passes, so Heard(0) reads only what is there at once.
                trace += sim.process.readAllStandardError();
                return Requests().size() >= expected;
            }, 10000);
        return Requests();
    }
};

} // namespace

// Runs the ZR560 frame against the simulated device and compares the requests heard with the
// table's.
class TestVMTFrameOnSim : public QObject {
    Q_OBJECT
private slots:
    void sendGetAndDelete()
    {
        BoxAnswers boxes;
        ZR560OnSim z;
        // Without a simulator or a detected device, the test stops here.
        QVERIFY2(z.Start(), "no ZR560 found on the simulator");
        TVMTList_Frame_ZR560 f;
        // Binding the slot gives the frame the device's own table and identity, as the next two
        // checks show.
        f.SetDeviceSlot(z.net->GetDevice_(0));
        TVMTHolder &t = z.Device().VMT_Table();
        QCOMPARE(f.VMTHolder(), &t);
        QCOMPARE(f.DeviceInfo(), &z.Device().DeviceIdentData());

        // Send: the empty point is dropped, three points and the size go out.
        t.AddNewItem(0, 0);
        // An empty point between valid ones.
        t.Add();
        t.AddNewItem(1000.5f, 10.25f);
        t.AddNewItem(2000, 25);
        z.ClearTrace();
        f.SendButton()->click();
        // The empty point is dropped. Command 141 goes out for points 00 to 02, then 143 with the
        // size 03.
        QCOMPARE(z.Heard(4), (QStringList{"141 00", "141 01", "141 02", "143 03"}));
        QCOMPARE(values(t), QStringLiteral("0 0|1000.5 10.25|2000 25"));
        QVERIFY(boxes.texts.isEmpty());

        // Get into an emptied table: the size, then each point.
        t.DelAllItems();
        z.ClearTrace();
        f.GetButton()->click();
        // Get asks the size with 142 first, then each point with 140.
        QCOMPARE(z.Heard(4), (QStringList{"142", "140 00", "140 01", "140 02"}));
        QCOMPARE(values(t), QStringLiteral("0 0|1000.5 10.25|2000 25"));
        // Comparing the float bits proves 1000.5 came back exactly.
        QCOMPARE(std::bit_cast<quint32>(t.Items(1)->InputValue()), std::bit_cast<quint32>(1000.5f));
        QCOMPARE(f.List()->rowCount(), 3);
        QCOMPARE(f.PlotSeries()->count(), 3);

        // Checked points alone: send points 1 and 3, then read point 2 back.
        f.SetCheckedMode(true);
        f.SetRowChecked(0, true);
        f.SetRowChecked(2, true);
        t.Items(2)->SetOutputValue(30);
        z.ClearTrace();
        f.SendButton()->click();
        // Only points 00 and 02 go out, but the size sent is still the whole table's 03.
        QCOMPARE(z.Heard(3), (QStringList{"141 00", "141 02", "143 03"}));
        f.SetRowChecked(0, false);
        f.SetRowChecked(2, false);
        f.SetRowChecked(1, true);
        z.ClearTrace();
        f.GetButton()->click();
        QCOMPARE(z.Heard(2), (QStringList{"142", "140 01"}));
        // Point 2 keeps 30, which the device received in the checked send.
        QCOMPARE(values(t), QStringLiteral("0 0|1000.5 10.25|2000 30"));
        f.SetCheckedMode(false);

        // A table that fails its check is not sent.
        t.Items(2)->SetOutputValue(5);
        z.ClearTrace();
        f.SendButton()->click();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("The table values are not strictly monotone increasing! "
                                                         "[3/2] \r\nPlease check your values!")});
        // Nothing reaches the device when the table fails its check.
        QCOMPARE(z.Heard(0), QStringList{});

        // Delete all: Cancel sends nothing, Yes only the size 0.
        boxes.texts.clear();
        // The first click is answered Cancel, the second Yes.
        boxes.queue = {TMessageDlg::Cancel, TMessageDlg::Yes};
        f.DeleteAllButton()->click();
        QCOMPARE(z.Heard(0), QStringList{});
        QCOMPARE(t.TableSize(), 3);
        f.DeleteAllButton()->click();
        // Yes sends only the size 0 and empties the local table.
        QCOMPARE(z.Heard(1), (QStringList{"143 00"}));
        QCOMPARE(t.TableSize(), 0);
        // Two boxes appeared, one for each click; the first is the deletion warning.
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY(boxes.texts.first().startsWith(QLatin1String("Attention! This action deletes the entire table")));
        z.ClearTrace();
        f.GetButton()->click();
        // After the delete, Get reads size 0 and asks for no point.
        QCOMPARE(z.Heard(1), (QStringList{"142"}));
        QCOMPARE(t.TableSize(), 0);
        // Unbinding the frame before the network goes out of scope.
        f.SetDeviceSlot(nullptr);
    }
};

int main(int argc, char **argv)
{
    // Widgets need a QApplication for both test objects.
    QApplication app(argc, argv);
    int status = 0;
    {
        // Each object lives in its own scope and is destroyed before the next one runs.
        TestVMTFrame t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestVMTFrameOnSim t;
        // OR-ing the results makes the exit status non-zero if either object failed.
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_vmt_frame.moc"
