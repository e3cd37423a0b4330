// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter editor and the parameter list frame: saving through the save dialog with
// its forced extension and overwrite question, loading with the matching's messages and
// buttons, applying what the user keeps ticked, and the texts of every outcome.
#include "app_rig.h"

#include "app/param_editor_form.h"
#include "app/param_list_view.h"
#include "app/parameters_frame.h"
#include "devicedata/identity.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;

namespace {

// Builds the four-item list every test starts from: PIDs 1 to 4 named "Item 1" to "Item 4" with
// values 10, 20, 30 and 40, each confirmed by ValueChangeOK after its value is set; the expected
// counts and values in the tests below are traced from these numbers.
void fill(TParameterHolder &h)
{
    TParameterItems &items = h.Parameters();
    // Clearing first leaves exactly these four items, whatever the holder held before.
    items.Clear();
    for (int n = 1; n <= 4; ++n) {
        TParameterItem *it = items.AddUsed();
        it->SetParameterNumberID(n);
        it->SetName(QStringLiteral("Item %1").arg(n));
        it->SetValue(float(n * 10));
        it->ValueChangeOK();
    }
    // PID 1 gets a checked maximum of 100, so a loaded value of 500 for it is reported as "Too
    // high".
    items.GetItemByPID(1)->SetMaxValue(100);
    items.GetItemByPID(1)->SetMaxValueCheck(true);
    // PID 4 is read-only, which is why saving on behalf of another window counts 3 items and not
    // 4.
    items.GetItemByPID(4)->SetReadOnlyParameter(true);
}

QByteArray csv(const QByteArray &lines)
{
    // Prepends the CSV header row, ended by CRLF; each caller's rows follow the same
    // "ID;type;value" layout, e.g. "P01;0;55,5".
    return "Parameter Identification Number;Parameter Type;Parameter Value\r\n" + lines;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    // The path is returned even when the file cannot be opened, so a failed write only shows up
    // later as a missing or empty file.
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Stands in for the file dialog: each request records its start string in asked and hands back the
// next queued answer, or an empty string once the queue is used up.
struct Files {
    QStringList answers;
    QStringList asked;
    Files()
    {
        // The lambda captures this, so the answerer must be removed before the object goes away;
        // the destructor does that.
        TMessageDlg::SetFileAnswerer([this](const QString &start) {
            asked << start;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    ~Files() { TMessageDlg::SetFileAnswerer({}); }
};

// A device with the filled list and an identity of factory 151 and type 236, so files naming
// another type are treated as foreign.
struct Device {
    TParameterHolder list;
    TDeviceIdentData ident;
    Device()
    {
        fill(list);
        ident.SetFactoryID(151);
        ident.SetTypeID(236);
    }
    // Reads the current value of the item with PID n in this device's own list.
    float value(int n) { return list.Parameters().GetItemByPID(n)->Value(); }
};

TMyLocalSettingsInfo commaSettings()
{
    // Manual mode with a comma as the decimal separator and a semicolon as the list separator,
    // matching CSV rows such as "55,5" and the ";" between fields.
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    ls.SetNumberSeparators(QLatin1Char(','), QLatin1Char(';'));
    return ls;
}

} // namespace

class TestParamWindows : public QObject {
    Q_OBJECT
private slots:
    void shownCaptions_data();
    void shownCaptions();
    void qtFilter();
    void editorSaveForcesExtensionAndAsks();
    void editorSaveNeedsATick();
    void editorLoadMatches();
    void editorLoadFailsMatchingThenApply();
    void editorApplyRefused();
    void editorUnknownFormat();
    void editorTypeMismatchAsks_data();
    void editorTypeMismatchAsks();
    void editorQuickModeDownloads();
    void frameSaveAndLoad();
    void frameLoadFailure();
};

void TestParamWindows::qtFilter()
{
    // QtFilter turns the editor's open filter into the ";;"-separated form, giving five entries,
    // the last two being all supported types and any file.
    QCOMPARE(TMessageDlg::QtFilter(QString::fromLatin1(kParamEditorOpenFilter)),
             QStringLiteral("Parameters list file (*.par);;Parameters text list file (*.txt);;*.csv file (*.csv);;"
                            "All supported file (*.par *.txt *.csv);;Any file (*.*)"));
}

void TestParamWindows::editorSaveForcesExtensionAndAsks()
{
    BoxAnswers boxes;
    Files files;
    QTemporaryDir dir;
    Device d;
    TMyLocalSettingsInfo ls = commaSettings();
    TDeviceParameterEditorForm editor(nullptr, &d.list, &d.ident);
    editor.Loader().SetLocalSettings(&ls);
    // Only the second row is ticked, so the save reports one saved item, printed with two digits
    // as "01".
    editor.ListView()->topLevelItem(1)->setCheckState(plcNumber, Qt::Checked);
    // A text file chosen by its filter; the name's own extension gives way.
    files.answers << dir.filePath(QStringLiteral("set.txt"));
    editor.SaveButton()->click();
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("set.txt"))));
    QCOMPARE(boxes.lastText(), QStringLiteral("The parameters saved successfully done! (Saved num: 01)"));
    // The same name again: the overwrite question; Cancel brings the dialog back.
    writeFile(dir, QStringLiteral("keep.par"), "old");
    // Two answers queued: keep.par already exists, the Cancel below turns down the overwrite and
    // the dialog comes back, where other.par is taken.
    files.answers << dir.filePath(QStringLiteral("keep.par")) << dir.filePath(QStringLiteral("other.par"));
    boxes.queue << TMessageDlg::Cancel;
    editor.SaveButton()->click();
    QVERIFY(boxes.saw(QString::fromLatin1(kFileExistsOverwrite)));
    // Three requests in all: one from the first save and two from the second, counting the one
    // reopened after Cancel.
    QCOMPARE(files.asked.size(), 3);
    QFile keep(dir.filePath(QStringLiteral("keep.par")));
    QVERIFY(keep.open(QIODevice::ReadOnly));
    // The refused overwrite leaves the old bytes of keep.par in place.
    QCOMPARE(keep.readAll(), QByteArray("old"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("other.par"))));
}

