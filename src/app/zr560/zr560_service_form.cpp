// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/zr560/zr560_service_form.h"

#include "devices/zr560_rules.h"

#include "app/message_dlg.h"
#include "app/zr560/prg_window_zr560.h"
#include "app/zr560/dist_cal_page.h"
#include "base/format.h"
#include "calibration/zr560_dist_cal.h"
#include "devices/hart_qor_zr560.h"
#include "params/param_items.h"

#include <QHideEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace orvex {

namespace {

// The parameters the window reads and writes: service items, factory pairs, identification.
constexpr int kProbeType = zp_ProbeType;
// These are the parameters Read marks for reading. The list includes some that have no field in
// this window: zp_FunctToHide, zp_EOffset, zp_Checksum and zp_VersionNumber.
constexpr int kReadNumbers[] = {zp_ProbeType,       zp_FunctToHide,      zp_VCOConvValue,  zp_ApplType,
                                zp_EOffset,         zp_OffsetOfMeasure,  zp_PeriodOfMeasure, zp_ElecCalSpeed,
                                zp_MechCalSpeed,    zp_Epsilon,          zp_ElecOffsetValue, zp_SerialNumber,
                                zp_NomenclatureNumber, zp_Checksum,      zp_FrenchCommissionNum,
                                zp_GermanCommissionNum, zp_VersionNumber};

} // namespace

