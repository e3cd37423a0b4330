// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vmt_pair_dialog.h"

#include "app/message_dlg.h"
#include "devicedata/units.h"
#include "devicedata/value_converter.h"
#include "params/param_text.h"
#include "params/save_and_loader.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace orvex {

namespace {

// The units of a class from the unit table, each with its code; the current unit stays
// first in the list when the table does not hold it.
QComboBox *UnitBox(THARTValueUnitClassType unitClass, const QString &current, quint8 code)
{
    auto *box = new QComboBox;
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    const THARTUnitCodeTableOneItemType *table = HARTUnitCodeTable();
    for (int i = 0; i < kHARTUnitCodeTableSize; ++i) {
        if (table[i].UnitClassType == unitClass && table[i].UnitStr[0] != '\0')
            box->addItem(QString::fromLatin1(table[i].UnitStr), int(table[i].UnitCode));
    }
    if (box->findText(current, Qt::MatchExactly) < 0)
        box->insertItem(0, current, int(code));
    box->setCurrentIndex(box->findText(current, Qt::MatchExactly));
    return box;
}

// The code of the unit the box shows: the listed unit of that text, else none (0).
quint8 UnitCodeOf(const QComboBox *box)
{
    const int i = box->findText(box->currentText(), Qt::MatchExactly);
    return i < 0 ? 0 : quint8(box->itemData(i).toInt());
}

// value in the unit `from` expressed in the unit `to` of the class; false when no formula
// joins them. A unit without a code (0) or the same code is taken as it stands.
bool ToTableUnit(int unitClass, quint8 from, quint8 to, float value, float &out)
{
    if (from == to || to == 0) {
        out = value;
        return true;
    }
    long double r = 0;
    if (from == 0 || !ConvertByUnitMatrix(unitClass, from, to, value, r) || !std::isfinite(double(r)))
        return false;
    out = float(r);
    return true;
}

QString NumberText(float v) { return TSaveAndLoader::SingleToFixedText(v, UserDecimalSeparator()); }

bool ReadNumber(const QLineEdit *edit, float &v)
{
    return TSaveAndLoader::FixedTextToSingle(edit->text(), UserDecimalSeparator(), v) && std::isfinite(v);
}

} // namespace

TVMTPairDialog::TVMTPairDialog(QWidget *parent, const QString &name, const TValues &values, const TValues &tableUnits)
    : QDialog(parent), FTableUnits(tableUnits)
{
    setWindowTitle(QStringLiteral("Edit VMT values pair"));
    FName = new QLabel(name);
    FInput = new QLineEdit(NumberText(values.Input));
    FInputUnit = UnitBox(hvucType_Length, values.InputUnit, values.InputUnitCode);
    // The table's own unit is offered first: it is what the device reads the number in.
    if (!tableUnits.InputUnit.isEmpty() && FInputUnit->findText(tableUnits.InputUnit, Qt::MatchExactly) < 0)
        FInputUnit->insertItem(0, tableUnits.InputUnit, int(tableUnits.InputUnitCode));
    FOutput = new QLineEdit(NumberText(values.Output));
    FOutputUnit = UnitBox(hvucType_Volume, values.OutputUnit, values.OutputUnitCode);
    if (!tableUnits.OutputUnit.isEmpty() && FOutputUnit->findText(tableUnits.OutputUnit, Qt::MatchExactly) < 0)
        FOutputUnit->insertItem(0, tableUnits.OutputUnit, int(tableUnits.OutputUnitCode));
    auto *form = new QFormLayout;
    form->addRow(FName);
    form->addRow(QStringLiteral("Input (level):"), FInput);
    form->addRow(QStringLiteral("Input unit:"), FInputUnit);
    form->addRow(QStringLiteral("Output (volume):"), FOutput);
    form->addRow(QStringLiteral("Output unit:"), FOutputUnit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &TVMTPairDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TVMTPairDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

TVMTPairDialog::TValues TVMTPairDialog::Values() const
{
    TValues v;
    ReadNumber(FInput, v.Input);
    ReadNumber(FOutput, v.Output);
    v.InputUnit = FInputUnit->currentText();
    v.InputUnitCode = UnitCodeOf(FInputUnit);
    v.OutputUnit = FOutputUnit->currentText();
    v.OutputUnitCode = UnitCodeOf(FOutputUnit);
    // Into the table's units: the device takes the numbers in those.
    if (!FTableUnits.InputUnit.isEmpty()
        && ToTableUnit(hvucType_Length, v.InputUnitCode, FTableUnits.InputUnitCode, v.Input, v.Input)) {
        v.InputUnit = FTableUnits.InputUnit;
        v.InputUnitCode = FTableUnits.InputUnitCode;
    }
    if (!FTableUnits.OutputUnit.isEmpty()
        && ToTableUnit(hvucType_Volume, v.OutputUnitCode, FTableUnits.OutputUnitCode, v.Output, v.Output)) {
        v.OutputUnit = FTableUnits.OutputUnit;
        v.OutputUnitCode = FTableUnits.OutputUnitCode;
    }
    return v;
}

QString TVMTPairDialog::Validate() const
{
    float v = 0;
    if (!ReadNumber(FInput, v))
        return QStringLiteral("The input value is not a number!");
    if (!ReadNumber(FOutput, v))
        return QStringLiteral("The output value is not a number!");
    float out = 0;
    if (!FTableUnits.InputUnit.isEmpty()
        && !ToTableUnit(hvucType_Length, UnitCodeOf(FInputUnit), FTableUnits.InputUnitCode, v, out))
        return QStringLiteral("The input unit %1 cannot be converted to the table's unit %2!")
            .arg(FInputUnit->currentText(), FTableUnits.InputUnit);
    if (!FTableUnits.OutputUnit.isEmpty()
        && !ToTableUnit(hvucType_Volume, UnitCodeOf(FOutputUnit), FTableUnits.OutputUnitCode, v, out))
        return QStringLiteral("The output unit %1 cannot be converted to the table's unit %2!")
            .arg(FOutputUnit->currentText(), FTableUnits.OutputUnit);
    return {};
}

void TVMTPairDialog::accept()
{
    const QString problem = Validate();
    if (!problem.isEmpty()) {
        TMessageDlg::Show(this, TMessageDlg::Error, problem);
        return;
    }
    QDialog::accept();
}

} // namespace orvex
