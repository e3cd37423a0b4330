// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicedata/identity.h"

#include "devicedata/device_names.h"

namespace orvex {

namespace {

// Keeps only the low 8 bits. The name lookups take one-byte codes, so a 16-bit code such as 0x1234
// is looked up as 0x34.
uint8_t LowByte(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Writes value into field only when it differs and reports whether it wrote. The setters raise
// Changed only on true, so writing an equal value raises nothing.
template <typename T>
bool Store(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Switches a name's lookup by its code on or off; switched on, the name is looked up at
// once. True when the name changed.
template <typename Lookup>
bool SwitchAutoName(bool &autoOn, bool on, QString &name, Lookup lookup)
{
    // Asking for the state already set does nothing. Switching off never touches the name, so the
    // last looked-up name stays stored and can then be edited by hand.
    if (on == autoOn)
        return false;
    autoOn = on;
    // Switching on reports true only when the looked-up name differs from the stored one. A flag
    // flipped on with an unchanged name therefore raises no change.
    return on && Store(name, lookup());
}

} // namespace

TDeviceIdentData::TDeviceIdentData()
{
    // The flags are set before SetDefaults, but SetDefaults stores its names directly and does not
    // depend on them.
    FAutoFindFactoryNameByFactID = true;
    FAutoFindDeviceTypeNameByTypeID = true;
    SetDefaults();
}

QDateTime TDeviceIdentData::ZeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// Direct stores: a new record raises nothing, and the revision rule is not applied, so
// it allows polling addresses up to 63 although its revision is 5.
void TDeviceIdentData::SetDefaults()
{
    FDeviceHARTRev = 5;
    FDeviceFactoryID = kOwnFactoryID;
    FDeviceTypeID = 0;
    // The default factory name is looked up with type code 0, because no type is known yet.
    FDeviceFactoryName = GetFactoryNameByID(kOwnFactoryID, 0);
    FDeviceTypeName.clear();
    FDeviceDevID = 0;
    FDeviceSerialNumber.clear();
    FDeviceSerNumEQDevID = true;
    FDeviceTag.clear();
    FDeviceLongTag.clear();
    FDeviceDescriptor.clear();
    FDeviceMessages.clear();
    FDeviceDate = ZeroDate();
    FDeviceShortAddress = 0;
    FMaxPossibleDevShortAddress = 63;
    FDeviceFinalAssemblyNumber = 0;
    FDeviceSubTypeID = 0;
    FDeviceSubTypeName.clear();
    FPrivateLabelDistributorCode = 0;
    FOkValid = false;
}

// Because every effective write comes through here, Valid turns false again only through ClearInit
// or SetDefaults.
void TDeviceIdentData::Changed()
{
    FOkValid = true;
    if (OnChanged)
        OnChanged(this);
}

QString TDeviceIdentData::LookupFactoryName() const
{
    // The type code is passed along, so one factory code can yield different names depending on
    // the type. This is why SetTypeID refreshes the factory name too.
    return GetFactoryNameByID(LowByte(FDeviceFactoryID), LowByte(FDeviceTypeID));
}

QString TDeviceIdentData::LookupTypeName() const
{
    // The arguments are the other way round from LookupFactoryName: type first, then factory.
    return GetDeviceTypeNameByID(LowByte(FDeviceTypeID), LowByte(FDeviceFactoryID));
}

void TDeviceIdentData::ClearInit()
{
    // With either flag on, the codes, names and texts all stay. The revision, device id, final
    // assembly number, sub-type and distributor code are kept in both cases.
    if (!FAutoFindFactoryNameByFactID && !FAutoFindDeviceTypeNameByTypeID) {
        FDeviceFactoryID = 0;
        FDeviceTypeID = 0;
        FDeviceFactoryName.clear();
        FDeviceTypeName.clear();
        FDeviceSerialNumber.clear();
        FDeviceTag.clear();
        FDeviceLongTag.clear();
        FDeviceDescriptor.clear();
        FDeviceMessages.clear();
        FDeviceDate = ZeroDate();
        FDeviceShortAddress = 0;
    }
    FOkValid = false;
}

void TDeviceIdentData::AssignTo(TDeviceIdentData &dest) const
{
    dest.FDeviceHARTRev = FDeviceHARTRev;
    dest.FDeviceFactoryID = FDeviceFactoryID;
    dest.FDeviceFactoryName = FDeviceFactoryName;
    dest.FDeviceTypeID = FDeviceTypeID;
    dest.FDeviceTypeName = FDeviceTypeName;
    dest.FDeviceDevID = FDeviceDevID;
    // SerialNumber() is copied rather than the raw field, so dest's stored text matches what it
    // reports while the flag is on.
    dest.FDeviceSerialNumber = SerialNumber();
    dest.FDeviceSerNumEQDevID = FDeviceSerNumEQDevID;
    dest.FDeviceTag = FDeviceTag;
    dest.FDeviceLongTag = FDeviceLongTag;
    dest.FDeviceDescriptor = FDeviceDescriptor;
    dest.FDeviceMessages = FDeviceMessages;
    dest.FDeviceDate = FDeviceDate;
    dest.FDeviceShortAddress = FDeviceShortAddress;
    dest.FDeviceFinalAssemblyNumber = FDeviceFinalAssemblyNumber;
    dest.FDeviceSubTypeID = FDeviceSubTypeID;
    dest.FDeviceSubTypeName = FDeviceSubTypeName;
    // Changed at the end sets dest's Valid anyway, so dest is valid after the copy even when this
    // record is not.
    dest.FOkValid = FOkValid;
    // The maximum is copied after the address with no clamp, so dest takes both exactly as they
    // stand here.
    dest.FMaxPossibleDevShortAddress = FMaxPossibleDevShortAddress;
    dest.FPrivateLabelDistributorCode = FPrivateLabelDistributorCode;
    dest.Changed();
}

int TDeviceIdentData::GetDateYear() const { return FDeviceDate.date().year(); }
int TDeviceIdentData::GetDateMonth() const { return FDeviceDate.date().month(); }
int TDeviceIdentData::GetDateDay() const { return FDeviceDate.date().day(); }

QString TDeviceIdentData::IdentLabel() const
{
    // The full 16-bit codes go in here, unlike the name lookups, which see only the low bytes.
    return GetDeviceIdentLabel(FDeviceFactoryID, FDeviceTypeID, FDeviceDevID,
                               FDeviceHARTRev >= 7);
}

void TDeviceIdentData::SetFactoryNameAutoComplementByFactoryID(bool on)
{
    // The lambda runs only when the flag is switched on, so switching off does no lookup.
    if (SwitchAutoName(FAutoFindFactoryNameByFactID, on, FDeviceFactoryName, [this] { return LookupFactoryName(); }))
        Changed();
}

void TDeviceIdentData::SetDeviceTypeNameAutoComplementByDeviceTypeID(bool on)
{
    if (SwitchAutoName(FAutoFindDeviceTypeNameByTypeID, on, FDeviceTypeName, [this] { return LookupTypeName(); }))
        Changed();
}

void TDeviceIdentData::SetDeviceHARTRev(int32_t value)
{
    if (value == FDeviceHARTRev)
        return;
    FDeviceHARTRev = value;
    // From revision 6 on polling addresses go up to 63, before that up to 15.
    SetMaxPossibleDevShortAddress(value >= 6 ? 63 : 15);
    Changed();
}

void TDeviceIdentData::SetDevID(uint32_t value)
{
    if (value == FDeviceDevID)
        return;
    FDeviceDevID = value;
    // This keeps the stored text in step with the id, so switching the flag off later starts from
    // the current id.
    if (FDeviceSerNumEQDevID)
        FDeviceSerialNumber = QString::number(FDeviceDevID);
    Changed();
}

void TDeviceIdentData::SetFactoryID(uint16_t value)
{
    if (value == FDeviceFactoryID)
        return;
    FDeviceFactoryID = value;
    // Code 0 leaves the old factory name. The type name is refreshed as well, because its lookup
    // also takes the factory code.
    if (FAutoFindFactoryNameByFactID && value != 0)
        FDeviceFactoryName = LookupFactoryName();
    if (FAutoFindDeviceTypeNameByTypeID && FDeviceTypeID != 0)
        FDeviceTypeName = LookupTypeName();
    Changed();
}

void TDeviceIdentData::SetTypeID(uint16_t value)
{
    if (value == FDeviceTypeID)
        return;
    FDeviceTypeID = value;
    // The manufacturer name can change too: 69 with the ZR560's type is named as ours.
    if (FAutoFindFactoryNameByFactID)
        FDeviceFactoryName = LookupFactoryName();
    if (FAutoFindDeviceTypeNameByTypeID)
        FDeviceTypeName = LookupTypeName();
    Changed();
}

void TDeviceIdentData::SetFactoryName(const QString &value)
{
    if (value == FDeviceFactoryName)
        return;
    // While the name follows a nonzero code, a manual name is refused without a change being
    // raised.
    if (FAutoFindFactoryNameByFactID && FDeviceFactoryID != 0)
        return;
    FDeviceFactoryName = value;
    // This is the reverse lookup within the current type. A result of 0 means the name is not
    // known, and the factory code is left as it is.
    const uint8_t code = GetFactoryIDByName(value, LowByte(FDeviceTypeID));
    // A code that already carries this name keeps it: a name listed under two codes, or
    // our name on a ZR560 reporting code 69, must not rewrite the device's own code.
    const bool keepCode = FDeviceFactoryID != 0
                          && LookupFactoryName().toUpper() == value.toUpper();
    if (code != 0 && !keepCode)
        FDeviceFactoryID = code;
    Changed();
}

void TDeviceIdentData::SetTypeName(const QString &value)
{
    if (value == FDeviceTypeName)
        return;
    // While the name follows a nonzero type code, a manual name is refused without a change being
    // raised.
    if (FAutoFindDeviceTypeNameByTypeID && FDeviceTypeID != 0)
        return;
    FDeviceTypeName = value;
    const uint8_t code = GetDeviceTypeIDByName(value, LowByte(FDeviceFactoryID));
    // An unknown name (lookup result 0) keeps the current type code. The factory name is not
    // refreshed on this path.
    if (code != 0)
        FDeviceTypeID = code;
    Changed();
}

QString TDeviceIdentData::SerialNumber() const
{
    return FDeviceSerNumEQDevID ? QString::number(FDeviceDevID) : FDeviceSerialNumber;
}

void TDeviceIdentData::SetSerialNumber(const QString &value)
{
    // While the flag is on, written texts are dropped, because SerialNumber reports the id
    // instead.
    if (FDeviceSerNumEQDevID || value == FDeviceSerialNumber)
        return;
    FDeviceSerialNumber = value;
    Changed();
}

void TDeviceIdentData::SetDevSerialNumberEQDevID(bool value)
{
    if (value == FDeviceSerNumEQDevID)
        return;
    FDeviceSerNumEQDevID = value;
    // Switching on overwrites the stored text with the decimal id. Switching off keeps that text
    // as the starting value.
    if (value)
        FDeviceSerialNumber = QString::number(FDeviceDevID);
}

void TDeviceIdentData::SetTag(const QString &value)
{
    if (Store(FDeviceTag, value))
        Changed();
}

void TDeviceIdentData::SetLongTag(const QString &value)
{
    if (Store(FDeviceLongTag, value))
        Changed();
}

void TDeviceIdentData::SetDescriptor(const QString &value)
{
    if (Store(FDeviceDescriptor, value))
        Changed();
}

void TDeviceIdentData::SetMessages(const QString &value)
{
    if (Store(FDeviceMessages, value))
        Changed();
}

void TDeviceIdentData::SetDate(const QDateTime &value)
{
    if (Store(FDeviceDate, value))
        Changed();
}

void TDeviceIdentData::SetShortAddress(uint8_t value)
{
    // An out-of-range value is rejected, not clamped. For example, with a maximum of 15, writing
    // 20 leaves the address as it was.
    if (value > FMaxPossibleDevShortAddress)
        return;
    if (Store(FDeviceShortAddress, value))
        Changed();
}

void TDeviceIdentData::SetMaxPossibleDevShortAddress(uint8_t value)
{
    // An unchanged maximum does nothing. Raising the maximum never moves the address.
    if (!Store(FMaxPossibleDevShortAddress, value))
        return;
    // Only lowering the maximum below the current address clamps it, and only that clamp raises
    // Changed. A change of the maximum alone raises nothing.
    if (FDeviceShortAddress > value) {
        FDeviceShortAddress = value;
        Changed();
    }
}

void TDeviceIdentData::SetFinalAssemblyNumber(uint32_t value)
{
    if (Store(FDeviceFinalAssemblyNumber, value))
        Changed();
}

void TDeviceIdentData::SetSubTypeID(int16_t value)
{
    if (Store(FDeviceSubTypeID, value))
        Changed();
}

void TDeviceIdentData::SetSubTypeName(const QString &value)
{
    if (Store(FDeviceSubTypeName, value))
        Changed();
}

void TDeviceIdentData::SetPrivateLabelDistributorCode(int16_t value)
{
    if (Store(FPrivateLabelDistributorCode, value))
        Changed();
}

} // namespace orvex