void TestParamWindows::editorSaveNeedsATick()
{
    BoxAnswers boxes;
    Files files;
    QTemporaryDir dir;
    Device d;
    TDeviceParameterEditorForm editor(nullptr, &d.list, &d.ident);
    files.answers << dir.filePath(QStringLiteral("none.par"));
    editor.SaveButton()->click();
    // With nothing ticked the save button opens no file dialog and shows no message.
    QCOMPARE(files.asked.size(), 0);
    QVERIFY(boxes.texts.isEmpty());
    // On behalf of another window every writable item of the normal group is ticked.
    QCOMPARE(editor.SaveToFile(dir.filePath(QStringLiteral("all.par"))), 3);
    QCOMPARE(boxes.lastText(), QStringLiteral("The parameters saved successfully done! (Saved num: 03)"));
}

void TestParamWindows::editorLoadMatches()
{
    BoxAnswers boxes;
    Files files;
    QTemporaryDir dir;
    Device d;
    TMyLocalSettingsInfo ls = commaSettings();
    TDeviceParameterEditorForm editor(nullptr, &d.list, &d.ident);
    editor.Loader().SetLocalSettings(&ls);
    bool downloaded = false;
    editor.OnDownload = [&] { downloaded = true; };
    files.answers << writeFile(dir, QStringLiteral("a.csv"), csv("P01;0;55,5\r\nP02;0;21\r\n"));
    editor.LoadButton()->click();
    // The load dialog is started with the load title as its start string.
    QCOMPARE(files.asked, QStringList{QString::fromLatin1(kParamLoadTitle)});
    QVERIFY(editor.SetLoaded());
    // The comma separator from commaSettings lets "55,5" be read as 55.5.
    QCOMPARE(d.value(1), 55.5f);
    QCOMPARE(d.value(2), 21.0f);
    QVERIFY(boxes.saw(QStringLiteral("The checking parameters are completed successfully!\r\nThe new parameter values to "
                                     "download the device, please click the \"Download\" button!")));
    // Every row matched, so the device list stays shown, Download is enabled and Apply is not.
    QVERIFY(!editor.ShowsLoadedList());
    QVERIFY(editor.DownloadButton()->isEnabled());
    QVERIFY(!editor.ApplyButton()->isEnabled());
    QCOMPARE(editor.ListView()->topLevelItem(0)->text(plcStatus), QStringLiteral("Validated"));
    // The value column shows three decimals, so 55.5 appears as "55.500".
    QCOMPARE(editor.ListView()->topLevelItem(0)->text(plcValue), QStringLiteral("55.500"));
    // A CSV file carries no device type, so the type label shows "-".
    QCOMPARE(editor.TypeLabel()->text(), QStringLiteral("-"));
    QVERIFY(editor.isEnabled());
    editor.DownloadButton()->click();
    QVERIFY(downloaded);
}

