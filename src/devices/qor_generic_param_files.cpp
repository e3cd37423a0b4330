// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/qor_generic_param_files.h"

#include "devices/hart_qor_generic.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"

namespace orvex {

// Moves parameter values between the generic device object and a parameter list, and between that
// list and files, through a TParameterSaveAndLoader it owns. DeviceToList copies the device's
// valid answers into the list; SaveToFile, ReadAndMatch and LoadFromFile each run it first, so a
// file is written from or matched against the device's last answers. ListToDevice goes the other
// way, giving validated, ticked items that differ to the device object for its next write. The
// loader refers to the list and the device identity from construction until the destructor clears
// both.
TQorGenericParameterFiles::TQorGenericParameterFiles(THART_QorGeneric &device, TParameterHolder &list)
    : FDevice(device), FList(list), FLoader(std::make_unique<TParameterSaveAndLoader>())
{
    FLoader->SaveAndLoadSettings().SetTitle(QStringLiteral("parameter list"));
    FLoader->SaveAndLoadSettings().SetDefaultFileExt(QStringLiteral(".par"));
    FLoader->SetSaveLoadParameterHolder(&FList);
    FLoader->SetDeviceInfo(&FDevice.DeviceIdentData());
}

TQorGenericParameterFiles::~TQorGenericParameterFiles()
{
    FLoader->SetSaveLoadParameterHolder(nullptr);
    FLoader->SetDeviceInfo(nullptr);
}

TParameterItems &TQorGenericParameterFiles::Params() const { return FList.Parameters(); }

int TQorGenericParameterFiles::DeviceToList()
{
    TParameterItems &p = Params();
    int copied = 0;
    p.BeginUpdate();
    p.AllValuesChangedOKAndClearCheckedState();
    for (int n = 0; n < THART_QorGeneric::kParamCount; ++n) {
        TParameterItem *item = p.GetItemByPID(n);
        const THART_QorGenericParamItem d = FDevice.GetParam(n);
        // Numbers with no list item or no valid device answer are skipped and not counted.
        if (!item || !d.Valid)
            continue;
        item->SetValue(d.Value);
        item->SetValueUnitDim(d.Dim);
        item->SetValueUnitDimCode(d.DimCode);
        item->SetAttrib(d.Attrib);
        item->ValueChangeOK();
        // A read-only parameter is the device's own (its identity, counters): a file
        // never carries it to another device.
        item->SetChecked(!item->ReadOnlyParameter());
        ++copied;
    }
    p.EndUpdate();
    return copied;
}

int TQorGenericParameterFiles::SaveToFile(const QString &fileName)
{
    DeviceToList();
    FLoader->SaveAndLoadSettings().SetSavedModeSettings(SL_Checked_param);
    return FLoader->SaveToFile(fileName, true);
}

int TQorGenericParameterFiles::ReadAndMatch(const QString &fileName, bool *matched)
{
    DeviceToList();
    // Ticks set by DeviceToList are cleared before the file is read.
    Params().AllCheckedStateClear();
    const int read = FLoader->ReadFileToTemporary(fileName);
    // A file that yields no items is not matched and reports false.
    const bool ok = read > 0 && FLoader->CheckParametersMatching();
    if (matched)
        *matched = ok;
    return read;
}

int TQorGenericParameterFiles::ApplyMatched() { return FLoader->ApplyParameter(); }

int TQorGenericParameterFiles::LoadFromFile(const QString &fileName)
{
    DeviceToList();
    Params().AllCheckedStateClear();
    return FLoader->LoadFromFile(fileName);
}

QList<int> TQorGenericParameterFiles::ListToDevice()
{
    QList<int> numbers;
    // Every device tick is cleared first, so only the numbers returned here end up ticked.
    FDevice.ClearParamTableChecked();
    for (int n = 0; n < THART_QorGeneric::kParamCount; ++n) {
        const TParameterItem *item = Params().GetItemByPID(n);
        if (!item || !item->Checked() || item->StatusIndex() != pstValidated)
            continue;
        const THART_QorGenericParamItem d = FDevice.GetParam(n);
        if (d.Valid && d.Value == item->Value())
            continue; // the device holds it already
        FDevice.SetParam(n, item->Value());
        FDevice.SetParamChecked(n, true);
        numbers << n;
    }
    return numbers;
}

} // namespace orvex
