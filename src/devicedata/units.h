// SPDX-License-Identifier: GPL-3.0-or-later
// Engineering unit codes: the program's unit table (code to short text and unit class),
// the hook for a table of manufacturer-specific codes, and the lists the unit pickers
// show. Parameter items, table models and the device windows turn unit codes into texts
// through these tables.
#pragma once

#include <QChar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

namespace orvex {

enum THARTValueUnitClassType {
    hvucType_NOT_DEFINED,
    hvucType_Temperature,
    hvucType_Pressure,
    hvucType_VolumetricFlow,
    hvucType_Velocity,
    hvucType_Volume,
    hvucType_Length,
    hvucType_Time,
    hvucType_Mass,
    hvucType_MassFlow,
    hvucType_MassPerVolume,
    hvucType_Viscosity,
    hvucType_ElectronicPotencial,
    hvucType_ElectronicCurrent,
    hvucType_Resistance,
    hvucType_Energy,
    hvucType_Power,
    hvucType_RadialVelocity,
    hvucType_Miscellaneous,
    hvucType_ManufacturerSpecific,
    hvucType_NotUsed,
    hvucType_None,
    hvucType_Unknow,
    hvucType_Special,
};

// The name of a unit class as written in code ("hvucType_Pressure"); empty when out of range.
QString UnitClassTypeName(int classType);

// Table revisions with a built-in table.
enum THART_VersionType { hVerType_V5 = 0 };

struct THARTUnitCodeTableOneItemType {
    quint16 UnitCode;
    const char *UnitStr; // the program's short text, "" when it has none
    THARTValueUnitClassType UnitClassType;
};

// The built-in table in its search order (which is also the order of the unit lists).
constexpr int kHARTUnitCodeTableSize = 139;
const THARTUnitCodeTableOneItemType *HARTUnitCodeTable();

class THMSBaseUnitCodeTable;

// The interface every unit table offers.
class TCustomUnitCodeTableComp : public QObject {
    Q_OBJECT
public:
    explicit TCustomUnitCodeTableComp(QObject *parent = nullptr);

    // Text of a code; true when the code is known.
    virtual bool GetUnitStrByUnitCode(quint16 unitCode, QString &unitStr) const = 0;
    virtual QString GetUnitStrByUnitCode(quint16 unitCode) const;
    // The same for a given device; the base ignores the two ids.
    virtual bool GetUnitStrByUnitCode(quint16 unitCode, quint16 manufacturerId, quint16 deviceTypeId,
                                      QString &unitStr) const;
    virtual QString GetUnitStrByUnitCode(quint16 unitCode, quint16 manufacturerId,
                                         quint16 deviceTypeId) const;
    // The unit class as its integer value (a THARTValueUnitClassType for the HART table).
    virtual int GetUnitClassTypeByUnitCode(quint16 unitCode) const = 0;
    // Appends one line per unit: "degC=32" in caption-value mode, "degC(Code: 32)"
    // otherwise. False (and nothing done) without a list; else whether it is non-empty.
    virtual bool GetAndFillUnitCodeListTo(QStringList *list, bool aCaptionValueModeOn,
                                          QChar aCaptionValueSeparator, bool aIncludeMFSUnits,
                                          bool aClearItemsBeforeFill) const = 0;
    // Caption-value mode with "=", manufacturer-specific units included, list not cleared.
    bool GetAndFillUnitCodeListTo(QStringList *list) const;
};

// The HART unit table with the optional manufacturer-specific table attached.
class THARTUnitCodeTableComp : public TCustomUnitCodeTableComp {
    Q_OBJECT
public:
    explicit THARTUnitCodeTableComp(QObject *parent = nullptr);

    using TCustomUnitCodeTableComp::GetAndFillUnitCodeListTo;
    using TCustomUnitCodeTableComp::GetUnitStrByUnitCode;
    bool GetUnitStrByUnitCode(quint16 unitCode, QString &unitStr) const override;
    bool GetUnitStrByUnitCode(quint16 unitCode, quint16 manufacturerId, quint16 deviceTypeId,
                              QString &unitStr) const override;
    int GetUnitClassTypeByUnitCode(quint16 unitCode) const override;
    bool GetAndFillUnitCodeListTo(QStringList *list, bool aCaptionValueModeOn, QChar aCaptionValueSeparator,
                                  bool aIncludeMFSUnits, bool aClearItemsBeforeFill) const override;

    // Codes 250 to 253: "", "", "Unknown", "Special"; true for them.
    virtual bool GetSpecialUnitStrByUnitCode(quint16 unitCode, QString &unitStr) const;
    virtual THARTValueUnitClassType GetUnitClassTypeByUnitCodeATEnumerationType(quint16 unitCode) const;

