// SPDX-License-Identifier: GPL-3.0-or-later
// Holders of the up to 25 additional status bytes a device returns for command 48, and
// their decoded views: HART 5 transmitter status, HART 7 device status, and the ZR560's
// own error, warning and level groups. Windows subscribe with a link record and redraw
// on end-update; record data files keep the bytes as an "Item" element.
#pragma once

#include "base/event_links.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>

class QDomElement;
class QXmlStreamWriter;

namespace orvex {

class TBaseStatusAndErrorHolder;

// A listener's subscription to a holder. The listener (a window) creates and frees the
// record, and registers it with RegisterLink / UnRegisterLink.
class TAdditionalTransStatusErrorEventLink {
public:
    using TNotifyEvent = std::function<void(TBaseStatusAndErrorHolder *sender)>;
    TNotifyEvent OnBeginUpdate;
    TNotifyEvent OnEndUpdate;
    TNotifyEvent OnChanged;
    // Raised while the holder is destroyed, so a window can drop its reference.
    TNotifyEvent OnDestroying;
};

// Element i is bit i (bit 0 = least significant) of a status byte.
using TTransAddST_BoolArray = std::array<bool, 8>;
TTransAddST_BoolArray StatusByteToBoolArray(quint8 value);

using TsLWbyteArray = std::array<quint8, 4>;

// Four status bytes with a 32-bit view. The layout is fixed, not taken from the host:
// sLW_byte3 is the first byte and the least significant byte of sLongWord, sLW_byte0
// the last and most significant.
struct TSegmentedLongWord {
    TsLWbyteArray sLW_byte_array{};

    quint8 &sLW_byte3() { return sLW_byte_array[0]; }
    quint8 &sLW_byte2() { return sLW_byte_array[1]; }
    quint8 &sLW_byte1() { return sLW_byte_array[2]; }
    quint8 &sLW_byte0() { return sLW_byte_array[3]; }
    quint8 sLW_byte3() const { return sLW_byte_array[0]; }
    quint8 sLW_byte2() const { return sLW_byte_array[1]; }
    quint8 sLW_byte1() const { return sLW_byte_array[2]; }
    quint8 sLW_byte0() const { return sLW_byte_array[3]; }

    quint32 sLongWord() const
    {
        return quint32(sLW_byte_array[0]) | (quint32(sLW_byte_array[1]) << 8)
            | (quint32(sLW_byte_array[2]) << 16) | (quint32(sLW_byte_array[3]) << 24);
    }
    void SetLongWord(quint32 value)
    {
        for (int i = 0; i < 4; ++i)
            sLW_byte_array[size_t(i)] = quint8(value >> (8 * i));
    }
};

// Outcome of reading a holder back from its XML element.
enum class TStatusXmlLoadResult {
    sxl_Ok,
    sxl_NoElement,    // the element given is null
    sxl_NoItem,       // neither the element nor a child of it is "Item"
    sxl_EmptyValues,  // "Values" missing or empty
    sxl_OddLength,    // "Values" has an odd number of characters
    sxl_NotHex,       // a pair is not hexadecimal (the bytes before it stay stored)
    sxl_TooManyBytes, // more than 25 bytes
};
QString StatusXmlLoadResultText(TStatusXmlLoadResult result);

// Base of all status holders: the bytes, their count, the flags, the update bracket and
// the listeners. Byte indexes run from 0 to 24; anything above is refused.
class TBaseStatusAndErrorHolder {
public:
    static constexpr int StatusByteCount = 25;
    static constexpr int MaxByteIndex = StatusByteCount - 1;

    TBaseStatusAndErrorHolder();
    virtual ~TBaseStatusAndErrorHolder();
    TBaseStatusAndErrorHolder(const TBaseStatusAndErrorHolder &) = delete;
    TBaseStatusAndErrorHolder &operator=(const TBaseStatusAndErrorHolder &) = delete;