void TestParamWindows::editorLoadFailsMatchingThenApply()
{
    BoxAnswers boxes;
    QTemporaryDir dir;
    Device d;
    TMyLocalSettingsInfo ls = commaSettings();
    TDeviceParameterEditorForm editor(nullptr, &d.list, &d.ident);
    editor.Loader().SetLocalSettings(&ls);
    // Opened only to load: after a successful Apply the dialog is expected to end as Accepted.
    editor.SetOpenedOnlyToLoad(true);
    // Three rows: P01 with 500 is above PID 1's maximum of 100, P02 with 22 is fine and P09 has no
    // matching item.
    const QString path = writeFile(dir, QStringLiteral("a.csv"), csv("P01;0;500\r\nP02;0;22\r\nP09;0;1\r\n"));
    QCOMPARE(editor.LoadFromFile(path), 0);
    QCOMPARE(boxes.lastText(), QStringLiteral("Error checking of the parameters!\r\nPlease check it out and choose the "
                                              "right from the table and click on the \"Apply\" button!"));
    QVERIFY(editor.ShowsLoadedList());
    QVERIFY(editor.ApplyButton()->isEnabled());
    QVERIFY(!editor.DownloadButton()->isEnabled());
    // On a failed matching the loaded list is shown instead, one row per file row.
    QCOMPARE(editor.ListView()->topLevelItemCount(), 3);
    QCOMPARE(editor.ListView()->topLevelItem(0)->text(plcStatus), QStringLiteral("Too high"));
    // The failing row starts unticked, the valid one ticked.
    QCOMPARE(editor.ListView()->topLevelItem(0)->checkState(plcNumber), Qt::Unchecked);
    QCOMPARE(editor.ListView()->topLevelItem(1)->checkState(plcNumber), Qt::Checked);
    QCOMPARE(editor.ListView()->topLevelItem(2)->text(plcStatus), QStringLiteral("Not found"));
    // Nothing is written to the device before Apply.
    QCOMPARE(d.value(2), 20.0f);
    editor.ApplyButton()->click();
    QCOMPARE(d.value(2), 22.0f);
    // Only ticked rows are applied, so PID 1 keeps its 10.
    QCOMPARE(d.value(1), 10.0f);
    QCOMPARE(boxes.lastText(), QStringLiteral("The selected parameters are successfully loaded!"));
    QCOMPARE(editor.result(), int(QDialog::Accepted));
}

void TestParamWindows::editorApplyRefused()
{
    BoxAnswers boxes;
    QTemporaryDir dir;
    Device d;
    TMyLocalSettingsInfo ls = commaSettings();
    TDeviceParameterEditorForm editor(nullptr, &d.list, &d.ident);
    editor.Loader().SetLocalSettings(&ls);
    QCOMPARE(editor.LoadFromFile(writeFile(dir, QStringLiteral("a.csv"), csv("P01;0;500\r\nP02;0;22\r\n"))), 0);
    // The user ticks the value above the maximum as well.
    editor.ListView()->topLevelItem(0)->setCheckState(plcNumber, Qt::Checked);
    editor.ApplyButton()->click();
    QCOMPARE(boxes.lastText(), QStringLiteral("The selected one or more parameters are not applicable or not relevant "
                                              "value!\r\nPlease correct their value, or choose the correct parameters, "
                                              "and click the \"Apply\" button to continue!"));
    // Even the valid P02 row is not written when any ticked row is refused.
    QCOMPARE(d.value(2), 20.0f);
    QVERIFY(editor.ShowsLoadedList());
}

