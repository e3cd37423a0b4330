// SPDX-License-Identifier: GPL-3.0-or-later
// The generic programming window's settings files: the universal settings of a device
// without a parameter list saved to a file and loaded back into the window's fields, where
// they wait, marked, for "Send".
#include "app/prg_window.h"

#include "app/message_dlg.h"
#include "base/format.h"
#include "devicedata/identity.h"
#include "devicedata/universal_settings_file.h"
#include "hart/hart_generic.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QLineEdit>

namespace orvex {

namespace {
// Title and filter texts shared by the save and load dialogs; the filter alternates a description
// and its pattern, separated by '|'.
const char *const kSaveTitle = "Save device settings to file...";
const char *const kLoadTitle = "Load device settings from file...";
const char *const kFilter = "HART device settings file|*.hds|All files|*.*";
const char *const kOverwrite = "The file already exists!\r\nOverwrite?";
} // namespace

void THARTGenericPrgWForm::SaveUniversalSettingsToFile(bool readFirst)
{
    // Nothing is saved without a device, or while a batch other than the window's own start read
    // is running.
    if (!Device() || (BatchRunning() && !FReadAllRunning))
        return;
    // The callback is left in FAfterGenericRead and fires only on a successful read; readFirst and
    // the changed-fields question are skipped in this case.
    if (FReadAllRunning) {
        // The window's own read at its start: the file takes what it brings.
        FAfterGenericRead = [this](bool ok) {
            if (ok)
                SaveUniversalSettingsNow();
        };
        return;
    }
    if (!readFirst) {
        SaveUniversalSettingsNow();
        return;
    }
    // Pending edits would be lost by a read, so the user chooses. Yes saves the window as shown
    // and returns, Cancel just returns, and only No goes on to read the device first.
    if (IsChangeWhicheverDevSettings()) {
        const int answer = TMessageDlg::AskNow(
            this, TMessageDlg::Confirmation,
            QStringLiteral("Some settings are changed in this window but not sent to the device.\r\n"
                           "Yes: save the settings as the window shows them.\r\n"
                           "No: read the device's settings first (the changes are dropped) and save those."),
            TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel);
        if (answer == TMessageDlg::Yes)
            SaveUniversalSettingsNow();
        if (answer != TMessageDlg::No)
            return;
    }
    // After a read the fields hold the device's values, so the save takes those; a failed read
    // only reports it in the status line.
    FAfterGenericRead = [this](bool ok) {
        if (ok)
            SaveUniversalSettingsNow();
        else
            SetStatusMessage(QStringLiteral("The settings were not saved: they could not be read from the device."));
    };
    ReadAllSettings();
    // If no read is running after the call, the callback is dropped so that it cannot fire on some
    // later, unrelated read.
    if (!FReadAllRunning)
        FAfterGenericRead = nullptr;
}

void THARTGenericPrgWForm::SaveUniversalSettingsNow()
{
    const THART_Generic *dev = Device();
    if (!dev)
        return;
    uint32_t fan = 0;
    // A final assembly field that cannot be taken ends the save before any file dialog opens.
    if (!TakeFinalAssemblyField(FFinalAssembly, fan, false))
        return;
    TUniversalSettings s;
    s.Tag = FIdent.tag->text();
    s.Descriptor = FIdent.descriptor->text();
    s.Message = FIdent.message->text();
    s.Date = FIdent.date->date();
    s.FinalAssemblyNumber = fan;
    // The long tag is filled only for HART 7 devices; for others it keeps whatever
    // TUniversalSettings starts with.
    if (dev->IsHART7Device())
        s.LongTag = FIdent.longTag->text();
    QString name;
    // Each declined overwrite reopens the file dialog. A cancelled dialog (empty name) leaves at
    // once, and after 100 declined rounds the save is given up.
    for (int round = 0; round < 100 && name.isEmpty(); ++round) {
        int filter = 0;
        const QString chosen = TMessageDlg::SaveFileName(this, QString::fromLatin1(kSaveTitle), QString(),
                                                         QString::fromLatin1(kFilter), &filter);
        if (chosen.isEmpty())
            return;
        const QFileInfo info(chosen);
        // A name ending in "hds" in any case is kept as chosen. Any other name loses its last
        // suffix and gets kExtension: "/x/data.txt" becomes "/x/data" plus kExtension, and
        // "a.b.txt" keeps "a.b".
        const QString file = info.suffix().compare(QLatin1String("hds"), Qt::CaseInsensitive) == 0
                                 ? chosen
                                 : info.path() + QLatin1Char('/') + info.completeBaseName()
                                       + QLatin1String(TUniversalSettingsFile::kExtension);
        // An existing file is asked about. Yes takes the name; Cancel leaves name empty, so the
        // loop asks for another file.
        if (!QFileInfo::exists(file)
            || TMessageDlg::AskNow(this, TMessageDlg::Confirmation, QString::fromLatin1(kOverwrite),
                                   TMessageDlg::Yes | TMessageDlg::Cancel)
                   == TMessageDlg::Yes)
            name = file;
    }
    if (name.isEmpty())
        return;
    QString error;
    // The device's identity data goes to Save along with the field values.
    if (!TUniversalSettingsFile::Save(name, dev->DeviceIdentData(), s, &error)) {
        TMessageDlg::Show(this, TMessageDlg::Error, Fmt("The settings could not be saved!\r\n%s", error));
        SetStatusMessage(QStringLiteral("The settings were not saved."));
        return;
    }
    SetStatusMessage(Fmt("Settings saved to %s.", QFileInfo(name).fileName()));
}

bool THARTGenericPrgWForm::LoadUniversalSettingsFromFile()
{
    const THART_Generic *dev = Device();
    // During the window's start read, the load is re-run from the read's callback whatever the
    // read's outcome, and true only means that it was scheduled.
    if (FReadAllRunning) {
        // After the window's own read at its start, so that the read does not overwrite it.
        FAfterGenericRead = [this](bool) { LoadUniversalSettingsFromFile(); };
        return true;
    }
    // Without a device or during a batch nothing loads and false is returned, as on a cancelled
    // file dialog or a load error.
    if (!dev || BatchRunning())
        return false;
    const QString name =
        TMessageDlg::OpenFileName(this, QString::fromLatin1(kLoadTitle), QString::fromLatin1(kFilter));
    if (name.isEmpty())
        return false;
    TUniversalSettings s;
    TUniversalSettingsSource source;
    QString error;
    if (!TUniversalSettingsFile::Load(name, s, source, &error)) {
        TMessageDlg::Show(this, TMessageDlg::Error, Fmt("The settings could not be loaded!\r\n%s", error));
        return false;
    }
    const TDeviceIdentData &id = dev->DeviceIdentData();
    // A file whose factory or type ID differs from the device's loads only after an explicit Yes;
    // Cancel returns false with the fields untouched.
    if ((source.FactoryID != id.FactoryID() || source.TypeID != id.TypeID())
        && TMessageDlg::AskNow(this, TMessageDlg::Confirmation,
                               QStringLiteral("The device type does not match the current one!\r\nAre you sure you "
                                              "want to continue loading the data from the file?"),
                               TMessageDlg::Yes | TMessageDlg::Cancel)
               != TMessageDlg::Yes)
        return false;
    // Into the fields as if typed: every group whose value differs is marked for "Send".
    auto setText = [](QLineEdit *edit, const std::optional<QString> &value) {
        // Only values present in the file, and only those that differ from the field, are set, so
        // an equal field keeps its unmarked state.
        if (value && edit->text() != *value)
            edit->setText(*value);
    };
    setText(FIdent.tag, s.Tag);
    setText(FIdent.descriptor, s.Descriptor);
    setText(FIdent.message, s.Message);
    if (dev->IsHART7Device())
        setText(FIdent.longTag, s.LongTag);
    // The number goes into the field as decimal text, e.g. 1234 becomes "1234", and takes the same
    // differs-only path as the text fields.
    if (s.FinalAssemblyNumber)
        setText(FFinalAssembly, QString::number(*s.FinalAssemblyNumber));
    // The date is compared and set the same way, directly on the date editor.
    if (s.Date && FIdent.date->date() != *s.Date)
        FIdent.date->setDate(*s.Date);
    SetStatusMessage(Fmt("Settings loaded from %s: the marked fields are not in the device yet; \"Send\" writes them.",
                         QFileInfo(name).fileName()));
    return true;
}

} // namespace orvex