    // Brackets nest; the outermost EndUpdate calls OnEndUpdate of every link and then
    // one OnChanged if anything changed inside.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdatingProgress() const { return FUpdateCount > 0; }

protected:
    virtual void DoBeginUpdate();
    virtual void DoEndUpdate();

public:
    // Marks the holder changed; outside a bracket every link hears OnChanged at once.
    virtual void Changed();
    // Stores one byte; false for an index outside 0..24. Notifies only a real change.
    virtual bool SetByte(int index, quint8 value);
    // The stored byte; false for an index outside 0..24.
    virtual bool GetByte(int index, quint8 &value) const;
    // True when the byte was received (index below UsedByteNum).
    virtual bool GetUsedOnEnabledValue(int index) const;
    // No bytes received, all bytes 0; no notification.
    virtual void InitValues();

    // Whether this holder can stay with a device of the given HART revision. The device
    // object replaces a holder only when this says no; a holder that says yes hears the
    // revision through SetHartRevision.
    virtual bool AcceptsHartRevision(int revision) const;
    virtual void SetHartRevision(int revision);
    int HartRevision() const { return FHartRevision; }

    // Copies count, flags and all bytes in one bracket.
    virtual void Assign(const TBaseStatusAndErrorHolder &source);

    bool SetValue(int index, quint8 value) { return SetByte(index, value); }
    bool GetValue(int index, quint8 &value) const { return GetByte(index, value); }
    // The byte at index, or 0 when it cannot be read.
    quint8 ByteOrZero(int index) const;
    // Sets the byte and, when the index was accepted, counts one more received byte.
    bool SetValueAndIncUsedByteNum(int index, quint8 value);
    // Fills the holder from one command 48 answer: one bracket, InitValues, the bytes in
    // order (at most 25 are taken), UsedOn := true. Listeners see one end-update.
    void SetReceivedBytes(const quint8 *data, int count);

    quint8 UsedByteNum() const { return FUsesByteNum; }
    void SetUsedByteNum(int count); // clamped to 0..25
    bool Valid() const { return FValid; }
    void SetValidState(bool valid);
    bool UsedOn() const { return FUsedOn; }
    void SetUsedOn(bool usedOn);

    void RegisterLink(TAdditionalTransStatusErrorEventLink *link);
    void UnRegisterLink(TAdditionalTransStatusErrorEventLink *link);
    int LinkCount() const { return FEventLinks.Count(); }

    // The received bytes as two upper-case hex digits each ("0100000000000002").
    QString ValuesToHex() const;
    // Writes <Item Values="..."/> into the element the writer has open. False without bytes
    // or when the writer has failed.
    bool GetAStatusAndErrorValuesInXmlNode(QXmlStreamWriter &writer) const;
    // Reads an "Item" element (or the "Item" child of the element given). Valid is
    // true only after a complete load.
    bool LoadAStatusAndErrorValuesFromXmlNode(const QDomElement &element);
    TStatusXmlLoadResult LoadFromXml(const QDomElement &element);

protected:
    std::array<quint8, StatusByteCount> FStatusBytes{};
    int FHartRevision = 0;

private:
    template <typename Member>
    void CallLinks(Member member);

    bool FChanged = false;
    int FUpdateCount = 0;
    TEventLinkList<TAdditionalTransStatusErrorEventLink> FEventLinks;
    quint8 FUsesByteNum = 0;
    bool FValid = false;
    bool FUsedOn = false;
};

// HART 5 transmitter status: bytes 0-5 and 14-24 transmitter-specific, 6 and 7 the
// operating modes, 8-10 analog outputs saturated, 11-13 analog outputs fixed.
class TAdditionalTransmitterStatusAndError : public TBaseStatusAndErrorHolder {
public:
    bool AcceptsHartRevision(int revision) const override { return revision < 7; }

