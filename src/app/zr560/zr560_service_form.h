// SPDX-License-Identifier: GPL-3.0-or-later
// TZR560ServiceSettingsModifyForm ("Device Service Parameters and Settings..."): the ZR560's
// service items, factory pairs, identification numbers and service units. Entries stay in
// the window until "Write" sends the changed ones with the service code of the program's
// settings; "Read" fetches them again. Its programming window runs the batches.
#pragma once

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace orvex {

class THARTQorZR560PrgWForm;
class TZR560DistCalPage;

class TZR560ServiceSettingsModifyForm : public QDialog {
    Q_OBJECT
public:
    TZR560ServiceSettingsModifyForm(QWidget *parent, THARTQorZR560PrgWForm *owner);

    // Fills the fields from the parameter list and shows the window (modal).
    void Open();
    // Some setting was written into the device while the window was open.
    bool SettingsChanged() const { return FSettingsChanged; }

    void ReadClicked();
    // Writes the fields that differ from the list, and the calibration page's computed
    // values that were not written yet (with its date and unit change); false when
    // nothing went.
    bool WriteClicked();
    void ChangeUnitsClicked();
    // "Load from file...": a parameter file or a ".krf" file into the device's list and table.
    void LoadFromFileClicked();

    QLineEdit *Field(int number) const;
    QComboBox *LengthUnitCombo() const { return FLengthUnit; }
    QComboBox *VolumeUnitCombo() const { return FVolumeUnit; }
    QTabWidget *Pages() const { return FPages; }
    // The "Calibration" page.
    TZR560DistCalPage *CalibrationPage() const { return FCalPage; }
    void ShowCalibrationPage();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    struct TField {
        int number;
        QLineEdit *edit;
        bool text;
    };
    void Fill();
    void FillCalibrationFields();
    void SetBusy(bool busy);

    THARTQorZR560PrgWForm *FOwner;
    QList<TField> FFields;
    QComboBox *FProbeType;
    QComboBox *FLengthUnit;
    QComboBox *FVolumeUnit;
    QLabel *FState;
    QList<QPushButton *> FButtons;
    bool FSettingsChanged = false;
    QTabWidget *FPages = nullptr;
    TZR560DistCalPage *FCalPage = nullptr;
};

} // namespace orvex