// Builds two tabs. Any tab change, in either direction, calls PageLeft on the calibration page.
// When that page stores values, only the calibration fields are refilled.
TZR560ServiceSettingsModifyForm::TZR560ServiceSettingsModifyForm(QWidget *parent, THARTQorZR560PrgWForm *owner)
    : QDialog(parent), FOwner(owner)
{
    setObjectName(QStringLiteral("ZR560ServiceSettingsModifyForm"));
    setWindowTitle(QStringLiteral("Device Service Parameters and Settings..."));
    setWindowModality(Qt::ApplicationModal);
    auto *outer = new QVBoxLayout(this);
    FPages = new QTabWidget;
    FPages->setObjectName(QStringLiteral("ServicePages"));
    outer->addWidget(FPages);
    auto *servicePage = new QWidget;
    auto *v = new QVBoxLayout(servicePage);
    FPages->addTab(servicePage, QStringLiteral("Service settings"));
    FCalPage = new TZR560DistCalPage(this, owner);
    FPages->addTab(FCalPage, QStringLiteral("Calibration"));
    connect(FPages, &QTabWidget::currentChanged, this, [this] { FCalPage->PageLeft(); });
    FCalPage->OnCalibrationValuesStored = [this] { FillCalibrationFields(); };
    auto section = [v](const QString &caption) {
        auto *g = new QGroupBox(caption);
        auto *f = new QFormLayout(g);
        v->addWidget(g);
        return f;
    };
    // Each field is named "P<number>" and recorded in FFields in creation order. A maxLength of 0
    // leaves the length unlimited. The text flag decides whether Fill and WriteClicked treat the
    // entry as a string or as a number.
    auto field = [this](QFormLayout *f, int number, const QString &caption, bool text, int maxLength = 0) {
        auto *e = new QLineEdit;
        e->setObjectName(QStringLiteral("P%1").arg(number));
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        FFields.append({number, e, text});
        f->addRow(caption, e);
    };
    QFormLayout *items = section(QStringLiteral("Service items"));
    FProbeType = new QComboBox;
    // The combo index is the probe-type parameter's value, so the order of ProbeTypeNames must
    // follow those values.
    FProbeType->setObjectName(QStringLiteral("P%1").arg(int(zp_ProbeType)));
    FProbeType->addItems(THARTQorZR560PrgWForm::ProbeTypeNames());
    items->addRow(QStringLiteral("Probe type:"), FProbeType);
    field(items, zp_VCOConvValue, QStringLiteral("VCO conv value:"), false);
    field(items, zp_ApplType, QStringLiteral("Application type:"), false);

    QFormLayout *pairs = section(QStringLiteral("Factory parameters"));
    field(pairs, zp_OffsetOfMeasure, QStringLiteral("Offset of measure:"), false);
    field(pairs, zp_PeriodOfMeasure, QStringLiteral("Period of measure:"), false);
    field(pairs, zp_ElecCalSpeed, QStringLiteral("Electronics calibration speed:"), false);
    field(pairs, zp_MechCalSpeed, QStringLiteral("Mechanical calibration speed:"), false);
    field(pairs, zp_Epsilon, QStringLiteral("Epsilon:"), false);
    field(pairs, zp_ElecOffsetValue, QStringLiteral("Electronics offset value:"), false);

    QFormLayout *ids = section(QStringLiteral("Identification numbers"));
    field(ids, zp_FrenchCommissionNum, QStringLiteral("French commission number:"), true, 11);
    field(ids, zp_GermanCommissionNum, QStringLiteral("German commission number:"), true, 11);
    field(ids, zp_NomenclatureNumber, QStringLiteral("Nomenclature number:"), true, 2);
    field(ids, zp_SerialNumber, QStringLiteral("Serial number:"), false);

    QFormLayout *units = section(QStringLiteral("Service units"));
    FLengthUnit = new QComboBox;
    FLengthUnit->setObjectName(QStringLiteral("ServiceLengthUnit"));
    FVolumeUnit = new QComboBox;
    FVolumeUnit->setObjectName(QStringLiteral("ServiceVolumeUnit"));
    units->addRow(QStringLiteral("Length unit:"), FLengthUnit);
    units->addRow(QStringLiteral("Volume unit:"), FVolumeUnit);
    auto *change = new QPushButton(QStringLiteral("Change units"));
    change->setObjectName(QStringLiteral("ChangeUnits"));
    connect(change, &QPushButton::clicked, this, [this] { ChangeUnitsClicked(); });
    units->addRow(change);
    // FButtons holds the buttons SetBusy disables. Close is never added, so the window can be
    // closed during a batch.
    FButtons.append(change);

    FState = new QLabel(QStringLiteral("Service commands use the service code of the program's settings."));
    FState->setObjectName(QStringLiteral("ServiceState"));
    FState->setWordWrap(true);
    v->addWidget(FState);
    auto *row = new QHBoxLayout;
    auto *read = new QPushButton(QStringLiteral("Read"));
    read->setObjectName(QStringLiteral("ServiceRead"));
    connect(read, &QPushButton::clicked, this, [this] { ReadClicked(); });
    auto *write = new QPushButton(QStringLiteral("Write"));
    write->setObjectName(QStringLiteral("ServiceWrite"));
    connect(write, &QPushButton::clicked, this, [this] { WriteClicked(); });
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("ServiceClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Complete settings to and from files (a parameter file, or the older program's ".krf").
    auto *load = new QPushButton(QStringLiteral("Load from file..."));
    load->setObjectName(QStringLiteral("ServiceLoadFromFile"));
    connect(load, &QPushButton::clicked, this, [this] { LoadFromFileClicked(); });
    auto *save = new QPushButton(QStringLiteral("Save to file..."));
    save->setObjectName(QStringLiteral("ServiceSaveToFile"));
    connect(save, &QPushButton::clicked, this, [this] { FOwner->SaveSettingsToFile(false); });
    // With autoDefault off, Return in a line edit presses none of these buttons.
    for (QPushButton *b : {read, write, load, save, close})
        b->setAutoDefault(false);
    FButtons.append(read);
    FButtons.append(write);
    FButtons.append(load);
    FButtons.append(save);
    row->addWidget(read);
    row->addWidget(write);
    row->addWidget(load);
    row->addWidget(save);
    row->addStretch(1);
    row->addWidget(close);
    outer->addLayout(row);
}

void TZR560ServiceSettingsModifyForm::ShowCalibrationPage()
{
    FPages->setCurrentWidget(FCalPage);
}

void TZR560ServiceSettingsModifyForm::hideEvent(QHideEvent *event)
{
    // A measurement does not outlive the window.
    FCalPage->ReleaseDevice();
    QDialog::hideEvent(event);
}

QLineEdit *TZR560ServiceSettingsModifyForm::Field(int number) const
{
    for (const TField &f : FFields)
        if (f.number == number)
            return f.edit;
    return nullptr;
}

void TZR560ServiceSettingsModifyForm::Open()
{
    // FSettingsChanged is reset on each opening. show() does not block, and the application
    // modality keeps other windows inert while the window is open.
    FSettingsChanged = false;
    Fill();
    FCalPage->RefreshBoundFields();
    show();
    raise();
}

// The fields of the parameters the calibration page computes or resets, from the list;
// the window's other entries stay as the user left them.
void TZR560ServiceSettingsModifyForm::FillCalibrationFields()
{
    TParameterItems *p = FOwner->Params();
    if (!p)
        return;
    const QList<int> numbers = ZR560DistCal::CalibrationParams();
    for (const TField &f : FFields) {
        // Only numeric fields whose parameter the calibration page handles are refilled.
        if (f.text || !numbers.contains(f.number))
            continue;
        float v = 0;
        p->GetPValue(f.number, v);
        // A stored 0.1 shows as "0.1", not as 0.100000001490116.
        f.edit->setText(QString::number(double(v), 'g', 7));
    }
}

void TZR560ServiceSettingsModifyForm::Fill()
{
    TParameterItems *p = FOwner->Params();
    THART_QorZR560 *zr = FOwner->ZR560();
    if (!p || !zr)
        return;
    for (const TField &f : FFields) {
        if (f.text) {
            f.edit->setText(p->GetPValueATString(f.number));
        } else {
            float v = 0;
            p->GetPValue(f.number, v);
            // Seven digits: what a single holds, without the noise of its binary form.
            f.edit->setText(QString::number(double(v), 'g', 7));
        }
    }
    qint64 probe = 0;
    p->GetPIntegerValue(kProbeType, probe);
    // A probe value outside the combo leaves it unselected (-1). WriteClicked then leaves the
    // probe type out.
    FProbeType->setCurrentIndex(probe >= 0 && probe < FProbeType->count() ? int(probe) : -1);
    FLengthUnit->clear();
    // The unit lists are rebuilt on every fill, with each code as item data. If the device's code
    // is not in a list, findData gives -1 and that box stays unselected.
    for (uint8_t c : ZR560Units::MetricAndImperialLengthCodes())
        FLengthUnit->addItem(zr->GetDim(c), int(c));
    FVolumeUnit->clear();
    for (uint8_t c : ZR560Units::AllVolumeCodes())
        FVolumeUnit->addItem(zr->GetDim(c), int(c));
    FLengthUnit->setCurrentIndex(FLengthUnit->findData(int(zr->UnitsCode_Hossz())));
    FVolumeUnit->setCurrentIndex(FVolumeUnit->findData(int(zr->UnitsCode_Terfogat())));
}

void TZR560ServiceSettingsModifyForm::SetBusy(bool busy)
{
    for (QPushButton *b : FButtons)
        b->setEnabled(!busy);
}

void TZR560ServiceSettingsModifyForm::ReadClicked()
{
    TParameterItems *p = FOwner->Params();
    THART_QorZR560 *zr = FOwner->ZR560();
    if (!p || !zr)
        return;
    // The check marks exist only while PrepareParamReadBatch builds the read, then they are
    // cleared again. If the batch does not start, the buttons are enabled again at once.
    p->ClearAll_DownloadUploadCheckedState();
    for (int n : kReadNumbers)
        p->SetPDwlUplCheckedState(n, true);
    zr->PrepareParamReadBatch();
    p->ClearAll_DownloadUploadCheckedState();
    SetBusy(true);
    // The completion refreshes the page and the fields whether or not the read succeeded.
    if (!FOwner->RunBatch(sys_stat_ReadSettings, [this](bool) {
            SetBusy(false);
            FCalPage->GeneralRefresh();
            FCalPage->RefreshBoundFields();
            Fill();
        }))
        SetBusy(false);
}

bool TZR560ServiceSettingsModifyForm::WriteClicked()
{
    TParameterItems *p = FOwner->Params();
    THART_QorZR560 *zr = FOwner->ZR560();
    if (!p || !zr)
        return false;
    // What differs from the list goes, and what the list holds unsent (loaded from a file);
    // every entry is checked first.
    auto unsent = [p](int number) {
        const TParameterItem *item = p->GetItemByPID(number);
        return item && item->Checked();
    };
    // These are three parallel lists, one entry per parameter. An entry with a non-null text is
    // written as a string, and one with a null text as a number.
    QList<int> changed;
    QList<float> values;
    QList<QString> texts;
    for (const TField &f : FFields) {
        if (f.text) {
            if (f.edit->text() != p->GetPValueATString(f.number) || unsent(f.number)) {
                changed.append(f.number);
                values.append(0);
                texts.append(f.edit->text());
            }
            continue;
        }
        bool ok = false;
        // Blanks are trimmed and a comma counts as the decimal point, so " 1,5" gives 1.5. Values
        // beyond ±3.0e38 are rejected so that the float stays finite. Nothing has changed yet when
        // the error returns.
        const double v = f.edit->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || !std::isfinite(v) || std::abs(v) > 3.0e38) {
            TMessageDlg::Show(this, TMessageDlg::Error, Fmt("Error! The value of P%0.2d must be a number!", f.number));
            return false;
        }
        float now = 0;
        p->GetPValue(f.number, now);
        // The comparison is made in float: typing "0.1" over a stored 0.1f counts as unchanged.
        if (float(v) != now || unsent(f.number)) {
            changed.append(f.number);
            values.append(float(v));
            texts.append(QString());
        }
    }
    qint64 probe = 0;
    p->GetPIntegerValue(kProbeType, probe);
    if (FProbeType->currentIndex() >= 0 && (FProbeType->currentIndex() != probe || unsent(kProbeType))) {
        changed.append(kProbeType);
        values.append(float(FProbeType->currentIndex()));
        texts.append(QString());
    }
    // Values the calibration page computed and did not write go along, as the page's own
    // "Apply" sends them: with the damping it writes, the calibration date and the unit
    // change when the page says so.
    const bool carry = FCalPage->CalCalcValuesCalculatedButNotDownloaded();
    if (carry) {
        // Parameters the user already changed keep the user's value and are not listed twice.
        // Damping goes as kWriteDamping, and the other two as the list holds them.
        for (int n : {int(zp_MechCalSpeed), int(zp_OffsetOfMeasure), int(zp_Damping)}) {
            if (changed.contains(n))
                continue;
            float v = 0;
            p->GetPValue(n, v);
            changed.append(n);
            values.append(n == zp_Damping ? float(ZR560DistCal::kWriteDamping) : v);
            texts.append(QString());
        }
    }
    // With nothing to write, the method returns false before the write gate is asked.
    if (changed.isEmpty())
        return false;
    if (!FOwner->WriteGateForService())
        return false;
    // The list is set and each entry checked, so that the batch built below can take the checked
    // entries. The marks are cleared again right after the build.
    p->ClearAll_DownloadUploadCheckedState();
    for (int i = 0; i < changed.size(); ++i) {
        if (texts.at(i).isNull())
            p->SetPValue(changed.at(i), values.at(i));
        else
            p->SetPStrValue(changed.at(i), texts.at(i));
        p->SetPDwlUplCheckedState(changed.at(i), true);
    }
    // Service commands carry the service code of the program's settings.
    zr->SetServicePasswordToDefault();
    zr->ClearBatchList();
    // The device date is saved so that rollBack can restore it.
    const QDateTime dateBefore = zr->Date();
    const bool newDate = carry && FCalPage->ChangeDate()->isChecked();
    if (newDate) {
        zr->SetDate(QDateTime::currentDateTime());
        zr->AddBatchTo_WrTagDescDateBatch();
    }
    const bool built = zr->AddBatchTo_ParamWriteBatch(false);
    const bool newUnits = carry && FCalPage->ChangeUnits()->isChecked();
    // The unit change is added only when the parameter batch was built.
    if (built && newUnits)
        zr->AddBatchTo_ChangeVolAndDistUnitBatch(FCalPage->UsedDistCalUnitCode(), FCalPage->UsedVolCalUnitCode(), true);
    p->ClearAll_DownloadUploadCheckedState();
    // A write that did not reach its end leaves the list (and the date) as the device has them.
    auto rollBack = [p, changed, zr, newDate, dateBefore] {
        for (int n : changed)
            if (TParameterItem *item = p->GetItemByPID(n))
                item->ResetValueToLastOkValue();
        if (newDate)
            zr->SetDate(dateBefore);
    };
    // A failed build leaves a batch list that is cleared, and the list is rolled back before the
    // error is shown.
    if (!built) {
        zr->ClearBatchList();
        rollBack();
        TMessageDlg::Show(this, TMessageDlg::Error, zr->LastBuildErrorStr());
        return false;
    }
    SetBusy(true);
    // On success each item is marked OK and unchecked, and the calibration page learns that its
    // values were written. On failure the list is rolled back. Fill runs either way, so the fields
    // show the list.
    const bool started = FOwner->RunBatch(sys_stat_SendSettings, [this, p, changed, rollBack, carry](bool ok) {
        SetBusy(false);
        if (ok) {
            for (int n : changed)
                p->SetPChangedOKAndClearCheckedState(n);
            FSettingsChanged = true;
            if (carry)
                FCalPage->CalculatedValuesWritten();
        } else {
            rollBack();
        }
        Fill();
    });
    // A batch that did not start is rolled back at once, and false is returned.
    if (!started) {
        SetBusy(false);
        rollBack();
    }
    return started;
}

