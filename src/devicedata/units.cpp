// SPDX-License-Identifier: GPL-3.0-or-later
#include "units.h"

#include "base/bounded_file.h"
#include "base/safe_file.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>

#include <iterator>

namespace orvex {

namespace {

// Pastes the class into the enumerator name. For example, U(6, "psi", Pressure) becomes {6, "psi",
// hvucType_Pressure}.
#define U(code, text, cls) {code, text, hvucType_##cls}

// Codes are those of the HART common table; texts are the program's own short texts.
// The order is the search order and the order of the unit lists.
constexpr THARTUnitCodeTableOneItemType kTable[kHARTUnitCodeTableSize] = {
    U(1, "", Pressure), U(2, "", Pressure), U(3, "ftH2O", Pressure), U(4, "mmH2O", Pressure),
    U(5, "Hgmm", Pressure), U(6, "psi", Pressure), U(7, "Bar", Pressure), U(8, "mBar", Pressure),
    U(9, "", Pressure), U(10, "", Pressure), U(11, "Pa", Pressure), U(12, "kPa", Pressure),
    U(13, "", Pressure), U(14, "", Pressure),
    U(15, "cuft/min", VolumetricFlow), U(16, "gal/min", VolumetricFlow), U(17, "liter/min", VolumetricFlow),
    U(18, "gal/min", VolumetricFlow), U(19, "cum/hour", VolumetricFlow),
    U(20, "ft/s", Velocity), U(21, "m/s", Velocity),
    U(22, "gal/s", VolumetricFlow), U(23, "", VolumetricFlow), U(24, "liter/s", VolumetricFlow),
    U(25, "", VolumetricFlow), U(26, "cuft/sec", VolumetricFlow), U(27, "cuft/day", VolumetricFlow),
    U(28, "cum/sec", VolumetricFlow), U(29, "cum/day", VolumetricFlow), U(30, "gal/hour", VolumetricFlow),
    U(31, "gal/day", VolumetricFlow),
    U(32, "degC", Temperature), U(33, "degF", Temperature), U(34, "degR", Temperature),
    U(35, "gradK", Temperature),
    U(36, "mV", ElectronicPotencial),
    U(37, "Ohm", Resistance), U(163, "kOhm", Resistance),
    U(38, "Hz", Miscellaneous),
    U(39, "mA", ElectronicCurrent),
    U(40, "gal", Volume), U(41, "liter", Volume), U(42, "ImpGal", Volume), U(43, "cum", Volume),
    U(44, "ft", Length), U(45, "m", Length),
    U(46, "bbl", Volume),
    U(47, "inch", Length), U(48, "cm", Length), U(49, "mm", Length),
    U(50, "min", Time), U(51, "sec", Time), U(52, "hour", Time), U(53, "day", Time),
    U(54, "cSt", Viscosity), U(55, "cP", Viscosity),
    U(56, "", Miscellaneous), U(57, "%", Miscellaneous),
    U(58, "V", ElectronicPotencial),
    U(59, "pH", Miscellaneous),
    U(60, "gram", Mass), U(61, "kg", Mass), U(62, "t", Mass), U(63, "lb", Mass), U(64, "t", Mass),
    U(65, "t", Mass), U(125, "ounce", Mass),
    U(70, "", MassFlow), U(71, "", MassFlow), U(72, "", MassFlow), U(73, "", MassFlow), U(74, "", MassFlow),
    U(75, "", MassFlow), U(76, "", MassFlow), U(77, "t/min", MassFlow), U(78, "t/hour", MassFlow),
    U(79, "t/day", MassFlow), U(80, "lb/sec", MassFlow), U(81, "lb/min", MassFlow), U(82, "lb/hour", MassFlow),
    U(83, "lb/day", MassFlow), U(84, "t/min", MassFlow), U(85, "t/hour", MassFlow), U(86, "t/day", MassFlow),
    U(87, "t/hour", MassFlow), U(88, "t/day", MassFlow),
    U(89, "", Energy),
    U(90, "", MassPerVolume), U(91, "g/cucm", MassPerVolume), U(92, "kg/cum", MassPerVolume),
    U(93, "lb/gal", MassPerVolume), U(94, "lb/cuft", MassPerVolume), U(95, "g/ml", MassPerVolume),
    U(96, "kg/l", MassPerVolume), U(97, "g/l", MassPerVolume), U(98, "lb/cuinch", MassPerVolume),
    U(99, "", MassPerVolume), U(100, "", MassPerVolume),
    U(101, "", Miscellaneous),
    U(102, "", MassPerVolume), U(103, "", MassPerVolume), U(104, "", MassPerVolume),
    U(105, "", Miscellaneous), U(106, "", Miscellaneous), U(107, "", Miscellaneous), U(108, "", Miscellaneous),
    U(109, "", Miscellaneous),
    U(110, "", Volume), U(111, "", Volume), U(112, "cuft", Volume), U(113, "", Volume),
    U(124, "bbl liq", Volume),
    U(120, "m/h", Velocity),
    U(130, "", VolumetricFlow), U(131, "", VolumetricFlow), U(132, "", VolumetricFlow),
    U(133, "", VolumetricFlow), U(134, "", VolumetricFlow), U(135, "", VolumetricFlow),
    U(136, "", VolumetricFlow), U(137, "", VolumetricFlow), U(138, "liter/hour", VolumetricFlow),
    U(139, "ppm", Miscellaneous), U(150, "", Miscellaneous), U(151, "", Miscellaneous),
    U(152, "", Miscellaneous), U(153, "", Miscellaneous), U(160, "", Miscellaneous),
    U(235, "", VolumetricFlow),
    U(236, "", Volume),
    U(237, "", Pressure), U(238, "InH2O", Pressure), U(239, "mmH2O", Pressure),
    U(240, "liter/day", ManufacturerSpecific), U(241, "", ManufacturerSpecific),
    U(242, "ms", ManufacturerSpecific), U(243, "ft/h", ManufacturerSpecific), U(244, "dB", ManufacturerSpecific),
    U(245, "", ManufacturerSpecific),
};

#undef U

// UnitClassTypeName indexes this array by the integer class value, so position i must hold the
// name of class i.
const char *const kClassNames[] = {
    "hvucType_NOT_DEFINED", "hvucType_Temperature", "hvucType_Pressure", "hvucType_VolumetricFlow",
    "hvucType_Velocity", "hvucType_Volume", "hvucType_Length", "hvucType_Time", "hvucType_Mass",
    "hvucType_MassFlow", "hvucType_MassPerVolume", "hvucType_Viscosity", "hvucType_ElectronicPotencial",
    "hvucType_ElectronicCurrent", "hvucType_Resistance", "hvucType_Energy", "hvucType_Power",
    "hvucType_RadialVelocity", "hvucType_Miscellaneous", "hvucType_ManufacturerSpecific", "hvucType_NotUsed",
    "hvucType_None", "hvucType_Unknow", "hvucType_Special",
};

QString ListLine(const QString &text, quint16 code, bool captionValueMode, QChar separator)
{
    // For example, "psi" with code 6 and '=' gives "psi=6" in caption-value mode, otherwise
    // "psi(Code: 6)". An empty text gives "=6" or "(Code: 6)".
    if (captionValueMode)
        return text + separator + QString::number(code);
    return text + QStringLiteral("(Code: ") + QString::number(code) + QLatin1Char(')');
}

} // namespace

QString UnitClassTypeName(int classType)
{
    // There are 24 names, so any value below 0 or from 24 up gives an empty string.
    if (classType < 0 || classType >= int(std::size(kClassNames)))
        return QString();
    return QString::fromLatin1(kClassNames[classType]);
}

// Returns the first entry. Callers bound their walk with kHARTUnitCodeTableSize.
const THARTUnitCodeTableOneItemType *HARTUnitCodeTable() { return kTable; }

// ---- TCustomUnitCodeTableComp ----

TCustomUnitCodeTableComp::TCustomUnitCodeTableComp(QObject *parent) : QObject(parent) {}

QString TCustomUnitCodeTableComp::GetUnitStrByUnitCode(quint16 unitCode) const
{
    QString text;
    // The found/not-found result is dropped. With the HART table, Lookup empties the text first,
    // so an unknown code gives an empty string.
    GetUnitStrByUnitCode(unitCode, text);
    return text;
}

bool TCustomUnitCodeTableComp::GetUnitStrByUnitCode(quint16 unitCode, quint16, quint16, QString &unitStr) const
{
    // The ids are ignored here and the id-less lookup answers.
    return GetUnitStrByUnitCode(unitCode, unitStr);
}

QString TCustomUnitCodeTableComp::GetUnitStrByUnitCode(quint16 unitCode, quint16 manufacturerId,
                                                       quint16 deviceTypeId) const
{
    QString text;
    GetUnitStrByUnitCode(unitCode, manufacturerId, deviceTypeId, text);
    return text;
}

bool TCustomUnitCodeTableComp::GetAndFillUnitCodeListTo(QStringList *list) const
{
    // By default: caption-value lines joined by '=', manufacturer units included, and existing
    // items kept.
    return GetAndFillUnitCodeListTo(list, true, QLatin1Char('='), true, false);
}

// ---- THARTUnitCodeTableComp ----

THARTUnitCodeTableComp::THARTUnitCodeTableComp(QObject *parent) : TCustomUnitCodeTableComp(parent) {}

void THARTUnitCodeTableComp::SetManufacturerSpecificUnitCodeTable(THMSBaseUnitCodeTable *table)
{
    // Lookups reach this table through FMSpecificUnitCodeTable.data(). While that is null, every
    // lookup that would need it fails.
    FMSpecificUnitCodeTable = table;
}

bool THARTUnitCodeTableComp::GetSpecialUnitStrByUnitCode(quint16 unitCode, QString &unitStr) const
{
    // These codes are answered before any table search, whatever the HART version. Codes 250 and
    // 251 report found with an empty text.
    switch (unitCode) {
    case 250:
    case 251:
        unitStr.clear();
        return true;
    case 252:
        unitStr = QStringLiteral("Unknown");
        return true;
    case 253:
        unitStr = QStringLiteral("Special");
        return true;
    default:
        return false;
    }
}

bool THARTUnitCodeTableComp::Lookup(quint16 unitCode, bool withIds, quint16 manufacturerId,
                                    quint16 deviceTypeId, QString &unitStr) const
{
    unitStr.clear();
    if (GetSpecialUnitStrByUnitCode(unitCode, unitStr))
        return true;
    // The built-in table is searched only for hVerType_V5. Other version types go straight to the
    // attached table.
    if (FHARTVersionType == hVerType_V5) {
        for (const auto &entry : kTable) {
            if (entry.UnitCode != unitCode)
                continue;
            unitStr = QString::fromLatin1(entry.UnitStr);
            // The first matching entry wins; the codes are not sorted, so the search is linear. An
            // entry with an empty text still counts as found.
            if (entry.UnitClassType != hvucType_ManufacturerSpecific)
                return true;
            // For a manufacturer-specific code, the built-in text stays as a fallback. For
            // example, code 242 with no attached table returns false with the text "ms".
            break;
        }
    }
    // Not in the table, or a manufacturer-specific code: the attached table decides. Its
    // text replaces the built-in one only when it knows the code.
    THMSBaseUnitCodeTable *ms = FMSpecificUnitCodeTable.data();
    if (!ms)
        return false;
    QString msText;
    // The overload is chosen by withIds, so the attached table receives the ids only when the
    // caller supplied them.
    const bool found = withIds ? ms->GetUnitStrByUnitCode(unitCode, manufacturerId, deviceTypeId, msText)
                               : ms->GetUnitStrByUnitCode(unitCode, msText);
    if (found)
        unitStr = msText;
    return found;
}

bool THARTUnitCodeTableComp::GetUnitStrByUnitCode(quint16 unitCode, QString &unitStr) const
{
    return Lookup(unitCode, false, 0, 0, unitStr);
}

bool THARTUnitCodeTableComp::GetUnitStrByUnitCode(quint16 unitCode, quint16 manufacturerId,
                                                  quint16 deviceTypeId, QString &unitStr) const
{
    return Lookup(unitCode, true, manufacturerId, deviceTypeId, unitStr);
}

THARTValueUnitClassType THARTUnitCodeTableComp::GetUnitClassTypeByUnitCodeATEnumerationType(quint16 unitCode) const
{
    // hvucType_Unknow doubles as the not-found marker for the built-in search.
    THARTValueUnitClassType result = hvucType_Unknow;
    if (FHARTVersionType == hVerType_V5) {
        for (const auto &entry : kTable) {
            if (entry.UnitCode == unitCode) {
                result = entry.UnitClassType;
                break;
            }
        }
    }
    // The attached table is asked only when the built-in search found nothing. A built-in
    // manufacturer-specific entry, such as code 242, keeps that class.
    if (result == hvucType_Unknow) {
        if (THMSBaseUnitCodeTable *ms = FMSpecificUnitCodeTable.data()) {
            if (const THMSUnitCodeTItem *item = ms->FindItemByUnitCode(unitCode))
                result = item->UnitClassType();
        }
    }
    return result;
}

int THARTUnitCodeTableComp::GetUnitClassTypeByUnitCode(quint16 unitCode) const
{
    // Returns the integer value of the class, which is the index that UnitClassTypeName expects.
    return int(GetUnitClassTypeByUnitCodeATEnumerationType(unitCode));
}

bool THARTUnitCodeTableComp::GetAndFillUnitCodeListTo(QStringList *list, bool aCaptionValueModeOn,
                                                      QChar aCaptionValueSeparator, bool aIncludeMFSUnits,
                                                      bool aClearItemsBeforeFill) const
{
    // A null list returns false without touching anything.
    if (!list)
        return false;
    if (aClearItemsBeforeFill)
        list->clear();
    if (FHARTVersionType == hVerType_V5) {
        // Every entry is listed, including those with empty texts, in table order.
        for (const auto &entry : kTable)
            list->append(ListLine(QString::fromLatin1(entry.UnitStr), entry.UnitCode, aCaptionValueModeOn,
                                  aCaptionValueSeparator));
    }
    if (aIncludeMFSUnits) {
        if (THMSBaseUnitCodeTable *ms = FMSpecificUnitCodeTable.data())
            ms->GetAndFillUnitCodeListTo(list, aCaptionValueModeOn, aCaptionValueSeparator, false);
    }
    // When the list is not cleared first, items it held beforehand also make this true.
    return !list->isEmpty();
}

// ---- THMSUnitCodeTItem ----

bool THMSUnitCodeTItem::SetUnitCode(quint16 code)
{
    // Codes must fit in one byte. A rejected code returns false and leaves the old code in place.
    if (code >= 256)
        return false;
    FUnitCode = code;
    return true;
}

QString THMSUnitCodeTItem::DisplayName() const
{
    // For example, code 240 gives "UCItem_240".
    return QStringLiteral("UCItem_") + QString::number(FUnitCode);
}

void THMSUnitCodeTItem::Reset()
{
    FUnitCode = 0;
    FUnitStr.clear();
    FUnitLongName.clear();
    FUnitDescription.clear();
    // A reset item defaults to the manufacturer-specific class.
    FUnitClassType = hvucType_ManufacturerSpecific;
}

// ---- THMSBaseUnitCodeTable ----

THMSBaseUnitCodeTable::THMSBaseUnitCodeTable(QObject *parent) : QObject(parent) {}

bool THMSBaseUnitCodeTable::SaveToFile(const QString &fileName, bool overwriteIfExists)
{
    if (fileName.isEmpty())
        return false;
    // An existing file is left alone unless overwriting was asked for.
    if (QFile::exists(fileName) && !overwriteIfExists)
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The table is serialised into memory first. If SaveToStream fails, the && skips
    // SaveWholeFile, so the file on disk is not touched.
    return SaveToStream(buffer) && SaveWholeFile(fileName, bytes);
}

bool THMSBaseUnitCodeTable::LoadFromFile(const QString &fileName)
{
    QFile file;
    // If opening fails, false is returned and the stream is never read.
    if (!OpenBoundedFile(fileName, file).Ok())
        return false;
    return LoadFromStream(file);
}

} // namespace orvex
