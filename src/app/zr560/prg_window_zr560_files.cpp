// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560 programming window's settings files: a parameter file saved from the device's
// settings, and a parameter file or an older configuration file loaded into the window,
// where the loaded values wait, marked, for "Send".
#include "app/zr560/prg_window_zr560.h"

#include "app/message_dlg.h"
#include "app/param_list_view.h"
#include "base/format.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"
#include "devices/zr560_param_files.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"
#include "tables/vmt_holder.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <utility>

namespace orvex {

namespace {

const char *const kSaveTitle = "Save device parameters and settings to file...";
const char *const kSaveFilter = "Parameters list file|*.par|All files|*.*";
const char *const kLoadTitle = "Load device parameters and settings from file...";
const char *const kLoadFilter = "Parameters list file|*.par|Corvane *.krf file|*.krf|All files|*.*";

// The file with the extension the chosen filter stands for.
QString withExtension(const QString &name, const QString &ext)
{
    if (TSaveAndLoader::FileExtension(name).compare(ext, Qt::CaseInsensitive) == 0)
        return name;
    const QFileInfo info(name);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + ext;
}

// The files' messages through the program's boxes.
void connectMessages(TZR560ParameterFiles &files, QWidget *parent)
{
    files.OnMessage = [parent](TFileMessageKind kind, const QString &text) {
        switch (kind) {
        case TFileMessageKind::Information: TMessageDlg::Show(parent, TMessageDlg::Information, text); return true;
        case TFileMessageKind::Warning: TMessageDlg::Show(parent, TMessageDlg::Warning, text); return true;
        case TFileMessageKind::Error: TMessageDlg::Show(parent, TMessageDlg::Error, text); return true;
        case TFileMessageKind::YesCancel: break;
        }
        return TMessageDlg::AskNow(parent, TMessageDlg::Confirmation, text, TMessageDlg::Yes | TMessageDlg::Cancel)
               == TMessageDlg::Yes;
    };
}

// A loaded value is a change only where the device holds another: those are marked and go
// with "Send"; the rest (and any earlier edit the load left in the list) follow the same rule.
void markLoadedChanges(TParameterItems &p)
{
    for (int i = 0; i < p.Count(); ++i) {
        TParameterItem &item = *p.Items(i);
        if (!item.Used() || item.ParameterNumberID() == zp_VMTChanged)
            continue;
        const bool text = item.ValueType() == t_pvalue_string || item.ValueType() == t_pvalue_string4;
        item.SetChecked(text ? item.ValueInStr() != item.LastOkValueInStr() : item.Value() != item.LastOkValue());
    }
}

bool sameTable(const TVMTHolder &a, const TVMTHolder &b)
{
    if (a.TableSize() != b.TableSize())
        return false;
    for (int i = 0; i < a.TableSize(); ++i)
        if (a.Items(i)->InputValue() != b.Items(i)->InputValue() || a.Items(i)->OutputValue() != b.Items(i)->OutputValue())
            return false;
    return true;
}

} // namespace

void THARTQorZR560PrgWForm::AfterReadAll(std::function<void(bool ok)> fn)
{
    if (ReadAllRunning())
        FAfterReadAll = std::move(fn);
    else if (fn)
        fn(true);
}

void THARTQorZR560PrgWForm::SaveSettingsToFile(bool readFirst)
{
    if (!ZR560() || BatchRunning())
        return;
    if (!readFirst) {
        SaveSettingsFileNow();
        return;
    }
    // Reading the device would drop what the window holds unsent: the user decides.
    if (IsChangeWhicheverDevSettings()) {
        const int answer = TMessageDlg::AskNow(
            this, TMessageDlg::Confirmation,
            QStringLiteral("Some settings are changed in this window but not sent to the device.\r\n"
                           "Yes: save the settings as the window shows them.\r\n"
                           "No: read the device's settings first (the changes are dropped) and save those."),
            TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel);
        if (answer == TMessageDlg::Yes)
            SaveSettingsFileNow();
        if (answer != TMessageDlg::No)
            return;
    }
    FAfterReadAll = [this](bool ok) {
        if (ok)
            SaveSettingsFileNow();
        else
            SetStatusMessage(QStringLiteral("The settings were not saved: they could not be read from the device."));
    };
    ReadAllSettings();
    if (!ReadAllRunning())
        FAfterReadAll = nullptr;
}

void THARTQorZR560PrgWForm::SaveSettingsFileNow()
{
    THART_QorZR560 *zr = ZR560();
    if (!zr)
        return;
    QString name;
    // The dialog comes back after each refused overwrite (a bound keeps a test's answerer
    // that always names the same file from asking forever).
    for (int round = 0; round < 100 && name.isEmpty(); ++round) {
        int filter = 0;
        const QString chosen = TMessageDlg::SaveFileName(this, QString::fromLatin1(kSaveTitle), QString(),
                                                         QString::fromLatin1(kSaveFilter), &filter);
        if (chosen.isEmpty())
            return;
        const QString file = withExtension(chosen, QStringLiteral(".par"));
        if (!QFileInfo::exists(file)
            || TMessageDlg::AskNow(this, TMessageDlg::Confirmation, QString::fromLatin1(kFileExistsOverwrite),
                                   TMessageDlg::Yes | TMessageDlg::Cancel)
                   == TMessageDlg::Yes)
            name = file;
    }
    if (name.isEmpty())
        return;
    TZR560ParameterFiles files(*zr);
    connectMessages(files, this);
    const int written = files.SaveToFile(name);
    if (written > 0 && files.Loader().LastErrorCodeATSave() == 0)
        SetStatusMessage(Fmt("Settings saved to %s (%d parameters).", QFileInfo(name).fileName(), written));
    else
        SetStatusMessage(QStringLiteral("The settings were not saved."));
}

bool THARTQorZR560PrgWForm::LoadSettingsFromFile()
{
    THART_QorZR560 *zr = ZR560();
    if (!zr || BatchRunning())
        return false;
    QString name;
    for (int round = 0; round < 100 && name.isEmpty(); ++round) {
        const QString chosen =
            TMessageDlg::OpenFileName(this, QString::fromLatin1(kLoadTitle), QString::fromLatin1(kLoadFilter));
        if (chosen.isEmpty())
            return false;
        if (QFileInfo::exists(chosen))
            name = chosen;
        else if (TMessageDlg::AskNow(this, TMessageDlg::Confirmation, QStringLiteral("The file not exists!\r\nRetry?"),
                                     TMessageDlg::Yes | TMessageDlg::Cancel)
                 != TMessageDlg::Yes)
            return false;
    }
    if (name.isEmpty())
        return false;
    TZR560ParameterFiles files(*zr);
    connectMessages(files, this);
    // The load's progress with its Cancel: a cancelled load applies nothing.
    QPointer<QProgressDialog> progress;
    files.OnProgressWindow = [this, &progress](const QString &title) {
        if (title.isEmpty()) {
            delete progress.data();
            return;
        }
        if (!progress) {
            progress = new QProgressDialog(this);
            progress->setObjectName(QStringLiteral("FileLoadProgress"));
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(0);
            progress->setAutoReset(false);
            progress->setRange(0, 0);
        }
        progress->setWindowTitle(title);
        progress->setLabelText(title);
        progress->show();
        QCoreApplication::processEvents();
    };
    files.OnProgressText = [&progress](const QString &text) {
        if (progress)
            progress->setLabelText(text);
        QCoreApplication::processEvents();
    };
    files.OnProgress = [&progress](int total, int position) {
        if (progress) {
            progress->setRange(0, total);
            progress->setValue(position);
        }
        QCoreApplication::processEvents();
    };
    files.IsCancelled = [&progress] { return progress && progress->wasCanceled(); };
    // A table the file brings is marked as changed by the window's table link.
    const bool loaded = files.LoadSettingsFile(name);
    delete progress.data();
    if (!loaded) {
        RefreshParamFields();
        if (files.LoadCancelled())
            SetStatusMessage(Fmt("Loading %s was cancelled: nothing was changed.", QFileInfo(name).fileName()));
        return false;
    }
    TParameterItems *p = Params();
    if (p)
        markLoadedChanges(*p);
    // The table is a change only where it differs from the device's.
    const bool deviceTableEmpty = !FDeviceTable || FDeviceTable->TableSize() == 0;
    if (p && VMT() && FDeviceTable && sameTable(*VMT(), *FDeviceTable))
        p->SetPCheckedState(zp_VMTChanged, false);
    // A set that carried an empty table asks the device's table to be deleted (when it has one).
    if (files.TableCarried() && !files.TableRebuilt() && !deviceTableEmpty)
        SetVMTTorolniFileLoad(true);
    RefreshParamFields();
    SetStatusMessage(Fmt("Settings loaded from %s: the marked fields are not in the device yet; \"Send\" writes them.",
                         QFileInfo(name).fileName()));
    return true;
}

} // namespace orvex
