// SPDX-License-Identifier: GPL-3.0-or-later
// "Edit VMT values pair": one point of the level-to-volume table, its input (a level) and
// output (a volume) with their units. Numbers are entered with the user's decimal separator
// (a point is taken too); OK closes the dialog only when both read.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

namespace orvex {

class TVMTPairDialog : public QDialog {
    Q_OBJECT
public:
    struct TValues {
        float Input = 0;
        QString InputUnit;
        quint8 InputUnitCode = 0;
        float Output = 0;
        QString OutputUnit;
        quint8 OutputUnitCode = 0;
    };

    // name is the point's label ("No. 03"); tableUnits the units the table keeps its points
    // in (the device's), which the boxes offer first.
    TVMTPairDialog(QWidget *parent, const QString &name, const TValues &values, const TValues &tableUnits);

    // The entered values in the table's units: a number entered in another unit of the same
    // kind is converted. Meaningful once Validate() gives nothing.
    TValues Values() const;
    // The first entry that does not read, as a message; empty when all do.
    QString Validate() const;

    QLabel *NameLabel() const { return FName; }
    QLineEdit *InputEdit() const { return FInput; }
    QComboBox *InputUnitBox() const { return FInputUnit; }
    QLineEdit *OutputEdit() const { return FOutput; }
    QComboBox *OutputUnitBox() const { return FOutputUnit; }

public slots:
    void accept() override;

private:
    QLabel *FName;
    QLineEdit *FInput;
    QComboBox *FInputUnit;
    QLineEdit *FOutput;
    QComboBox *FOutputUnit;
    TValues FTableUnits;
};

} // namespace orvex
