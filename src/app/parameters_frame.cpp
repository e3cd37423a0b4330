// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/parameters_frame.h"

#include "app/message_dlg.h"
#include "app/param_list_view.h"
#include "base/format.h"
#include "params/param_holder.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvex {

// The frame owns its loader. The list and the identity arrive later through SetParameters; until
// then Save and Load do nothing.
TParameters_Frame::TParameters_Frame(QWidget *parent)
    : QWidget(parent), FLoader(std::make_unique<TParameterSaveAndLoader>())
{
    FLoader->SaveAndLoadSettings().SetTitle(QStringLiteral("parameter list"));
    FLoader->SaveAndLoadSettings().SetDefaultFileExt(QStringLiteral(".par"));
    // When a file names another device type, the loader asks through this callback, and loading
    // goes on only if the user answers Yes.
    FLoader->OnLoadedDeviceInfoMismatch = [this](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *, bool &goOn) {
        goOn = TMessageDlg::AskNow(this, TMessageDlg::Confirmation,
                                   QStringLiteral("The device type does not match the current one!\r\nAre you sure you "
                                                  "want to continue loading the data from the file?"),
                                   TMessageDlg::Yes | TMessageDlg::No)
               == TMessageDlg::Yes;
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FList = NewParamListView();
    layout->addWidget(FList, 1);
    auto *buttons = new QHBoxLayout;
    FSaveButton = new QPushButton(QStringLiteral("Save"));
    FLoadButton = new QPushButton(QStringLiteral("Load"));
    buttons->addWidget(FSaveButton);
    buttons->addWidget(FLoadButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(FSaveButton, &QPushButton::clicked, this, [this] { SaveParameters(); });
    connect(FLoadButton, &QPushButton::clicked, this, [this] { LoadParameters(); });
}

TParameters_Frame::~TParameters_Frame() = default;

void TParameters_Frame::SetParameters(TParameterHolder *list, TDeviceIdentData *deviceInfo)
{
    FParams = list;
    FDeviceInfo = deviceInfo;
    RefreshList();
}

void TParameters_Frame::RefreshList() { FillParamListView(FList, FParams ? &FParams->Parameters() : nullptr); }

void TParameters_Frame::SaveParameters()
{
    if (!FParams)
        return;
    TParameterItems &items = FParams->Parameters();
    // The view's ticks are taken into the list first, so the count below is what the user ticked.
    // With nothing ticked the save ends without any message.
    TakeParamListChecks(FList, &items);
    if (items.GetParamCheckedNum() <= 0)
        return;
    const QString name = AskParamSaveFileName(this);
    if (name.isEmpty())
        return;
    // The save mode set below writes the items selected for download and upload, so each item's
    // Checked flag is copied into that selection first.
    for (int i = 0; i < items.Count(); ++i)
        items.Items(i)->SetCheckedForDownloadUpload(items.Items(i)->Checked());
    // The loader is pointed at the current list and identity before every save and every load,
    // because SetParameters may have replaced them since the last call.
    FLoader->SetSaveLoadParameterHolder(FParams);
    FLoader->SetDeviceInfo(FDeviceInfo);
    FLoader->SaveAndLoadSettings().SetSavedModeSettings(SL_DownloadUploadSelected_param);
    const int written = FLoader->SaveToFile(name, true);
    // Which box appears depends on the loader's save error code, not on the count written; the
    // error box adds the text SaveCause gives.
    if (FLoader->LastErrorCodeATSave() != 0)
        TMessageDlg::Show(this, TMessageDlg::Error,
                          Fmt("Error while save parameters! (Saved num: %0.2d)", written) + SaveCause(*FLoader));
    else
        TMessageDlg::Show(this, TMessageDlg::Information,
                          Fmt("The parameters saved successfully done! (Saved num: %0.2d)", written));
}

void TParameters_Frame::LoadParameters()
{
    const QString name =
        TMessageDlg::OpenFileName(this, QString::fromLatin1(kParamLoadTitle), QString::fromLatin1(kParamFrameOpenFilter));
    if (!name.isEmpty())
        LoadParametersFrom(name);
}

int TParameters_Frame::LoadParametersFrom(const QString &fileName)
{
    if (!FParams)
        return 0;
    FLoader->SetSaveLoadParameterHolder(FParams);
    FLoader->SetDeviceInfo(FDeviceInfo);
    const int result = FLoader->LoadFromFile(fileName);
    const int code = FLoader->LastErrorCodeATLoad();
    // A positive result refreshes the view. If a load code was also set, the "now complete"
    // wording is used instead of the success wording.
    if (result > 0) {
        RefreshList();
        TMessageDlg::Show(this, TMessageDlg::Information,
                          code != 0 ? Fmt("The loading parameters are now complete! (Loaded num: %0.2d)", result)
                                    : Fmt("The parameters are loaded successfully! (Loaded num: %0.2d)", result));
    }
    // Any load code other than zero and slc_DeviceMismatch shows the error box as well, even right
    // after a partial load's message; a device mismatch shows no error box.
    if (code != 0 && code != slc_DeviceMismatch)
        TMessageDlg::Show(this, TMessageDlg::Error, QStringLiteral("The parameters failed to load!\r\nCheck the file!"));
    return result;
}

} // namespace orvex
