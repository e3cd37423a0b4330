// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qor_generic_settings_files.h"

#include "app/message_dlg.h"
#include "app/password_dialog.h"
#include "base/format.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_generic.h"
#include "devices/qor_generic_param_files.h"
#include "devices/qor_generic_slot.h"
#include "network/hart_network.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"

#include <QFileInfo>
#include <QTimer>

namespace orvex {

namespace {

// Used as the save dialog's title; kSaveFilter lists three choices, whose index order (.par, .txt,
// .csv) must match the exts table in withExtension.
const char *const kSaveTitle = "Save parameters to file...";
const char *const kSaveFilter = "Parameters list file|*.par|Parameters text list file|*.txt|*.csv file|*.csv";
const char *const kLoadTitle = "Load parameters from file...";
const char *const kLoadFilter =
    "Parameters list file|*.par|Parameters text list file|*.txt|*.csv file|*.csv|All supported file|*.par;*.txt;*.csv|"
    "Any file|*.*";

// The chosen filter forces its extension (any other choice ".par").
QString withExtension(const QString &name, int filter)
{
    // Indexed by the filter number the save dialog returns: 0 gives ".par", 1 ".txt", 2 ".csv",
    // and any other number falls back to index 0.
    static const char *const exts[] = {".par", ".txt", ".csv"};
    const QString ext = QString::fromLatin1(exts[filter >= 0 && filter < 3 ? filter : 0]);
    // A name that already ends in the forced extension, in any letter case, is kept as typed, so
    // "Data.PAR" with filter 0 is not renamed.
    if (TSaveAndLoader::FileExtension(name).compare(ext, Qt::CaseInsensitive) == 0)
        return name;
    const QFileInfo info(name);
    // Only the last suffix is replaced: "dir/set.v1.txt" with filter 0 becomes "dir/set.v1.par".
    // For a bare "set.txt", path() is ".", giving "./set.par".
    return info.path() + QLatin1Char('/') + info.completeBaseName() + ext;
}

// Two-digit, zero-padded parameter label: 7 gives "P07" and 42 gives "P42".
QString pName(int n) { return QStringLiteral("P%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

TQorGenericSettingsFiles::TQorGenericSettingsFiles(QWidget *parent, THARTNetwork *network, int devIndex)
    : QObject(parent), FParent(parent), FNet(network), FDevIndex(devIndex), FWatch(new QTimer(this))
{
    // The batch end is polled every 20 ms rather than signalled; CheckBatchEnd does the polling.
    FWatch->setInterval(20);
    connect(FWatch, &QTimer::timeout, this, &TQorGenericSettingsFiles::CheckBatchEnd);
}

TQorGenericSettingsFiles::~TQorGenericSettingsFiles() = default;

bool TQorGenericSettingsFiles::Fits(THARTNetwork *network, int devIndex)
{
    // A missing network or a device of any other type at the index does not fit.
    return network && dynamic_cast<TDev_HartQorGeneric *>(network->GetDevice_(devIndex)) != nullptr;
}

TDev_HartQorGeneric *TQorGenericSettingsFiles::Slot() const
{
    // Looked up again on each call rather than cached, so a device that is gone or has no inner
    // device by a later step makes that step end with Finish(false).
    auto *slot = FNet ? dynamic_cast<TDev_HartQorGeneric *>(FNet->GetDevice_(FDevIndex)) : nullptr;
    return slot && slot->QorDevice() ? slot : nullptr;
}

// The batch's end is read from the network once it is idle again: the node window keeps
// the network's events (its waiting window, its error questions).
bool TQorGenericSettingsFiles::RunBatch(TSystemStatus status, std::function<void(bool)> then)
{
    // Nothing is stored and polling is not started unless the network is idle and accepts the
    // batch. A refused batch leaves FThen as it was.
    if (!FNet || FNet->GetSystemStatus() != sys_stat_IDLE || !FNet->StartSingleBatchCommandList(FDevIndex, status))
        return false;
    FThen = std::move(then);
    FWatch->start();
    return true;
}

void TQorGenericSettingsFiles::CheckBatchEnd()
{
    if (FNet->OneDeviceCmdInProgress() || FNet->GetSystemStatus() != sys_stat_IDLE)
        return;
    FWatch->stop();
    // The batch counts as a success only when the network reports sec_Done as its single end
    // cause.
    const bool ok = FNet->SingleEndCause() == sec_Done;
    // FThen is cleared before it is called, so a continuation that starts the next batch (the
    // write after the read) can store its own FThen without it being overwritten here. The timer
    // was stopped first for the same reason, and RunBatch starts it again.
    if (auto then = std::exchange(FThen, nullptr))
        then(ok);
}

bool TQorGenericSettingsFiles::ReadParams(std::function<void(bool)> then)
{
    TDev_HartQorGeneric *slot = Slot();
    if (!slot)
        return false;
    THART_QorGeneric &dev = *slot->QorDevice();
    // Every parameter is marked for reading and cached values are invalidated, so a save or a
    // match compares only what the device answers now.
    dev.InvalidateParams();
    dev.ClearParamTableChecked();
    for (int n = 0; n < THART_QorGeneric::kParamCount; ++n)
        dev.SetParamChecked(n, true);
    dev.PrepareParamReadBatch();
    // The checked marks are cleared when the batch ends, whatever its outcome, before the caller's
    // continuation runs.
    if (RunBatch(sys_stat_GETParams, [this, then](bool ok) {
            if (TDev_HartQorGeneric *s = Slot())
                s->QorDevice()->ClearParamTableChecked();
            then(ok);
        }))
        return true;
    // The read did not start, so the prepared batch and the marks are dropped so nothing stays
    // queued on the device.
    dev.ClearBatchList();
    dev.ClearParamTableChecked();
    return false;
}

bool TQorGenericSettingsFiles::StartSave()
{
    return ReadParams([this](bool ok) {
        if (ok)
            SaveAfterRead();
        else
            Finish(false);
    });
}

bool TQorGenericSettingsFiles::StartLoad()
{
    return ReadParams([this](bool ok) {
        if (ok)
            LoadAfterRead();
        else
            Finish(false);
    });
}

void TQorGenericSettingsFiles::SaveAfterRead()
{
    TDev_HartQorGeneric *slot = Slot();
    if (!slot)
        return Finish(false);
    QString name;
    // The dialog comes back after each refused overwrite (bounded for a test's answerer).
    for (int round = 0; round < 100 && name.isEmpty(); ++round) {
        int filter = 0;
        const QString chosen = TMessageDlg::SaveFileName(FParent, QString::fromLatin1(kSaveTitle), QString(),
                                                         QString::fromLatin1(kSaveFilter), &filter);
        if (chosen.isEmpty())
            return Finish(false);
        const QString file = withExtension(chosen, filter);
        if (!QFileInfo::exists(file)
            || TMessageDlg::AskNow(FParent, TMessageDlg::Confirmation, QStringLiteral("The file already exists!\r\nOverwrite?"),
                                   TMessageDlg::Yes | TMessageDlg::Cancel)
                   == TMessageDlg::Yes)
            name = file;
    }
    // Reached only when 100 rounds all ended in refusals.
    if (name.isEmpty())
        return Finish(false);
    TQorGenericParameterFiles files(*slot->QorDevice(), slot->DeviceParameterHolder());
    const int written = files.SaveToFile(name);
    // A save counts only if at least one parameter was written and the loader reports no save
    // error code.
    const bool ok = written > 0 && files.Loader().LastErrorCodeATSave() == 0;
    if (ok)
        TMessageDlg::Show(FParent, TMessageDlg::Information,
                          Fmt("The parameters saved successfully done! (Saved num: %0.2d)", written));
    else
        TMessageDlg::Show(FParent, TMessageDlg::Error, Fmt("Error while save parameters! (Saved num: %0.2d)", written));
    Finish(ok);
}

void TQorGenericSettingsFiles::LoadAfterRead()
{
    TDev_HartQorGeneric *slot = Slot();
    if (!slot)
        return Finish(false);
    const QString name = TMessageDlg::OpenFileName(FParent, QString::fromLatin1(kLoadTitle), QString::fromLatin1(kLoadFilter));
    if (name.isEmpty())
        return Finish(false);
    auto files = std::make_shared<TQorGenericParameterFiles>(*slot->QorDevice(), slot->DeviceParameterHolder());
    QString otherType;
    // The handler captures a local by reference, so it is removed as soon as the file has been
    // read, before otherType goes out of scope.
    files->Loader().OnLoadedDeviceInfoMismatch = [&otherType](TSaveAndLoader *, TDeviceIdentData *selected,
                                                              TDeviceIdentData *loaded, bool &go) {
        otherType = Fmt("Error when checking the device type!\r\nDoes not equal to the selected type (%s) and the "
                        "loaded (%s)!",
                        selected->TypeName(), loaded->TypeName());
        // Setting go lets reading continue, so the type question is asked together with the list
        // of parameters that do not fit.
        go = true; // asked below, with the matching
    };
    bool matched = false;
    const int read = files->ReadAndMatch(name, &matched);
    files->Loader().OnLoadedDeviceInfoMismatch = nullptr;
    if (read <= 0) {
        const int code = files->Loader().LastErrorCodeATLoad();
        // Only an unknown file type gets its own message; every other load error gets the general
        // one.
        if (code == slc_UnknownFileType)
            TMessageDlg::Show(FParent, TMessageDlg::Error, QStringLiteral("The file format is unknown!\r\nCould not load data!"));
        else
            TMessageDlg::Show(FParent, TMessageDlg::Error, QStringLiteral("The parameters failed to load!\r\nCheck the file!"));
        return Finish(false);
    }
    // With every parameter matched and the same device type, no question is needed.
    if (matched && otherType.isEmpty())
        return ApplyAndWrite(*files);
    // What does not fit stays out; the user decides about the rest.
    QStringList refused;
    TParameterItems &tmp = files->Loader().TemporaryParameterHolder()->Parameters();
    for (int i = 0; i < tmp.Count(); ++i)
        if (!tmp.Items(i)->Checked())
            refused << pName(tmp.Items(i)->ParameterNumberID());
    QString text = otherType.isEmpty() ? QString() : otherType + QStringLiteral("\r\n");
    if (!refused.isEmpty())
        text += QStringLiteral("These parameters of the file do not fit the device and are left out: %1.\r\n")
                    .arg(refused.join(QStringLiteral(", ")));
    text += QStringLiteral("Are you sure you want to continue loading the data from the file?");
    // The answer comes later. self detects an object that is already deleted, and files is shared
    // into the callback so the loaded data outlives this function.
    QPointer<TQorGenericSettingsFiles> self(this);
    TMessageDlg::Ask(FParent, TMessageDlg::Warning, text, TMessageDlg::Yes | TMessageDlg::No, [self, files](int answer) {
        if (!self)
            return;
        if (answer != TMessageDlg::Yes)
            return self->Finish(false);
        self->ApplyAndWrite(*files);
    });
}

void TQorGenericSettingsFiles::ApplyAndWrite(TQorGenericParameterFiles &files)
{
    // A count of zero means nothing in the file could be applied, which ends the run as a failure.
    FApplied = files.ApplyMatched();
    if (FApplied <= 0) {
        TMessageDlg::Show(FParent, TMessageDlg::Warning,
                          QStringLiteral("The selected one or more parameters are not applicable or not relevant value!"));
        return Finish(false);
    }
    // FWritten holds the numbers of the parameters that must go to the device. FWanted records, at
    // the same index, the value just applied to each, and WriteEnded checks the device's answers
    // against it.
    FWritten = files.ListToDevice();
    FWanted.clear();
    TDev_HartQorGeneric *slot = Slot();
    if (!slot)
        return Finish(false);
    for (int n : FWritten)
        FWanted << slot->QorDevice()->GetParam(n).Value;
    // An empty list means every applied value matched the device already. This is a success, and
    // no password is asked for and nothing is written.
    if (FWritten.isEmpty()) {
        TMessageDlg::Show(FParent, TMessageDlg::Information,
                          Fmt("The device holds every value of the file already. (Loaded num: %0.2d)", FApplied));
        return Finish(true);
    }
    AskPasswordAndWrite();
}

void TQorGenericSettingsFiles::AskPasswordAndWrite()
{
    TDev_HartQorGeneric *slot = Slot();
    if (!slot)
        return Finish(false);
    // Without a user password, the password the device object already holds is sent.
    if (!slot->QorDevice()->UserPSWIsPresent())
        return Write(slot->QorDevice()->GetPassword());
    QPointer<TQorGenericSettingsFiles> self(this);
    TPasswordDialog::Ask(FParent, QStringLiteral("Device password..."), TPasswordDialog::pk_Password,
                         [self](const QString &entry) {
                             if (!self)
                                 return;
                             bool ok = false;
                             const int v = entry.trimmed().toInt(&ok);
                             // Accepted entries are whole numbers from 0 to 9999 with at most four
                             // characters after trimming: " 42 " gives 42, while "12345" and "abc"
                             // are refused. An empty entry ends the run quietly, without the error
                             // message.
                             if (entry.isEmpty() || !ok || v < 0 || v > 9999 || entry.trimmed().size() > 4) {
                                 if (!entry.isEmpty())
                                     TMessageDlg::Show(self->FParent, TMessageDlg::Error,
                                                       QStringLiteral("The password is a number of up to four digits!"));
                                 if (TDev_HartQorGeneric *s = self->Slot())
                                     s->QorDevice()->ClearParamTableChecked();
                                 return self->Finish(false);
                             }
                             self->Write(uint16_t(v));
                         });
}

void TQorGenericSettingsFiles::Write(uint16_t password)
{
    TDev_HartQorGeneric *slot = Slot();
    if (!slot)
        return Finish(false);
    THART_QorGeneric &dev = *slot->QorDevice();
    dev.SetPassword(password);
    dev.PrepareParamWriteBatch();
    // If the write batch does not start, the prepared list and the marks are dropped, as after a
    // failed read.
    if (!RunBatch(sys_stat_SendParams, [this](bool ok) { WriteEnded(ok); })) {
        dev.ClearBatchList();
        dev.ClearParamTableChecked();
        return Finish(false);
    }
}

// Done only as the device answered: each write answer echoes the value it took.
void TQorGenericSettingsFiles::WriteEnded(bool batchOk)
{
    TDev_HartQorGeneric *slot = Slot();
    if (!slot)
        return Finish(false);
    THART_QorGeneric &dev = *slot->QorDevice();
    // The write batch left the device's answers in the parameter table. The marks are cleared
    // before they are read back.
    dev.ClearParamTableChecked();
    QStringList missed;
    for (int i = 0; i < FWritten.size(); ++i) {
        const THART_QorGenericParamItem p = dev.GetParam(FWritten[i]);
        // A parameter counts as missed when its answer is invalid or its value differs from the
        // value wanted at the same index.
        if (!p.Valid || p.Value != FWanted[i])
            missed << pName(FWritten[i]);
    }
    if (missed.isEmpty()) {
        TMessageDlg::Show(FParent, TMessageDlg::Information,
                          Fmt("The parameters are loaded successfully! (Loaded num: %0.2d)", FApplied));
        return Finish(true);
    }
    QString text = QStringLiteral("The device did not take these parameters: %1.").arg(missed.join(QStringLiteral(", ")));
    if (dev.DeviceIsLocked())
        text += QStringLiteral("\r\nThe device is password protected!");
    // The same missed list is shown as a warning when the batch itself completed and as an error
    // when it did not.
    TMessageDlg::Show(FParent, batchOk ? TMessageDlg::Warning : TMessageDlg::Error, text);
    Finish(false);
}

void TQorGenericSettingsFiles::Finish(bool ok)
{
    // Guards against a second call, so OnFinished fires exactly once.
    if (FFinished)
        return;
    FFinished = true;
    FWatch->stop();
    if (OnFinished)
        OnFinished(ok);
    // Deletion is deferred to the event loop because Finish is often called from inside this
    // object's own callbacks.
    deleteLater();
}

} // namespace orvex