    THART_VersionType HARTVersion() const { return FHARTVersionType; }
    void SetHARTVersion(THART_VersionType version) { FHARTVersionType = version; }
    // Not owned; forgotten automatically when that table is destroyed.
    THMSBaseUnitCodeTable *ManufacturerSpecificUnitCodeTable() const { return FMSpecificUnitCodeTable.data(); }
    void SetManufacturerSpecificUnitCodeTable(THMSBaseUnitCodeTable *table);

private:
    bool Lookup(quint16 unitCode, bool withIds, quint16 manufacturerId, quint16 deviceTypeId,
                QString &unitStr) const;

    THART_VersionType FHARTVersionType = hVerType_V5;
    QPointer<THMSBaseUnitCodeTable> FMSpecificUnitCodeTable;
};

// One entry of a manufacturer-specific table.
class THMSUnitCodeTItem {
public:
    quint16 UnitCode() const { return FUnitCode; }
    // Codes of 256 and above are refused (false, nothing changes).
    bool SetUnitCode(quint16 code);
    QString UnitStr() const { return FUnitStr; }
    void SetUnitStr(const QString &text) { FUnitStr = text; }
    QString LongName() const { return FUnitLongName; }
    void SetLongName(const QString &text) { FUnitLongName = text; }
    QString Description() const { return FUnitDescription; }
    void SetDescription(const QString &text) { FUnitDescription = text; }
    THARTValueUnitClassType UnitClassType() const { return FUnitClassType; }
    void SetUnitClassType(THARTValueUnitClassType type) { FUnitClassType = type; }

    QString DisplayName() const; // "UCItem_" and the decimal code
    void Reset();

private:
    quint16 FUnitCode = 0;
    QString FUnitStr;
    QString FUnitLongName;
    QString FUnitDescription;
    THARTValueUnitClassType FUnitClassType = hvucType_ManufacturerSpecific;
};

// Interface of a manufacturer-specific unit table. The program ships none; a concrete
// table supplies lookups, its stream form and its list lines.
class THMSBaseUnitCodeTable : public QObject {
    Q_OBJECT
public:
    explicit THMSBaseUnitCodeTable(QObject *parent = nullptr);

    virtual const THMSUnitCodeTItem *FindItemByUnitCode(quint16 unitCode) const = 0;
    virtual const THMSUnitCodeTItem *FindItemByUnitCode(quint16 unitCode, quint16 manufacturerId,
                                                        quint16 deviceTypeId) const = 0;
    virtual bool GetUnitStrByUnitCode(quint16 unitCode, QString &unitStr) const = 0;
    virtual bool GetUnitStrByUnitCode(quint16 unitCode, quint16 manufacturerId, quint16 deviceTypeId,
                                      QString &unitStr) const = 0;
    virtual bool SaveToStream(QIODevice &stream) = 0;
    virtual bool LoadFromStream(QIODevice &stream) = 0;
    virtual bool GetAndFillUnitCodeListTo(QStringList *list, quint16 manufacturerId, quint16 deviceTypeId,
                                          bool aCaptionValueModeOn, QChar aCaptionValueSeparator,
                                          bool aClearItemsBeforeFill) const = 0;
    virtual bool GetAndFillUnitCodeListTo(QStringList *list, bool aCaptionValueModeOn,
                                          QChar aCaptionValueSeparator, bool aClearItemsBeforeFill) const = 0;
    virtual bool GetAndFillUnitCodeListTo(QStringList *list) const = 0;

    // Writes through a temporary file renamed over the target. False for an empty name,
    // for an existing file when overwriting is not allowed, or when writing fails.
    bool SaveToFile(const QString &fileName, bool overwriteIfExists);
    // False when the file does not exist or cannot be read.
    bool LoadFromFile(const QString &fileName);

    std::function<void(THMSBaseUnitCodeTable *sender)> OnLoadStart;
    std::function<void(THMSBaseUnitCodeTable *sender, int total, int position)> OnLoadProgressItems;
    std::function<void(THMSBaseUnitCodeTable *sender, int itemCount)> OnLoadComplete;
    std::function<void(THMSBaseUnitCodeTable *sender)> OnSaveStart;
    std::function<void(THMSBaseUnitCodeTable *sender, int total, int position)> OnSaveProgressItems;
    std::function<void(THMSBaseUnitCodeTable *sender, int itemCount)> OnSaveComplete;
};

} // namespace orvex