    std::array<quint8, 6> TransmitterStatusBytesHigh() const;
    std::array<quint8, 11> TransmitterStatusBytesLow() const;
    quint8 OperatingMode1() const { return FStatusBytes[6]; }
    quint8 OperatingMode2() const { return FStatusBytes[7]; }
    // Bytes 8, 9, 10 (resp. 11, 12, 13) in sLW_byte3, 2, 1; sLW_byte0 stays 0.
    TSegmentedLongWord AnalogOutputSaturatedSegments() const { return Segments(8); }
    TSegmentedLongWord AnalogOutputFixedSegments() const { return Segments(11); }
    quint32 AnalogOutputSaturated() const { return Segments(8).sLongWord(); }
    quint32 AnalogOutputFixed() const { return Segments(11).sLongWord(); }
    bool UseEnabledOperatingMode1() const { return GetUsedOnEnabledValue(6); }
    bool UseEnabledOperatingMode2() const { return GetUsedOnEnabledValue(7); }
    bool UseEnabledAnalogOutputSaturated() const { return GetUsedOnEnabledValue(8); }
    bool UseEnabledAnalogOutputFixed() const { return GetUsedOnEnabledValue(11); }

private:
    TSegmentedLongWord Segments(int first) const;
};

// HART 7 decoded status records: the raw byte and its eight flags. Positions without a
// meaning are named UndefinedN.
struct TDevAddST_ExtendedDevStatus {
    quint8 ByteValue = 0;
    bool MaintenanceRequired = false, DeviceVariableAlert = false, CriticalPowerFailure = false,
         Failure = false, OutOfSpecification = false, FunctionCheck = false, Undefined6 = false,
         Undefined7 = false;
    static TDevAddST_ExtendedDevStatus FromByte(quint8 value);
};
struct TDevAddST_StandardizedStatus0 {
    quint8 ByteValue = 0;
    bool DeviceVariableSimulationActive = false, NonVolatileMemoryDefect = false,
         VolatileMemoryDefect = false, WatchdogResetExecuted = false,
         PowerSupplyConditionsOutOfRange = false, EnviromentalConditionsOutOfRange = false,
         ElectronicDefect = false, DeviceCondfigurationLocked = false;
    static TDevAddST_StandardizedStatus0 FromByte(quint8 value);
};
struct TDevAddST_StandardizedStatus1 {
    quint8 ByteValue = 0;
    bool StatusSimulationActive = false, DiscreteVariableSimulationActive = false,
         EventNotificationOverflow = false, BatteryOrPowerSupplyNeedsMaintenance = false,
         Undefined4 = false, Undefined5 = false, Undefined6 = false, Undefined7 = false;
    static TDevAddST_StandardizedStatus1 FromByte(quint8 value);
};
struct TDevAddST_AnalogChannelSaturated {
    quint8 ByteValue = 0;
    bool SecondaryAnalogChannelSaturated = false, TertiaryAnalogChannelSaturated = false,
         QuatemaryAnalogChannelSaturated = false, QuinaryAnalogChannelSaturated = false,
         Undefined4 = false, Undefined5 = false, Undefined6 = false, Undefined7 = false;
    static TDevAddST_AnalogChannelSaturated FromByte(quint8 value);
};
struct TDevAddST_StandardizedStatus2 {
    quint8 ByteValue = 0;
    bool SubDeviceListChanged = false, DuplicateMasterDetected = false, SubDeviceMismatch = false,
         SubDeviceWithDuplicateIDsFound = false, StaleDataNotice = false, Undefined5 = false,
         Undefined6 = false, Undefined7 = false;
    static TDevAddST_StandardizedStatus2 FromByte(quint8 value);
};
struct TDevAddST_StandardizedStatus3 {
    quint8 ByteValue = 0;
    bool CapacityDenied = false, Reserved = false, BandwidthAllocationPending = false,
         BlockTransferPending = false, RadioFailure = false, Undefined5 = false,
         Undefined6 = false, Undefined7 = false;
    static TDevAddST_StandardizedStatus3 FromByte(quint8 value);
};
struct TDevAddST_AnalogChannelFixed {
    quint8 ByteValue = 0;
    bool SecondaryAnalogChannelFixed = false, TertiaryAnalogChannelFixed = false,
         QuatemaryAnalogChannelFixed = false, QuinaryAnalogChannelFixed = false,
         Undefined4 = false, Undefined5 = false, Undefined6 = false, Undefined7 = false;
    static TDevAddST_AnalogChannelFixed FromByte(quint8 value);
};

// The HART 7 device status view of any holder's bytes 6 to 13 (shared by the HART 7
// holder and the ZR560 holder in its HART 7 layout).
class THart7StatusView {
public:
    explicit THart7StatusView(const TBaseStatusAndErrorHolder &holder) : m_holder(holder) {}

