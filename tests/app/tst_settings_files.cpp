// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files as a user reaches them: the parameter file editor from the main window's
// Tools menu, the node window's "Save Settings to file..." and "Load Settings from file..."
// through the device's programming window, and the service window's import of the older
// program's configuration file. Loaded values wait, marked, for "Send"; the simulator's
// received commands show what reached the device.
#include "prg_rig.h"

#include "app/main_form.h"
#include "app/node_form.h"
#include "app/param_viewer_form.h"
#include "app/zr560/prg_window_zr560.h"
#include "app/zr560/zr560_service_form.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_zr560.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"
#include "sim/sim_zr560.h"

#include <QAction>
#include <QMap>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>

using namespace orvex;

namespace {

// Names the file of every file dialog, in order.
struct FileAnswers {
    QStringList names;
    QStringList asked;
    FileAnswers()
    {
        TMessageDlg::SetFileAnswerer([this](const QString &start) {
            asked.append(start);
            return names.isEmpty() ? QString() : names.takeFirst();
        });
    }
    ~FileAnswers() { TMessageDlg::SetFileAnswerer({}); }
};

bool inMenuBar(const QMainWindow &w, const QAction *action)
{
    for (QAction *top : w.menuBar()->actions())
        if (QMenu *m = top->menu(); m && m->actions().contains(action))
            return true;
    return false;
}

bool startsWithText(const QStringList &texts, const QString &start)
{
    return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(start); });
}

// The older program's configuration file for the device: its own values but the changes.
QByteArray krfOf(THARTQorZR560PrgWForm *w, const QMap<int, QByteArray> &changes)
{
    static const QList<QPair<QByteArray, int>> keys = {
        {"TankHeight", 5},          {"DeadZone", 6},          {"TimeConstant", 18},   {"ProbeLength", 7},
        {"LengthUnit", 1},          {"VolumeUnit", 2},        {"New unit name", 3},   {"Conversion factor", 4},
        {"Current1Item", 11},       {"Curent1Range", 12},     {"ScaleI1Min", 16},     {"ScaleI1Max", 17},
        {"Error mode delay", 13},   {"DetectionDelay", 8},    {"Address", 19},        {"ProbeType", 40},
        {"Offset", 45},             {"Application Type", 43}, {"EpsilonR", 49},       {"Period of Measure", 46},
        {"Electronic Offset", 44},  {"Electronic Offset Ref.", 50}, {"ElectroncsGK", 47}, {"MechanicsGK", 48},
        {"Ref Freq. Calib.", 42},   {"FrenchCommandNumber", 75}, {"GermanCommandNumber", 76},
        {"Nomenclature Number", 73}};
    TParameterItems &p = *w->Params();
    QByteArray text = "; Sondrel configuration file - Corvane settings, keep unchanged\r\n;\r\n; Generated\r\n;\r\n"
                      "; Serial Number : "
                      + QByteArray::number(qint64(w->Device()->DeviceIdentData().DevID())) + "\r\n";
    for (const auto &[key, number] : keys) {
        QByteArray value;
        if (changes.contains(number)) {
            value = changes.value(number);
        } else if (const TParameterItem *item = p.GetItemByPID(number)) {
            const bool isText = item->ValueType() == t_pvalue_string || item->ValueType() == t_pvalue_string4;
            value = isText ? TParameterSaveAndLoader::String4Text(*item).toUtf8()
                           : QByteArray::number(double(item->Value()), 'g', 9);
        }
        text += key + "=" + value + "\r\n";
    }
    return text;
}

} // namespace

class TestSettingsFiles : public QObject {
    Q_OBJECT
private slots:
    // Tools > "Show Parameter file Editor && Viewer": a file read and shown without a
    // device, its ticked items saved in another format, nothing else touched.
    void parameterFileEditorFromToolsMenu()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        FileAnswers files;
        QTemporaryDir dir;
        // A parameter file to look at.
        TParameterHolder h;
        for (int n = 1; n <= 3; ++n) {
            TParameterItem *it = h.Parameters().AddUsed();
            it->SetParameterNumberID(n);
            it->SetName(QStringLiteral("Item %1").arg(n));
            it->SetValue(float(n) * 1.5f);
            it->SetChecked(true);
        }
        TParameterSaveAndLoader saver;
        saver.SetSaveLoadParameterHolder(&h);
        const QString par = dir.filePath(QStringLiteral("set.par"));
        QCOMPARE(saver.SaveToFile(par, true), 3);

