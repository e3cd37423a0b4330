// SPDX-License-Identifier: GPL-3.0-or-later
// TDeviceIdentData: the identity record of one HART device (codes and names, device id,
// serial number, tag, descriptor, message, date, polling address ...). Every effective
// write marks the record valid and raises OnChanged; writes of an equal value do nothing.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace orvex {

class TDeviceIdentData {
public:
    // Both auto-complement flags on, defaults stored, not valid.
    TDeviceIdentData();
    TDeviceIdentData(const TDeviceIdentData &) = delete;
    TDeviceIdentData &operator=(const TDeviceIdentData &) = delete;

    // Raised after every effective change, with this record as sender.
    std::function<void(TDeviceIdentData *)> OnChanged;

    // The zero date of the record ("no date"): 1899-12-30 00:00, day 0 of date files.
    static QDateTime ZeroDate();

    // Empties the codes, names and texts when both auto-complement flags are off; always
    // clears Valid. Raises nothing.
    void ClearInit();
    // Copies everything except the auto-complement flags, then raises dest's change.
    void AssignTo(TDeviceIdentData &dest) const;
    void Assign(const TDeviceIdentData &source) { source.AssignTo(*this); }

    int GetDateYear() const;
    int GetDateMonth() const;
    int GetDateDay() const;

    // "%0.2x.%0.2x.%0.6x" of this record; the type code gets 4 digits from revision 7 on.
    QString IdentLabel() const;

    bool FactoryNameAutoComplementByFactoryID() const { return FAutoFindFactoryNameByFactID; }
    void SetFactoryNameAutoComplementByFactoryID(bool on);
    bool DeviceTypeNameAutoComplementByDeviceTypeID() const { return FAutoFindDeviceTypeNameByTypeID; }
    void SetDeviceTypeNameAutoComplementByDeviceTypeID(bool on);

    bool Valid() const { return FOkValid; }

    int32_t DeviceHARTRev() const { return FDeviceHARTRev; }
    void SetDeviceHARTRev(int32_t value);
    uint32_t DevID() const { return FDeviceDevID; }
    void SetDevID(uint32_t value);
    uint16_t FactoryID() const { return FDeviceFactoryID; }
    void SetFactoryID(uint16_t value);
    QString FactoryName() const { return FDeviceFactoryName; }
    void SetFactoryName(const QString &value);
    uint16_t TypeID() const { return FDeviceTypeID; }
    void SetTypeID(uint16_t value);
    QString TypeName() const { return FDeviceTypeName; }
    void SetTypeName(const QString &value);
    // The decimal device id while DevSerialNumberEQDevID is on, else the stored text.
    QString SerialNumber() const;
    void SetSerialNumber(const QString &value);
    bool DevSerialNumberEQDevID() const { return FDeviceSerNumEQDevID; }
    void SetDevSerialNumberEQDevID(bool value);
    QString Tag() const { return FDeviceTag; }
    void SetTag(const QString &value);
    QString LongTag() const { return FDeviceLongTag; }
    void SetLongTag(const QString &value);
    QString Descriptor() const { return FDeviceDescriptor; }
    void SetDescriptor(const QString &value);
    QString Messages() const { return FDeviceMessages; }
    void SetMessages(const QString &value);
    QDateTime Date() const { return FDeviceDate; }
    void SetDate(const QDateTime &value);
    uint8_t ShortAddress() const { return FDeviceShortAddress; }
    void SetShortAddress(uint8_t value);
    uint8_t MaxPossibleDevShortAddress() const { return FMaxPossibleDevShortAddress; }
    void SetMaxPossibleDevShortAddress(uint8_t value);
    uint32_t FinalAssemblyNumber() const { return FDeviceFinalAssemblyNumber; }
    void SetFinalAssemblyNumber(uint32_t value);
    int16_t SubTypeID() const { return FDeviceSubTypeID; }
    void SetSubTypeID(int16_t value);
    QString SubTypeName() const { return FDeviceSubTypeName; }
    void SetSubTypeName(const QString &value);
    int16_t PrivateLabelDistributorCode() const { return FPrivateLabelDistributorCode; }
    void SetPrivateLabelDistributorCode(int16_t value);

protected:
    // Marks the record valid and raises OnChanged.
    void Changed();

private:
    void SetDefaults();
    QString LookupFactoryName() const;
    QString LookupTypeName() const;

    int32_t FDeviceHARTRev = 5;
    uint16_t FDeviceFactoryID = 0;
    QString FDeviceFactoryName;
    uint16_t FDeviceTypeID = 0;
    QString FDeviceTypeName;
    uint32_t FDeviceDevID = 0;
    QString FDeviceSerialNumber;
    bool FDeviceSerNumEQDevID = true;
    uint32_t FDeviceFinalAssemblyNumber = 0;
    QString FDeviceTag;
    QString FDeviceLongTag;
    QString FDeviceDescriptor;
    QString FDeviceMessages;
    QDateTime FDeviceDate;
    uint8_t FDeviceShortAddress = 0;
    uint8_t FMaxPossibleDevShortAddress = 63;
    int16_t FDeviceSubTypeID = 0;
    QString FDeviceSubTypeName;
    int16_t FPrivateLabelDistributorCode = 0;
    bool FOkValid = false;
    bool FAutoFindFactoryNameByFactID = true;
    bool FAutoFindDeviceTypeNameByTypeID = true;
};

} // namespace orvex