    quint8 DeviceExtendedStatus() const { return m_holder.ByteOrZero(6); }
    quint8 DeviceOperatingMode() const { return m_holder.ByteOrZero(7); }
    quint8 DeviceAnalogChannelSaturated() const { return m_holder.ByteOrZero(10); }
    quint8 DeviceAnalogChannelFixed() const { return m_holder.ByteOrZero(13); }
    bool UseEnabledDeviceExtendedStatus() const { return m_holder.GetUsedOnEnabledValue(6); }
    bool UseEnabledDeviceOperatingMode() const { return m_holder.GetUsedOnEnabledValue(7); }
    bool UseEnabledDeviceAnalogChannelSaturated() const { return m_holder.GetUsedOnEnabledValue(10); }
    bool UseEnabledDeviceAnalogChannelFixed() const { return m_holder.GetUsedOnEnabledValue(13); }

    // Standardized status 0 to 3 (bytes 8, 9, 11, 12). Any other number gives false and
    // the error text "\"ByteIndex\" out of range!".
    bool GetStandardizedStatus(int number, quint8 &value, QString *errorText = nullptr) const;
    // Byte index of standardized status 0 to 3, or -1.
    static int StandardizedStatusByteIndex(int number);

    TDevAddST_ExtendedDevStatus ExtendedStatus() const;
    TDevAddST_StandardizedStatus0 StandardizedStatus0() const;
    TDevAddST_StandardizedStatus1 StandardizedStatus1() const;
    TDevAddST_StandardizedStatus2 StandardizedStatus2() const;
    TDevAddST_StandardizedStatus3 StandardizedStatus3() const;
    TDevAddST_AnalogChannelSaturated AnalogChannelSaturated() const;
    TDevAddST_AnalogChannelFixed AnalogChannelFixed() const;

    std::array<quint8, 6> DeviceSpecStatusBytesHigh() const;
    std::array<quint8, 11> DeviceSpecStatusBytesLow() const;

private:
    const TBaseStatusAndErrorHolder &m_holder;
};

// HART 7 device status: byte i stored at position i and decoded by THart7StatusView.
class TAdditionalDevStatusAndErrorHV7 : public TBaseStatusAndErrorHolder {
public:
    bool AcceptsHartRevision(int revision) const override { return revision >= 7; }
    THart7StatusView Status() const { return THart7StatusView(*this); }

