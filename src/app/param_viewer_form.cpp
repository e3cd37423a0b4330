// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/param_viewer_form.h"

#include "app/message_dlg.h"
#include "app/param_list_view.h"
#include "base/format.h"
#include "devicedata/identity.h"
#include "params/param_holder.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTreeWidget>

namespace orvex {

// The base form gets no device list and no device info; the identity this window shows comes from
// each file it reads.
TDeviceParameterEditorViewerForm::TDeviceParameterEditorViewerForm(QWidget *parent)
    : TDeviceParameterEditorForm(parent, nullptr, nullptr), FFileIdentity(std::make_unique<TDeviceIdentData>())
{
    setObjectName(QStringLiteral("ParameterFileEditorViewer"));
    setWindowTitle(QStringLiteral("Parameter file Editor & Viewer"));
    // No device: every file is shown as it stands, whichever device it names.
    Loader().SetMonitoringDeviceInfoIsMatchOn(false);
    // Downloading is switched off and the Apply and Download buttons are hidden, so loaded items
    // can only be viewed and saved.
    SetDownloadAllowed(false);
    ApplyButton()->hide();
    DownloadButton()->hide();
    // The base form's own Load handler is removed first, so a click runs ViewFile alone and not
    // the base load as well.
    disconnect(LoadButton(), &QPushButton::clicked, nullptr, nullptr);
    connect(LoadButton(), &QPushButton::clicked, this, [this] { ViewFile(); });
    resize(760, 480);
}

TDeviceParameterEditorViewerForm::~TDeviceParameterEditorViewerForm() = default;

int TDeviceParameterEditorViewerForm::ViewFile(const QString &fileName)
{
    QString name = fileName;
    if (name.isEmpty())
        name = TMessageDlg::OpenFileName(this, QString::fromLatin1(kParamLoadTitle),
                                         QString::fromLatin1(kParamEditorOpenFilter));
    if (name.isEmpty())
        return 0;
    // The loader's temporary list is emptied before reading, so no items of a file read earlier
    // remain.
    Loader().EmptyParameter();
    const int read = Loader().ReadFileToTemporary(name);
    setEnabled(true);
    ShowList(true);
    // What is read is shown ticked, ready to be saved again.
    TParameterItems &items = Loader().TemporaryParameterHolder()->Parameters();
    for (int i = 0; i < items.Count(); ++i)
        items.Items(i)->SetChecked(true);
    ShowList(true);
    if (read > 0) {
        // On success the file's identity is copied into the form's own object and the loader is
        // pointed at that copy, so a later save writes the identity of the file shown.
        FFileIdentity->Assign(Loader().LoadedDeviceInfo());
        Loader().SetDeviceInfo(FFileIdentity.get());
        setWindowTitle(QStringLiteral("Parameter file Editor & Viewer - ") + QFileInfo(name).fileName());
        return read;
    }
    // The most recent load code is used when the loader kept a list of them; otherwise its single
    // load error code is used.
    const QList<int> codes = Loader().LastLoadCodes();
    const int code = codes.isEmpty() ? Loader().LastErrorCodeATLoad() : codes.last();
    // These two codes get the shared load error box. Every other code shows "File load error" with
    // its number and, when ReadRefusalText has one, the refusal text on the next line.
    if (code == slc_UnknownFileType || code == slc_HeaderInvalid) {
        ShowLoadError(code);
    } else {
        const QString why = TSaveAndLoader::ReadRefusalText(code);
        TMessageDlg::Show(this, TMessageDlg::Error,
                          Fmt("File load error (%d)!", code) + (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why));
    }
    return 0;
}

} // namespace orvex