void TestParamWindows::editorUnknownFormat()
{
    BoxAnswers boxes;
    QTemporaryDir dir;
    Device d;
    TDeviceParameterEditorForm editor(nullptr, &d.list, &d.ident);
    // A file whose extension and contents match no known format is refused with the unknown-format
    // message.
    QCOMPARE(editor.LoadFromFile(writeFile(dir, QStringLiteral("a.bin"), "words")), 0);
    QCOMPARE(boxes.lastText(), QStringLiteral("The file format is unknown!\r\nCould not load data!"));
    // A .par file that holds only the root element fails later, and its error code appears in the
    // message text.
    QCOMPARE(editor.LoadFromFile(writeFile(dir, QStringLiteral("b.par"), "<Parameter_Settings_File/>")), 0);
    QCOMPARE(boxes.lastText(), QStringLiteral("File load error (-200)!"));
}

void TestParamWindows::editorTypeMismatchAsks_data()
{
    // Each row gives the file's type ID, the answer to the type question, the exact question
    // expected (empty to skip that check) and the count LoadFromFile should return.
    QTest::addColumn<int>("typeId");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("result");
    // Type 200 is not the device's 236: answering Yes loads the one value, so the result is 1.
    QTest::newRow("unknown, yes") << 200 << int(TMessageDlg::Yes)
                                  << "Error when checking the device type!\r\nUnknown type! (TypeID=200, TypID=200)\r\nAre "
                                     "you sure you want to continue loading the data from the file? May result in malfunction!"
                                  << 1;
    // Answering No stops the load, so the result is 0 and the value stays 20.
    QTest::newRow("unknown, no") << 200 << int(TMessageDlg::No) << "" << 0;
}

void TestParamWindows::editorTypeMismatchAsks()
{
    QFETCH(int, typeId);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(int, result);
    BoxAnswers boxes;
    boxes.queue << answer;
    QTemporaryDir dir;
    Device d;
    TMyLocalSettingsInfo ls = commaSettings();
    TDeviceParameterEditorForm editor(nullptr, &d.list, &d.ident);
    editor.Loader().SetLocalSettings(&ls);
    // A text-format file: a header naming the type ID, then TAG, DESCRIPTOR, MESSAGE, a record
    // count of 1 and one value for P02.
    const QString path = writeFile(dir, QStringLiteral("a.txt"),
                                   "[TypeID=" + QByteArray::number(typeId)
                                       + "]\r\nTAG=\r\nDESCRIPTOR=\r\nMESSAGE=\r\nRECORD_NUMBER=1\r\nP02_VALUE=23\r\n");
    QCOMPARE(editor.LoadFromFile(path), result);
    // In both rows the first box shown is the type question.
    QVERIFY(boxes.texts.first().startsWith(QLatin1String("Error when checking the device type!\r\nUnknown type! (")));
    if (!question.isEmpty())
        QCOMPARE(boxes.texts.first(), question);
    QCOMPARE(editor.TypeLabel()->text(), QStringLiteral("Unknown (TypeID=%1, TypID=%1)").arg(typeId));
    // An unknown type is shown on a yellow background.
    QCOMPARE(editor.TypeLabel()->palette().color(QPalette::Window), QColor(Qt::yellow));
    QCOMPARE(d.value(2), result ? 23.0f : 20.0f);
}

void TestParamWindows::editorQuickModeDownloads()
{
    BoxAnswers boxes;
    QTemporaryDir dir;
    Device d;
    TMyLocalSettingsInfo ls = commaSettings();
    TDeviceParameterEditorForm editor(nullptr, &d.list, &d.ident);
    editor.Loader().SetLocalSettings(&ls);
    editor.SetQuickMode(true);
    int downloads = 0;
    editor.OnDownload = [&] { ++downloads; };
    // In quick mode one valid row returns 1 and triggers the download by itself.
    QCOMPARE(editor.LoadFromFile(writeFile(dir, QStringLiteral("a.csv"), csv("P02;0;24\r\n"))), 1);
    QCOMPARE(downloads, 1);
    QVERIFY(boxes.texts.isEmpty()); // no success message in quick mode
}

