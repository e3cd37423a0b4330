// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/param_editor_form.h"

#include "app/message_dlg.h"
#include "app/param_list_view.h"
#include "base/format.h"
#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "params/param_holder.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Appended to both device-type mismatch questions asked in ConnectLoader.
const char *const kContinueLoading = "Are you sure you want to continue loading the data from the file?";

// A type known by its type and factory IDs takes its label name from the device names table.
// Otherwise the name stored in the identity data is used.
QString typeNameOf(const TDeviceIdentData &d)
{
    return IsKnownLabelDeviceType(d.TypeID(), d.FactoryID()) ? GetLabelDeviceTypeNameByID(d.TypeID(), d.FactoryID())
                                                             : d.TypeName();
}

} // namespace

// The loader's default save and load target is the device's own parameter holder. Apply and
// Download stay disabled until a load or a check succeeds, and the form starts out showing the
// device's list.
TDeviceParameterEditorForm::TDeviceParameterEditorForm(QWidget *parent, TParameterHolder *deviceList,
                                                       TDeviceIdentData *deviceInfo)
    : QDialog(parent), FLoader(std::make_unique<TParameterSaveAndLoader>()), FDeviceList(deviceList)
{
    setWindowTitle(QStringLiteral("Parameter editor"));
    FLoader->SaveAndLoadSettings().SetTitle(QStringLiteral("parameter list"));
    FLoader->SaveAndLoadSettings().SetDefaultFileExt(QStringLiteral(".par"));
    FLoader->SetSaveLoadParameterHolder(deviceList);
    FLoader->SetDeviceInfo(deviceInfo);

    auto *layout = new QVBoxLayout(this);
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("Loaded device type:")));
    FTypeLabel = new QLabel(QStringLiteral("-"));
    FTypeLabel->setAutoFillBackground(true);
    typeRow->addWidget(FTypeLabel, 1);
    layout->addLayout(typeRow);
    FList = NewParamListView();
    layout->addWidget(FList, 1);
    auto *buttons = new QHBoxLayout;
    FLoadButton = new QPushButton(QStringLiteral("Load..."));
    FSaveButton = new QPushButton(QStringLiteral("Save..."));
    FApplyButton = new QPushButton(QStringLiteral("Apply"));
    FDownloadButton = new QPushButton(QStringLiteral("Download"));
    for (QPushButton *b : {FLoadButton, FSaveButton, FApplyButton, FDownloadButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    FApplyButton->setEnabled(false);
    FDownloadButton->setEnabled(false);
    connect(FLoadButton, &QPushButton::clicked, this, [this] { LoadFromFile(); });
    connect(FSaveButton, &QPushButton::clicked, this, [this] { SaveWithDialog(); });
    connect(FApplyButton, &QPushButton::clicked, this, [this] { ApplyParameters(); });
    connect(FDownloadButton, &QPushButton::clicked, this, [this] { Download(); });
    ConnectLoader();
    ShowList(false);
}

TDeviceParameterEditorForm::~TDeviceParameterEditorForm() = default;

// FShowsLoaded records which list is visible. LoadFromFile, SaveWithDialog and
// SaveListWithMessages read it to choose which holder they work on.
void TDeviceParameterEditorForm::ShowList(bool loaded)
{
    FShowsLoaded = loaded;
    FillParamListView(FList, loaded ? &FLoader->TemporaryParameterHolder()->Parameters()
                                    : (FDeviceList ? &FDeviceList->Parameters() : nullptr));
}

// Any open progress dialog is closed first, so at most one exists. A minimum duration of 0 shows
// it at once, and with auto close and auto reset off it stays up until CloseProgress.
void TDeviceParameterEditorForm::OpenProgress(const QString &title, bool cancel)
{
    CloseProgress();
    FProgress = new QProgressDialog(this);
    FProgress->setWindowTitle(title);
    FProgress->setLabelText(title);
    if (cancel)
        FProgress->setCancelButtonText(QStringLiteral("Cancel"));
    else
        FProgress->setCancelButton(nullptr);
    FProgress->setMinimumDuration(0);
    FProgress->setAutoClose(false);
    FProgress->setAutoReset(false);
    FProgress->show();
}

// The pointer is cleared at once, so later calls see no dialog, while the object itself is deleted
// by the event loop.
void TDeviceParameterEditorForm::CloseProgress()
{
    if (!FProgress)
        return;
    FProgress->close();
    FProgress->deleteLater();
    FProgress = nullptr;
}

// Does nothing unless a download handler is set and downloading is allowed.
void TDeviceParameterEditorForm::Download()
{
    if (OnDownload && FDownloadAllowed)
        OnDownload();
}

void TDeviceParameterEditorForm::ConnectLoader()
{
    TParameterSaveAndLoader &l = *FLoader;
    // Builds one progress callback per title. At position 0 it disables the form and opens a
    // dialog, unless a dialog with the same title is already open. The maximum is at least 1, so a
    // total of 0 never gives a busy bar. For example, total 0 and pos 5 give maximum 1 and value
    // 1.
    auto progress = [this](const QString &title) {
        return [this, title](TSaveAndLoader *, int total, int pos) {
            if (pos == 0 && (!FProgress || FProgress->windowTitle() != title)) {
                setEnabled(false);
                OpenProgress(title, true);
            }
            if (FProgress) {
                FProgress->setMaximum(std::max(total, 1));
                FProgress->setValue(std::clamp(pos, 0, std::max(total, 1)));
            }
        };
    };
    l.OnLoadProgress = progress(QStringLiteral("Loading parameters..."));
    l.OnSaveProgress = progress(QStringLiteral("Saving parameters..."));
    // In quick mode, a load that brought at least one item goes straight on to the download.
    l.OnLoadCompleted = [this](TSaveAndLoader *, int num, int) {
        CloseProgress();
        setEnabled(true);
        if (FQuickMode && num > 0)
            Download();
    };
    l.OnSaveCompleted = [this](TSaveAndLoader *, int, int) {
        CloseProgress();
        setEnabled(true);
    };
    // The background is reset to the form's window colour each time and turned yellow only for an
    // unknown type. A file with no device info shows "-".
    l.OnLoadedDeviceInfo = [this](TSaveAndLoader *sender, TDeviceIdentData *info) {
        QPalette pal = FTypeLabel->palette();
        pal.setColor(QPalette::Window, palette().color(QPalette::Window));
        if (!sender->LoadedDeviceInfoPresent()) {
            FTypeLabel->setText(QStringLiteral("-"));
        } else if (IsKnownLabelDeviceType(info->TypeID(), info->FactoryID())) {
            FTypeLabel->setText(typeNameOf(*info));
        } else {
            FTypeLabel->setText(Fmt("Unknown (%s, TypID=%d)", info->TypeName(), int(info->TypeID())));
            pal.setColor(QPalette::Window, Qt::yellow);
        }
        FTypeLabel->setPalette(pal);
    };
    // The label turns yellow whatever the user answers. Loading goes on only after an explicit
    // Yes.
    l.OnLoadedDeviceInfoMismatch = [this](TSaveAndLoader *, TDeviceIdentData *selected, TDeviceIdentData *loaded,
                                          bool &goOn) {
        QString text;
        if (IsKnownLabelDeviceType(loaded->TypeID(), loaded->FactoryID()))
            text = Fmt("Error when checking the device type!\r\nDoes not equal to the selected type (%s) and the loaded (%s)!",
                       typeNameOf(*selected), typeNameOf(*loaded))
                   + QStringLiteral("\r\n") + QString::fromLatin1(kContinueLoading);
        else
            text = Fmt("Error when checking the device type!\r\nUnknown type! (%s, TypID=%d)", loaded->TypeName(),
                       int(loaded->TypeID()))
                   + QStringLiteral("\r\n") + QString::fromLatin1(kContinueLoading)
                   + QStringLiteral(" May result in malfunction!");
        QPalette pal = FTypeLabel->palette();
        pal.setColor(QPalette::Window, Qt::yellow);
        FTypeLabel->setPalette(pal);
        goOn = TMessageDlg::AskNow(this, TMessageDlg::Confirmation, text, TMessageDlg::Yes | TMessageDlg::No)
               == TMessageDlg::Yes;
    };
    // This progress dialog has no Cancel button. FProgress is used without a check because
    // OpenProgress has just created it.
    l.OnStartCheckParametersMatching = [this](TParameterSaveAndLoader *, int count) {
        OpenProgress(QStringLiteral("Checking parameters..."), false);
        FProgress->setMaximum(std::max(count, 1));
    };
    // The index counts from 0, hence index + 1; the last item reaches the maximum of count.
    l.OnProgressParametersMatching = [this](TParameterSaveAndLoader *, int, int index) {
        if (FProgress)
            FProgress->setValue(index + 1);
    };
    // On success, the device's list is shown again with Download enabled when it is allowed. On
    // failure, Apply is offered instead so the user can tick items in the loaded list.
    l.OnEndCheckParametersMatching = [this](TParameterSaveAndLoader *, bool ok) {
        CloseProgress();
        if (ok) {
            if (!FQuickMode)
                TMessageDlg::Show(this, TMessageDlg::Information,
                                  QStringLiteral("The checking parameters are completed successfully!\r\nThe new parameter "
                                                 "values to download the device, please click the \"Download\" button!"));
            ShowList(false);
            FDownloadButton->setEnabled(FDownloadAllowed && OnDownload);
            FApplyButton->setEnabled(false);
        } else {
            TMessageDlg::Show(this, TMessageDlg::Warning,
                              QStringLiteral("Error checking of the parameters!\r\nPlease check it out and choose the right "
                                             "from the table and click on the \"Apply\" button!"));
            FApplyButton->setEnabled(true);
            FDownloadButton->setEnabled(false);
        }
    };
    // The user sees each loaded item's status, unticks what should stay and applies.
    l.OnParameterMatchingError = [](TParameterSaveAndLoader *, TParameterHolder *, TParameterHolder *,
                                    TApplyParameters &answer) { answer = mCancelParameter; };
}

// An empty fileName asks the user, and cancelling returns 0. Before loading, the device list's
// changed and checked states are cleared and the loaded list is shown.
int TDeviceParameterEditorForm::LoadFromFile(const QString &fileName)
{
    QString name = fileName;
    if (name.isEmpty())
        name = TMessageDlg::OpenFileName(this, QString::fromLatin1(kParamLoadTitle),
                                         QString::fromLatin1(kParamEditorOpenFilter));
    if (name.isEmpty())
        return 0;
    if (FDeviceList)
        FDeviceList->Parameters().AllValuesChangedOKAndClearCheckedState();
    FDownloadButton->setEnabled(false);
    FApplyButton->setEnabled(false);
    FSetLoaded = false;
    ShowList(true);
    const int result = FLoader->LoadFromFile(name);
    const int code = FLoader->LastErrorCodeATLoad();
    // The progress dialog is closed and the form re-enabled here as well, so the form is usable
    // whichever callbacks ran during the load.
    CloseProgress();
    setEnabled(true);
    // A positive result means the values reached the device list, which is shown. Otherwise,
    // whichever list the callbacks left visible is shown again, and Apply is enabled only when the
    // loaded list is visible and has items.
    if (result > 0) {
        FSetLoaded = true;
        ShowList(false);
    } else {
        ShowList(FShowsLoaded);
        if (FList->topLevelItemCount() > 0 && FShowsLoaded)
            FApplyButton->setEnabled(true);
    }
    // Only the unknown-type and invalid-header codes produce a message; other codes pass silently.
    ShowLoadError(code);
    return result;
}

void TDeviceParameterEditorForm::ShowLoadError(int code)
{
    if (code == slc_UnknownFileType)
        TMessageDlg::Show(this, TMessageDlg::Error, QStringLiteral("The file format is unknown!\r\nCould not load data!"));
    else if (code == slc_HeaderInvalid)
        TMessageDlg::Show(this, TMessageDlg::Error, Fmt("File load error (%d)!", code));
}

// The user's ticks are copied into the loaded holder first. A result of 0 means nothing was
// applied, and the loaded list stays up for correction. When the form was opened only to load,
// success closes it with accept().
void TDeviceParameterEditorForm::ApplyParameters()
{
    TakeParamListChecks(FList, &FLoader->TemporaryParameterHolder()->Parameters());
    const int n = FLoader->ApplyParameter();
    if (n == 0) {
        ShowList(true);
        TMessageDlg::Show(this, TMessageDlg::Warning,
                          QStringLiteral("The selected one or more parameters are not applicable or not relevant value!\r\n"
                                         "Please correct their value, or choose the correct parameters, and click the "
                                         "\"Apply\" button to continue!"));
        return;
    }
    FSetLoaded = true;
    ShowList(false);
    FDownloadButton->setEnabled(FDownloadAllowed && OnDownload);
    FApplyButton->setEnabled(false);
    if (FOpenedOnlyToLoad) {
        TMessageDlg::Show(this, TMessageDlg::Information, QStringLiteral("The selected parameters are successfully loaded!"));
        accept();
    }
}

// The loader is pointed at the visible holder only for this save and then back at the device list,
// so later loads still target the device. The error message carries the saved count and the
// loader's cause.
int TDeviceParameterEditorForm::SaveListWithMessages(const QString &fileName)
{
    TParameterHolder *shown = FShowsLoaded ? FLoader->TemporaryParameterHolder() : FDeviceList;
    FLoader->SetSaveLoadParameterHolder(shown);
    const int written = FLoader->SaveToFile(fileName, true);
    FLoader->SetSaveLoadParameterHolder(FDeviceList);
    CloseProgress();
    setEnabled(true);
    if (FLoader->LastErrorCodeATSave() != 0)
        TMessageDlg::Show(this, TMessageDlg::Error,
                          Fmt("Error while save parameters! (Saved num: %0.2d)", written) + SaveCause(*FLoader));
    else
        TMessageDlg::Show(this, TMessageDlg::Information,
                          Fmt("The parameters saved successfully done! (Saved num: %0.2d)", written));
    return written;
}

// Nothing is saved when no list is shown or no item of either kind is ticked.
void TDeviceParameterEditorForm::SaveWithDialog()
{
    TParameterItems *shown = FShowsLoaded ? &FLoader->TemporaryParameterHolder()->Parameters()
                                          : (FDeviceList ? &FDeviceList->Parameters() : nullptr);
    if (!shown)
        return;
    TakeParamListChecks(FList, shown);
    if (shown->GetParamCheckedNum() <= 0 && shown->GetDownloadUploadCheckedNum() <= 0)
        return;
    const QString name = AskParamSaveFileName(this);
    if (!name.isEmpty())
        SaveListWithMessages(name);
}

// Used without the dialog: every non-read-only item of the normal and info groups is ticked, and
// the device's list is saved. Returns 0 when there is no device list.
int TDeviceParameterEditorForm::SaveToFile(const QString &fileName)
{
    if (!FDeviceList)
        return 0;
    FDeviceList->Parameters().CheckedAllNotReadOnlyByGroups({pt_Normal, pt_Info});
    ShowList(false);
    return SaveListWithMessages(fileName);
}

} // namespace orvex