void TZR560ServiceSettingsModifyForm::ChangeUnitsClicked()
{
    THART_QorZR560 *zr = FOwner->ZR560();
    // If either box has no selection, or both codes equal the device's current ones, nothing is
    // sent.
    if (!zr || FLengthUnit->currentIndex() < 0 || FVolumeUnit->currentIndex() < 0)
        return;
    const uint8_t dist = uint8_t(FLengthUnit->currentData().toInt());
    const uint8_t vol = uint8_t(FVolumeUnit->currentData().toInt());
    if (dist == zr->UnitsCode_Hossz() && vol == zr->UnitsCode_Terfogat())
        return;
    if (!FOwner->WriteGateForService())
        return;
    zr->ClearBatchList();
    // Only the unit change is sent. Once FSettingsChanged is true, a later failure does not clear
    // it.
    zr->AddBatchTo_ChangeVolAndDistUnitBatch(dist, vol, true);
    SetBusy(true);
    if (!FOwner->RunBatch(sys_stat_SendSettings, [this](bool ok) {
            SetBusy(false);
            FSettingsChanged = FSettingsChanged || ok;
            Fill();
        }))
        SetBusy(false);
}

void TZR560ServiceSettingsModifyForm::LoadFromFileClicked()
{
    // The loaded values stay in the list unsent. WriteClicked's check for unsent items then picks
    // them up, or the programming window's "Send" writes them.
    if (!FOwner->LoadSettingsFromFile())
        return;
    Fill();
    FState->setText(QStringLiteral("Settings loaded from the file: the programming window's \"Send\" writes them "
                                   "to the device."));
}

} // namespace orvex