void TestParamWindows::frameSaveAndLoad()
{
    BoxAnswers boxes;
    Files files;
    QTemporaryDir dir;
    Device d;
    TMyLocalSettingsInfo ls = commaSettings();
    TParameters_Frame frame;
    frame.Loader().SetLocalSettings(&ls);
    frame.SetParameters(&d.list, &d.ident);
    // The frame lists all four items of the device.
    QCOMPARE(frame.ListView()->topLevelItemCount(), 4);
    // Nothing ticked: nothing happens.
    frame.SaveButton()->click();
    QCOMPARE(files.asked.size(), 0);
    // The first and third rows are ticked, so two items are saved and the count reads "02".
    frame.ListView()->topLevelItem(0)->setCheckState(plcNumber, Qt::Checked);
    frame.ListView()->topLevelItem(2)->setCheckState(plcNumber, Qt::Checked);
    files.answers << dir.filePath(QStringLiteral("frame.par"));
    frame.SaveButton()->click();
    QCOMPARE(boxes.lastText(), QStringLiteral("The parameters saved successfully done! (Saved num: 02)"));

    Device other;
    // Setting PIDs 1 and 3 to 99 on a second device makes it visible that the load brings back 10
    // and 30 from the file.
    other.list.Parameters().SetPValue(1, 99);
    other.list.Parameters().SetPValue(3, 99);
    TParameters_Frame second;
    second.Loader().SetLocalSettings(&ls);
    second.SetParameters(&other.list, &other.ident);
    // Loads the file the first frame saved.
    files.answers << dir.filePath(QStringLiteral("frame.par"));
    second.LoadButton()->click();
    QCOMPARE(boxes.lastText(), QStringLiteral("The parameters are loaded successfully! (Loaded num: 02)"));
    QCOMPARE(other.value(1), 10.0f);
    QCOMPARE(other.value(3), 30.0f);
    QCOMPARE(second.ListView()->topLevelItem(0)->text(plcStatus), QStringLiteral("Validated"));
}

void TestParamWindows::frameLoadFailure()
{
    BoxAnswers boxes;
    QTemporaryDir dir;
    Device d;
    TParameters_Frame frame;
    frame.SetParameters(&d.list, &d.ident);
    // Text that is not a table makes the frame report a load failure.
    QCOMPARE(frame.LoadParametersFrom(writeFile(dir, QStringLiteral("a.csv"), "not a table")), 0);
    QCOMPARE(boxes.lastText(), QStringLiteral("The parameters failed to load!\r\nCheck the file!"));
    // Another device's file, not continued: no failure message.
    boxes.texts.clear();
    // No is the answer to the type-mismatch question.
    boxes.queue << TMessageDlg::No;
    // Type 7 differs from the device's 236, so the frame asks before loading.
    const QString txt = writeFile(dir, QStringLiteral("b.txt"),
                                  "[TypeID=7]\r\nTAG=\r\nDESCRIPTOR=\r\nMESSAGE=\r\nRECORD_NUMBER=1\r\nP02_VALUE=23\r\n");
    QCOMPARE(frame.LoadParametersFrom(txt), 0);
    // The only box is the frame's own mismatch question, and declining adds no failure message.
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("The device type does not match the current one!\r\nAre you sure "
                                                     "you want to continue loading the data from the file?")});
}

// The list view shows a few built-in names in plain English; the names themselves stay.
void TestParamWindows::shownCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Each row pairs a stored name with the caption the list view should show instead, or the same
    // text when no mapping applies.
    QTest::newRow("cut word") << "Flange window numbe" << "Flange window number";
    QTest::newRow("misspelt") << "Service Lenght Unit" << "Service length unit";
    QTest::newRow("not English") << "VMT item changed jelzo" << "Table changed (internal mark)";
    QTest::newRow("others as they are") << "Tank height (1.1.1)" << "Tank height (1.1.1)";
}

void TestParamWindows::shownCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    TParameterHolder h;
    TParameterItem *it = h.Parameters().AddUsed();
    it->SetParameterNumberID(1);
    it->SetName(name);
    // ParamCaption gives the shown text directly from the item.
    QCOMPARE(ParamCaption(*it), shown);
    QTreeWidget *view = NewParamListView();
    // FillParamListView returns the number of rows it added, one for the single item.
    QCOMPARE(FillParamListView(view, &h.Parameters()), 1);
    // The caption appears in column 1 of the row.
    QCOMPARE(view->topLevelItem(0)->text(1), shown);
    // The stored name stays unchanged; only what is displayed differs.
    QCOMPARE(it->Name(), name);
    // The test owns the view and deletes it.
    delete view;
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestParamWindows)
#include "tst_param_windows.moc"