        TOrvex2_MainForm main(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
        QAction *action = main.Action(QStringLiteral("Show Parameter file Editor && Viewer"));
        QVERIFY(action);
        QVERIFY(action->isVisible() && action->isEnabled());
        QVERIFY(inMenuBar(main, action));
        QCOMPARE(action->text(), QStringLiteral("Show Parameter file Editor && Viewer"));

        files.names = {par, dir.filePath(QStringLiteral("copy.csv"))};
        int rows = -1;
        bool applyHidden = false;
        QString title;
        QTimer::singleShot(0, [&] {
            auto *editor = qobject_cast<TDeviceParameterEditorViewerForm *>(QApplication::activeModalWidget());
            if (!editor)
                return;
            editor->LoadButton()->click();
            rows = editor->ListView()->topLevelItemCount();
            title = editor->windowTitle();
            applyHidden = editor->ApplyButton()->isHidden() && editor->DownloadButton()->isHidden();
            editor->SaveButton()->click();
            editor->reject();
        });
        action->trigger();
        QCOMPARE(rows, 3);
        QVERIFY(applyHidden);
        QCOMPARE(title, QStringLiteral("Parameter file Editor & Viewer - set.par"));
        QVERIFY2(QFile::exists(dir.filePath(QStringLiteral("copy.csv"))), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(boxes.saw(QStringLiteral("The parameters saved successfully done! (Saved num: 03)")));
    }

    // A file that is no parameter file says so and shows nothing.
    void parameterFileEditorRefusesForeignFile()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        FileAnswers files;
        QTemporaryDir dir;
        const QString junk = dir.filePath(QStringLiteral("junk.par"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<notparams><x/></notparams>");
        f.close();
        TDeviceParameterEditorViewerForm editor(nullptr);
        files.names = {junk};
        QCOMPARE(editor.ViewFile(), 0);
        QCOMPARE(editor.ListView()->topLevelItemCount(), 0);
        QVERIFY2(startsWithText(boxes.texts, QStringLiteral("File load error (")) || startsWithText(boxes.texts, QStringLiteral("The file format is unknown!")),
                 qPrintable(boxes.texts.join(QLatin1Char('|'))));
    }

    // Saved from the node window (the settings read first), changed on the device, loaded
    // back from the node window: the loaded value is marked until "Send" writes it.
    void nodeWindowSaveChangeLoadSend()
    {
        Zr560Window z;
        FileAnswers files;
        QTemporaryDir dir;
        QVERIFY(z.rig.Detect());
        QTreeWidget *list = z.rig.form->DeviceList();
        list->topLevelItem(0)->setSelected(true);
        QAction *save = z.rig.form->Action(QStringLiteral("Save Settings to file..."));
        QAction *load = z.rig.form->Action(QStringLiteral("Load Settings from file..."));
        QVERIFY(save && load);
        QVERIFY(save->isEnabled() && load->isEnabled());
        QVERIFY(z.rig.form->DeviceList()->actions().contains(save));

        files.names = {dir.filePath(QStringLiteral("tank"))};
        z.loop.Clear();
        save->trigger();
        QVERIFY(z.rig.Settled());
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("tank.par"))));
        QCOMPARE(z.loop.Commands(), kZr560ReadAll);
        QVERIFY2(startsWithText(z.rig.boxes.texts, QStringLiteral("The parameters saved successfully done!")),
                 qPrintable(z.rig.boxes.texts.join(QLatin1Char('|'))));
        z.w = qobject_cast<THARTQorZR560PrgWForm *>(z.rig.Window());
        QVERIFY(z.w && z.w->isVisible());
        QVERIFY(z.w->StatusPanelText(0).startsWith(QStringLiteral("Settings saved to tank.par")));

        const double tank = z.Spin(5)->value();
        z.Spin(5)->setValue(tank + 0.5);
        QVERIFY(z.Send());
        QCOMPARE(z.loop.zr560->TankHeightMm(), float((tank + 0.5) * 1000));
        QVERIFY(!z.Spin(5)->property("unsent").toBool());