    quint8 DeviceExtendedStatus() const { return Status().DeviceExtendedStatus(); }
    quint8 DeviceOperatingMode() const { return Status().DeviceOperatingMode(); }
    quint8 DeviceAnalogChannelSaturated() const { return Status().DeviceAnalogChannelSaturated(); }
    quint8 DeviceAnalogChannelFixed() const { return Status().DeviceAnalogChannelFixed(); }
    bool UseEnabledDeviceExtendedStatus() const { return GetUsedOnEnabledValue(6); }
    bool UseEnabledDeviceOperatingMode() const { return GetUsedOnEnabledValue(7); }
    bool UseEnabledDeviceAnalogChannelSaturated() const { return GetUsedOnEnabledValue(10); }
    bool UseEnabledDeviceAnalogChannelFixed() const { return GetUsedOnEnabledValue(13); }
    bool GetStandardizedStatus(int number, quint8 &value, QString *errorText = nullptr) const
    {
        return Status().GetStandardizedStatus(number, value, errorText);
    }
    TDevAddST_ExtendedDevStatus ExtendedStatus() const { return Status().ExtendedStatus(); }
    TDevAddST_StandardizedStatus0 StandardizedStatus0() const { return Status().StandardizedStatus0(); }
    TDevAddST_StandardizedStatus1 StandardizedStatus1() const { return Status().StandardizedStatus1(); }
    TDevAddST_StandardizedStatus2 StandardizedStatus2() const { return Status().StandardizedStatus2(); }
    TDevAddST_StandardizedStatus3 StandardizedStatus3() const { return Status().StandardizedStatus3(); }
    TDevAddST_AnalogChannelSaturated AnalogChannelSaturated() const { return Status().AnalogChannelSaturated(); }
    TDevAddST_AnalogChannelFixed AnalogChannelFixed() const { return Status().AnalogChannelFixed(); }
};

// ZR560 groups of bytes 0 to 6.
struct TTransAddST_HardwareError {
    quint8 ByteValue = 0;
    bool EEpromError = false, RAMError = false, ROMError = false, DigitisingError = false,
         GainError = false, OffsetError = false;
    static TTransAddST_HardwareError FromByte(quint8 value);
};
struct TTransAddST_VoltageError {
    quint8 ByteValue = 0;
    bool PositiveVoltageError = false, NegativeVoltageError = false, VCO1VoltageError = false,
         VCO2VoltageError = false;
    static TTransAddST_VoltageError FromByte(quint8 value);
};
struct TTransAddST_ParamError {
    quint8 ByteValue = 0;
    bool ChecksumErr_Custumer0 = false, ChecksumErr_Factory0 = false, ChecksumErr_Customer1 = false,
         ChecksumErr_Factory1 = false;
    static TTransAddST_ParamError FromByte(quint8 value);
};
struct TTransAddST_SearchPulseError {
    quint8 ByteValue = 0;
    bool DelayOutOfLimitsError = false, ReferenceNotFoundError = false, FlangeNotFoundError = false;
    static TTransAddST_SearchPulseError FromByte(quint8 value);
};
struct TTransAddST_ErreureMeasure {
    quint8 ByteValue = 0;
    bool DelayOutOfLimitsError = false, ReferenceLostError = false;
    static TTransAddST_ErreureMeasure FromByte(quint8 value);
};
struct TTransAddST_Warning {
    quint8 ByteValue = 0;
    bool FirstStartWarning = false;
    static TTransAddST_Warning FromByte(quint8 value);
};
struct TTransAddST_LevelStatus {
    quint8 ByteValue = 0;
    bool TankFull = false, TankEmpty = false, LevelLost = false;
    static TTransAddST_LevelStatus FromByte(quint8 value);
};

// The ZR560's holder. It stays with its device for the device's whole life: it accepts
// every HART revision and keeps the revision it was told, so a window can show the
// HART 7 view (Hart7Status) as well when the device speaks revision 7 or higher.
// The ZR560 groups always read bytes 0 to 6 (a byte that cannot be read counts as 0).
class TAdditionalTransmitterStatusAndErrorZR560 : public TAdditionalTransmitterStatusAndError {
public:
    bool AcceptsHartRevision(int revision) const override;
    // Stores the revision; a change between the two layouts notifies Changed.
    void SetHartRevision(int revision) override;
    bool IsHart7Layout() const { return FHartRevision >= 7; }
    THart7StatusView Hart7Status() const { return THart7StatusView(*this); }

    TTransAddST_HardwareError HardwareErrors() const;
    TTransAddST_VoltageError VoltageErrors() const;
    TTransAddST_ParamError ParamErrors() const;
    TTransAddST_SearchPulseError SearchPulseErrors() const;
    TTransAddST_ErreureMeasure MeasureErrors() const;
    TTransAddST_Warning Warnings() const;
    TTransAddST_LevelStatus LevelStatus() const;
};

} // namespace orvex
