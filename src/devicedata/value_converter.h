// SPDX-License-Identifier: GPL-3.0-or-later
// Converts a value from one unit code to another of the same unit class, optionally
// rounded to a number of decimals, or formats it as text. Parameter items, table models
// and the device windows each hold one converter.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace orvex {

class TCustomUnitCodeTableComp;

// A conversion supplied from outside: fills aNewConvertedValue and aConvertedSuccessfull.
using TCustomValueConvertEvent =
    std::function<void(QObject *sender, double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                       double &aNewConvertedValue, bool &aConvertedSuccessfull)>;

class TBaseValueConverter : public QObject {
    Q_OBJECT
public:
    explicit TBaseValueConverter(QObject *parent = nullptr);
    ~TBaseValueConverter() override;

    // The table used for unit classes. Setting another table frees the converter's own;
    // setting none (or the attached table going away) gives it a fresh own table again.
    TCustomUnitCodeTableComp *UnitCodeTable() const { return FMyUnitCodeTable.data(); }
    void SetUnitCodeTable(TCustomUnitCodeTableComp *table);
    bool OwnsUnitCodeTable() const { return FOwnsTable; }

    int DecimalNum() const { return FDecimalNum; }
    void SetDecimalNum(int value); // -1 (not set) to 14; others ignored
    int Precision() const { return FPrecision; }
    void SetPrecision(int value); // 0 to 15; others ignored
    bool RoundOn() const { return FRoundModeOn; }
    void SetRoundOn(bool on) { FRoundModeOn = on; }

    TCustomValueConvertEvent OnCustomValueConvert;
    TCustomValueConvertEvent OnManufacturerSpecificValueConvert;

protected:
    // The table a converter makes for itself; none in the base.
    virtual TCustomUnitCodeTableComp *CreateDefaultUnitCodeTable();
    // Derived constructors call this once their CreateDefaultUnitCodeTable is in place.
    void InitDefaultUnitCodeTable();

    int FDecimalNum = -1;
    int FPrecision = 15;
    bool FRoundModeOn = false;

private:
    void ReleaseTable();

    QPointer<TCustomUnitCodeTableComp> FMyUnitCodeTable;
    bool FOwnsTable = false;
    QMetaObject::Connection FTableWatch;
};

class THARTValueConverter : public TBaseValueConverter {
    Q_OBJECT
public:
    explicit THARTValueConverter(QObject *parent = nullptr);

    // 1. Converts and rounds (see RoundValue); aDecimalNum -2 means "as the converter is
    //    set", 0 or more rounds to that many decimals, -1 leaves the value.
    virtual bool ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                                        double &aNewConvertedValue, int aDecimalNum);
    // 2. Form 1 with aDecimalNum -2.
    virtual bool ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                                        double &aNewConvertedValue);
    // 3. The converted value (the input value when it fails) as fixed-point text.
    virtual bool ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                                        QString &aNewConvertedValueInStr, int aDecimalNum);
    // 4. The converted value, or the input value when the conversion fails.
    double ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode);
    // 5. The text of form 3.
    QString ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                                   int aDecimalNum);

    // The last result of form 1 before rounding; the input value after a failed call.
    double LastConvertedRAWValue() const { return FLastConvertedRAWValue; }

protected:
    TCustomUnitCodeTableComp *CreateDefaultUnitCodeTable() override;

private:
    bool Convert(double value, quint16 from, quint16 to, double &result);

    double FLastConvertedRAWValue = 0.0;
};

// The converter the device windows place on their forms.
class TQorHARTValueConverter : public THARTValueConverter {
    Q_OBJECT
public:
    using THARTValueConverter::THARTValueConverter;
};

// Half away from zero to the given number of decimals, on the value's decimal digits: the
// shortest text that reads back as the same double (0.125 is "0.125", so it goes to 0.13),
// rounded to 15 significant digits, then to the decimals, and read back. No scaling by a
// power of ten that cannot be held exactly, so the value always agrees with FormatFixed's
// text of it at those decimals (precision 15).
double RoundValue(double value, int decimals);

// Fixed-point text: the value's shortest round-trip decimal digits rounded to `precision`
// significant digits, then to `decimals` decimals (both half away from zero), padded with
// zeros to `decimals` (a negative count gives none); scientific (d.ddE+XX) when the integer
// part has more digits than `precision`. The decimal separator is given, not taken from the
// environment.
QString FormatFixed(double value, int precision, int decimals, QChar decimalSeparator = QLatin1Char('.'));

// The conversion formulas alone, without unit table and events: true when the pair of
// codes has a formula (equal codes count as identity).
bool ConvertByUnitMatrix(int unitClass, quint16 from, quint16 to, long double value, long double &result);

} // namespace orvex