        files.names = {dir.filePath(QStringLiteral("tank.par"))};
        z.rig.boxes.texts.clear();
        z.loop.Clear();
        load->trigger();
        QVERIFY(z.rig.Settled());
        QTRY_COMPARE(z.Spin(5)->value(), tank);
        QVERIFY(z.loop.heard.isEmpty()); // loading sends nothing
        QVERIFY(z.Spin(5)->property("unsent").toBool());
        // What the device holds already is no change.
        QVERIFY(!z.Spin(18)->property("unsent").toBool());
        QVERIFY(z.w->IsChangeWhicheverDevSettings());
        QVERIFY(z.w->SendButton()->isEnabled());
        QVERIFY(z.w->StatusPanelText(0).startsWith(QStringLiteral("Settings loaded from tank.par")));

        // Only the setting that differs goes: the file's (empty) table is the device's.
        z.rig.boxes.texts.clear();
        QVERIFY(z.Send());
        QCOMPARE(z.loop.Commands(), QList<int>{135});
        QCOMPARE(z.rig.boxes.texts.size(), 1);
        QCOMPARE(z.loop.zr560->TankHeightMm(), float(tank * 1000));
        QVERIFY(!z.Spin(5)->property("unsent").toBool());
    }

    // A file load shows its progress with Cancel; a cancelled load changes nothing and
    // says so.
    void cancelledLoadChangesNothing()
    {
        Zr560Window z;
        FileAnswers files;
        QTemporaryDir dir;
        QVERIFY(z.Open());
        files.names = {dir.filePath(QStringLiteral("tank"))};
        z.w->SaveSettingsToFile(false);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("tank.par"))));
        const double tank = z.Spin(5)->value();
        z.Spin(5)->setValue(tank + 0.5);
        QVERIFY(z.Send());
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());

        // Cancel pressed as soon as the progress window shows.
        bool sawProgress = false;
        QTimer cancel;
        cancel.setInterval(0);
        connect(&cancel, &QTimer::timeout, this, [&] {
            if (auto *progress = z.w->findChild<QProgressDialog *>(QStringLiteral("FileLoadProgress"));
                progress && progress->isVisible()) {
                sawProgress = true;
                progress->cancel();
            }
        });
        cancel.start();
        files.names = {dir.filePath(QStringLiteral("tank.par"))};
        z.rig.boxes.texts.clear();
        z.loop.Clear();
        QVERIFY(!z.w->LoadSettingsFromFile());
        cancel.stop();
        QVERIFY(sawProgress);
        QVERIFY(!z.w->findChild<QProgressDialog *>(QStringLiteral("FileLoadProgress")));
        QCOMPARE(z.Spin(5)->value(), tank + 0.5); // the device's value, not the file's
        QVERIFY(!z.Spin(5)->property("unsent").toBool());
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
        QVERIFY2(z.rig.boxes.texts.isEmpty(), qPrintable(z.rig.boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(z.w->StatusPanelText(0).startsWith(QStringLiteral("Loading tank.par was cancelled")));
        QVERIFY(z.loop.heard.isEmpty());

        // Not cancelled, the same file loads.
        files.names = {dir.filePath(QStringLiteral("tank.par"))};
        QVERIFY(z.w->LoadSettingsFromFile());
        QCOMPARE(z.Spin(5)->value(), tank);
        QVERIFY(z.Spin(5)->property("unsent").toBool());
    }

    // Unsent edits and a save from the node window: the user chooses; Cancel saves nothing.
    void saveWithUnsentChangesAsks()
    {
        Zr560Window z;
        FileAnswers files;
        QTemporaryDir dir;
        QVERIFY(z.Open());
        z.Spin(18)->setValue(z.Spin(18)->value() + 2);
        z.rig.boxes.texts.clear();
        z.rig.boxes.queue = {TMessageDlg::Cancel};
        files.names = {dir.filePath(QStringLiteral("a.par"))};
        z.loop.Clear();
        QVERIFY(z.rig.form->SaveSettingsToFile(0));
        QVERIFY(z.rig.Settled());
        QVERIFY(z.rig.boxes.texts.value(0).startsWith(QStringLiteral("Some settings are changed in this window")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("a.par"))));
        QVERIFY(z.loop.heard.isEmpty());
        QVERIFY(z.Spin(18)->property("unsent").toBool());
        // Yes: saved as the window shows them, the device not read, the edit still marked.
        z.rig.boxes.queue = {TMessageDlg::Yes};
        QVERIFY(z.rig.form->SaveSettingsToFile(0));
        QVERIFY(z.rig.Settled());
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("a.par"))));
        QVERIFY(z.loop.heard.isEmpty());
        QVERIFY(z.Spin(18)->property("unsent").toBool());
    }

    // The service window's "Load from file..." imports a ".krf" file: the imported values
    // wait, marked, until "Send" writes them (the service items with the service code).
    void serviceWindowImportsKrf()
    {
        const uint16_t before = THART_QorZR560::DefaultServiceCode();
        THART_QorZR560::SetDefaultServiceCode(777);
        Zr560Window z({QStringLiteral("service=777")});
        FileAnswers files;
        QTemporaryDir dir;
        QVERIFY(z.Open());
        z.w->Button(QStringLiteral("ModifyServiceSettings"))->click();
        TZR560ServiceSettingsModifyForm *s = z.w->ServiceWindow();
        QVERIFY(s && s->isVisible());
        auto *loadButton = s->findChild<QPushButton *>(QStringLiteral("ServiceLoadFromFile"));
        QVERIFY(loadButton && s->findChild<QPushButton *>(QStringLiteral("ServiceSaveToFile")));

        const double tank = z.Spin(5)->value();
        const QString krf = dir.filePath(QStringLiteral("old.KRF"));
        QFile f(krf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(krfOf(z.w, {{5, QByteArray::number(tank + 0.5, 'g', 9)}, {45, "270"}}));
        f.close();
        files.names = {krf};
        z.loop.Clear();
        loadButton->click();
        QVERIFY(z.rig.Settled());
        QVERIFY(z.loop.heard.isEmpty());
        QCOMPARE(z.Spin(5)->value(), tank + 0.5);
        QVERIFY(z.Spin(5)->property("unsent").toBool());
        QVERIFY(!z.Spin(18)->property("unsent").toBool());
        QCOMPARE(s->Field(45)->text(), QStringLiteral("270"));

        // "Send" writes the setting and the service item, and nothing stays marked.
        QVERIFY(z.Send());
        THART_QorZR560::SetDefaultServiceCode(before);
        QCOMPARE(z.loop.Commands(), (QList<int>{135, 165}));
        QCOMPARE(z.loop.zr560->TankHeightMm(), float((tank + 0.5) * 1000));
        QVERIFY(!z.Spin(5)->property("unsent").toBool());
        QVERIFY(!z.w->Params()->GetItemByPID(45)->Checked());
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
        z.loop.Clear();
        QVERIFY(!s->WriteClicked());
        QVERIFY(z.loop.heard.isEmpty());
        s->accept();
    }

    // A ".krf" file of another device asks first; Cancel leaves everything as it was.
    void krfOfAnotherDeviceAsks()
    {
        Zr560Window z;
        FileAnswers files;
        QTemporaryDir dir;
        QVERIFY(z.Open());
        const double tank = z.Spin(5)->value();
        QByteArray text = krfOf(z.w, {{5, QByteArray::number(tank + 0.5, 'g', 9)}});
        const QByteArray id = QByteArray::number(qint64(z.w->Device()->DeviceIdentData().DevID()));
        text.replace("; Serial Number : " + id, "; Serial Number : " + QByteArray::number(id.toLongLong() + 1));
        const QString krf = dir.filePath(QStringLiteral("other.krf"));
        QFile f(krf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        files.names = {krf};
        z.rig.boxes.texts.clear();
        z.rig.boxes.queue = {TMessageDlg::Cancel};
        QVERIFY(!z.w->LoadSettingsFromFile());
        QVERIFY2(z.rig.boxes.texts.value(0).startsWith(QStringLiteral("The device you specified (DevID=")),
                 qPrintable(z.rig.boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(z.rig.boxes.saw(QStringLiteral("Loading parameter data from file failed!")));
        QCOMPARE(z.Spin(5)->value(), tank);
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
    }
};

QTEST_MAIN(TestSettingsFiles)
#include "tst_settings_files.moc"
