// SPDX-License-Identifier: GPL-3.0-or-later
#include "additional_status.h"

#include <QDomDocument>
#include <QXmlStreamWriter>
#include <QDomElement>

namespace orvex {

namespace {

// The writer and the loader share these names, so a saved status reloads with the same element and
// attribute spelling.
const QString kItemElement = QStringLiteral("Item");
const QString kValuesAttribute = QStringLiteral("Values");

// Bit 0 is the least significant bit; for example, 0x05 has bits 0 and 2 set.
bool Bit(quint8 value, int bit) { return ((value >> bit) & 1) != 0; }

// Both letter cases are accepted. Any other character gives -1, which the loader treats as a
// failed pair.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Copies N consecutive bytes starting at first. Indices past MaxByteIndex read as 0 through
// ByteOrZero, so a slice never fails and is always full length.
template <size_t N>
std::array<quint8, N> Slice(const TBaseStatusAndErrorHolder &holder, int first)
{
    std::array<quint8, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = holder.ByteOrZero(first + int(i));
    return out;
}

} // namespace

// bits[i] holds bit i, least significant first; for example, 0x81 sets bits[0] and bits[7].
TTransAddST_BoolArray StatusByteToBoolArray(quint8 value)
{
    TTransAddST_BoolArray bits{};
    for (int i = 0; i < 8; ++i)
        bits[size_t(i)] = Bit(value, i);
    return bits;
}

// Success maps to an empty text, so callers can test isEmpty instead of comparing against the
// enum.
QString StatusXmlLoadResultText(TStatusXmlLoadResult result)
{
    switch (result) {
    case TStatusXmlLoadResult::sxl_Ok:
        return QString();
    case TStatusXmlLoadResult::sxl_NoElement:
        return QStringLiteral("no element to read the status bytes from");
    case TStatusXmlLoadResult::sxl_NoItem:
        return QStringLiteral("no \"Item\" element");
    case TStatusXmlLoadResult::sxl_EmptyValues:
        return QStringLiteral("\"Values\" is missing or empty");
    case TStatusXmlLoadResult::sxl_OddLength:
        return QStringLiteral("\"Values\" has an odd number of characters");
    case TStatusXmlLoadResult::sxl_NotHex:
        return QStringLiteral("\"Values\" holds a pair that is not hexadecimal");
    case TStatusXmlLoadResult::sxl_TooManyBytes:
        return QStringLiteral("\"Values\" holds more than 25 bytes");
    }
    return QString();
}

// ---- TBaseStatusAndErrorHolder ----

TBaseStatusAndErrorHolder::TBaseStatusAndErrorHolder() = default;

// The links are told before the holder's members go away, so they can drop their pointers to it.
// The holder itself is passed as the argument.
TBaseStatusAndErrorHolder::~TBaseStatusAndErrorHolder()
{
    CallLinks(&TAdditionalTransStatusErrorEventLink::OnDestroying);
}

template <typename Member>
void TBaseStatusAndErrorHolder::CallLinks(Member member)
{
    // Every registered link is visited, and only a set event of the chosen kind is called.
    FEventLinks.ForEach([this, member](TAdditionalTransStatusErrorEventLink &link) {
        const auto &event = link.*member;
        if (event)
            event(this);
    });
}

// Updates nest. Only the outermost BeginUpdate resets FChanged and calls OnBeginUpdate; inner
// calls only count up. For example, Assign called inside another update adds no extra begin event.
void TBaseStatusAndErrorHolder::BeginUpdate()
{
    if (FUpdateCount == 0) {
        FChanged = false;
        DoBeginUpdate();
    }
    ++FUpdateCount;
}

void TBaseStatusAndErrorHolder::EndUpdate()
{
    // An EndUpdate without a matching begin is ignored, so the counter never goes below zero.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount > 0)
        return;
    // OnEndUpdate always comes before OnChanged. OnChanged is sent only when something changed
    // during the update, and only once however many fields changed.
    DoEndUpdate();
    if (FChanged)
        Changed();
    FChanged = false;
}

void TBaseStatusAndErrorHolder::DoBeginUpdate()
{
    CallLinks(&TAdditionalTransStatusErrorEventLink::OnBeginUpdate);
}

void TBaseStatusAndErrorHolder::DoEndUpdate()
{
    CallLinks(&TAdditionalTransStatusErrorEventLink::OnEndUpdate);
}

// Inside an update a change only sets the flag, and the single notification comes at the final
// EndUpdate. Outside an update, OnChanged fires at once.
void TBaseStatusAndErrorHolder::Changed()
{
    FChanged = true;
    if (FUpdateCount == 0)
        CallLinks(&TAdditionalTransStatusErrorEventLink::OnChanged);
}

bool TBaseStatusAndErrorHolder::SetByte(int index, quint8 value)
{
    // An out-of-range index is refused without any change. Writing the value a byte already holds
    // does not signal.
    if (index < 0 || index > MaxByteIndex)
        return false;
    quint8 &slot = FStatusBytes[size_t(index)];
    if (slot != value) {
        slot = value;
        Changed();
    }
    return true;
}

bool TBaseStatusAndErrorHolder::GetByte(int index, quint8 &value) const
{
    if (index < 0 || index > MaxByteIndex)
        return false;
    value = FStatusBytes[size_t(index)];
    return true;
}

// A byte counts as used only when its index is below FUsesByteNum, whatever its content.
bool TBaseStatusAndErrorHolder::GetUsedOnEnabledValue(int index) const
{
    return index >= 0 && index < int(FUsesByteNum);
}

// Neither the count nor the bytes call Changed here. SetReceivedBytes and LoadFromXml call this
// inside an update and then set values through the signalling setters.
void TBaseStatusAndErrorHolder::InitValues()
{
    FUsesByteNum = 0;
    FStatusBytes.fill(0);
}

bool TBaseStatusAndErrorHolder::AcceptsHartRevision(int) const { return true; }

void TBaseStatusAndErrorHolder::SetHartRevision(int revision) { FHartRevision = revision; }

// Self-assignment is ignored. All StatusByteCount bytes are copied, not just the used ones, inside
// one update, so listeners see at most one OnChanged.
void TBaseStatusAndErrorHolder::Assign(const TBaseStatusAndErrorHolder &source)
{
    if (&source == this)
        return;
    BeginUpdate();
    SetUsedByteNum(source.UsedByteNum());
    SetValidState(source.Valid());
    SetUsedOn(source.UsedOn());
    for (int i = 0; i < StatusByteCount; ++i)
        SetByte(i, source.ByteOrZero(i));
    EndUpdate();
}

// Out-of-range reads give 0, so the fixed-offset accessors below never need to check the size.
quint8 TBaseStatusAndErrorHolder::ByteOrZero(int index) const
{
    quint8 value = 0;
    return GetByte(index, value) ? value : 0;
}

// The count rises by one per call whatever the index. It matches the filled bytes only when
// indices 0, 1, 2 and so on are written in order, as both callers here do.
bool TBaseStatusAndErrorHolder::SetValueAndIncUsedByteNum(int index, quint8 value)
{
    if (!SetByte(index, value))
        return false;
    SetUsedByteNum(int(FUsesByteNum) + 1);
    return true;
}

// Null data or a zero count leaves every byte 0 with count 0, yet UsedOn still becomes true. Data
// past StatusByteCount is dropped.
void TBaseStatusAndErrorHolder::SetReceivedBytes(const quint8 *data, int count)
{
    BeginUpdate();
    InitValues();
    if (data) {
        for (int i = 0; i < count && i < StatusByteCount; ++i)
            SetValueAndIncUsedByteNum(i, data[i]);
    }
    SetUsedOn(true);
    EndUpdate();
}

void TBaseStatusAndErrorHolder::SetUsedByteNum(int count)
{
    // The count is clamped to 0 through StatusByteCount; for example, -3 becomes 0. Changed fires
    // only when the stored count differs.
    const quint8 n = quint8(qBound(0, count, StatusByteCount));
    if (n != FUsesByteNum) {
        FUsesByteNum = n;
        Changed();
    }
}

void TBaseStatusAndErrorHolder::SetValidState(bool valid)
{
    if (valid != FValid) {
        FValid = valid;
        Changed();
    }
}

void TBaseStatusAndErrorHolder::SetUsedOn(bool usedOn)
{
    if (usedOn != FUsedOn) {
        FUsedOn = usedOn;
        Changed();
    }
}

void TBaseStatusAndErrorHolder::RegisterLink(TAdditionalTransStatusErrorEventLink *link)
{
    FEventLinks.RegisterLink(link);
}

void TBaseStatusAndErrorHolder::UnRegisterLink(TAdditionalTransStatusErrorEventLink *link)
{
    FEventLinks.UnRegisterLink(link);
}

// Each used byte becomes two upper-case hex digits, high nibble first; for example, 0x0A and 0xFF
// give "0AFF". Bytes beyond the used count are not written.
QString TBaseStatusAndErrorHolder::ValuesToHex() const
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(2 * FUsesByteNum);
    for (int i = 0; i < int(FUsesByteNum); ++i) {
        const quint8 b = ByteOrZero(i);
        text.append(QLatin1Char(digits[b >> 4]));
        text.append(QLatin1Char(digits[b & 0x0F]));
    }
    return text;
}

bool TBaseStatusAndErrorHolder::GetAStatusAndErrorValuesInXmlNode(QXmlStreamWriter &writer) const
{
    // Nothing is written when no byte is used or the writer is already in error; false is returned
    // instead.
    if (FUsesByteNum == 0 || writer.hasError())
        return false;
    writer.writeStartElement(kItemElement);
    writer.writeAttribute(kValuesAttribute, ValuesToHex());
    writer.writeEndElement();
    return !writer.hasError();
}

bool TBaseStatusAndErrorHolder::LoadAStatusAndErrorValuesFromXmlNode(const QDomElement &element)
{
    return LoadFromXml(element) == TStatusXmlLoadResult::sxl_Ok;
}

TStatusXmlLoadResult TBaseStatusAndErrorHolder::LoadFromXml(const QDomElement &element)
{
    if (element.isNull())
        return TStatusXmlLoadResult::sxl_NoElement;
    // Either the Item element itself or a parent whose first Item child holds the values is
    // accepted.
    const QDomElement item =
        element.tagName() == kItemElement ? element : element.firstChildElement(kItemElement);
    if (item.isNull())
        return TStatusXmlLoadResult::sxl_NoItem;

    // From here on the old contents are cleared even if the load fails. Valid stays false, and
    // bytes parsed before a bad pair are kept; for example, "0AZZ" leaves 0x0A with count 1 and
    // returns sxl_NotHex.
    BeginUpdate();
    SetValidState(false);
    InitValues();
    const QString values = item.attribute(kValuesAttribute);
    TStatusXmlLoadResult result = TStatusXmlLoadResult::sxl_Ok;
    if (values.isEmpty())
        result = TStatusXmlLoadResult::sxl_EmptyValues;
    else if (values.size() % 2 != 0)
        result = TStatusXmlLoadResult::sxl_OddLength;
    else if (values.size() / 2 > StatusByteCount)
        result = TStatusXmlLoadResult::sxl_TooManyBytes;
    else {
        // Each pair becomes hi × 16 + lo; for example, "1F" becomes 31, written at index i / 2.
        for (int i = 0; i + 1 < values.size(); i += 2) {
            const int hi = HexDigit(values.at(i));
            const int lo = HexDigit(values.at(i + 1));
            if (hi < 0 || lo < 0) {
                result = TStatusXmlLoadResult::sxl_NotHex;
                break;
            }
            SetValueAndIncUsedByteNum(i / 2, quint8(hi * 16 + lo));
        }
    }
    // Valid is settled before the end-update, so listeners redrawing there see it.
    if (result == TStatusXmlLoadResult::sxl_Ok)
        SetValidState(true);
    EndUpdate();
    return result;
}

// ---- HART 5 ----

std::array<quint8, 6> TAdditionalTransmitterStatusAndError::TransmitterStatusBytesHigh() const
{
    // Indices 0 to 5 form the high block, and 769 takes indices 14 to 24 as the low block.
    return Slice<6>(*this, 0);
}

std::array<quint8, 11> TAdditionalTransmitterStatusAndError::TransmitterStatusBytesLow() const
{
    return Slice<11>(*this, 14);
}

TSegmentedLongWord TAdditionalTransmitterStatusAndError::Segments(int first) const
{
    // The byte at first goes into sLW_byte3 and the next two into byte2 and byte1, so the first
    // byte is the most significant; byte0 is always 0.
    TSegmentedLongWord s;
    s.sLW_byte3() = ByteOrZero(first);
    s.sLW_byte2() = ByteOrZero(first + 1);
    s.sLW_byte1() = ByteOrZero(first + 2);
    s.sLW_byte0() = 0;
    return s;
}

// ---- HART 7 records ----

TDevAddST_ExtendedDevStatus TDevAddST_ExtendedDevStatus::FromByte(quint8 v)
{
    // Each FromByte keeps the raw byte in ByteValue and splits it least significant bit first, so
    // bit 0 is the first listed flag.
    TDevAddST_ExtendedDevStatus r;
    r.ByteValue = v;
    r.MaintenanceRequired = Bit(v, 0);
    r.DeviceVariableAlert = Bit(v, 1);
    r.CriticalPowerFailure = Bit(v, 2);
    r.Failure = Bit(v, 3);
    r.OutOfSpecification = Bit(v, 4);
    r.FunctionCheck = Bit(v, 5);
    r.Undefined6 = Bit(v, 6);
    r.Undefined7 = Bit(v, 7);
    return r;
}

TDevAddST_StandardizedStatus0 TDevAddST_StandardizedStatus0::FromByte(quint8 v)
{
    TDevAddST_StandardizedStatus0 r;
    r.ByteValue = v;
    r.DeviceVariableSimulationActive = Bit(v, 0);
    r.NonVolatileMemoryDefect = Bit(v, 1);
    r.VolatileMemoryDefect = Bit(v, 2);
    r.WatchdogResetExecuted = Bit(v, 3);
    r.PowerSupplyConditionsOutOfRange = Bit(v, 4);
    r.EnviromentalConditionsOutOfRange = Bit(v, 5);
    r.ElectronicDefect = Bit(v, 6);
    r.DeviceCondfigurationLocked = Bit(v, 7);
    return r;
}

TDevAddST_StandardizedStatus1 TDevAddST_StandardizedStatus1::FromByte(quint8 v)
{
    TDevAddST_StandardizedStatus1 r;
    r.ByteValue = v;
    r.StatusSimulationActive = Bit(v, 0);
    r.DiscreteVariableSimulationActive = Bit(v, 1);
    r.EventNotificationOverflow = Bit(v, 2);
    r.BatteryOrPowerSupplyNeedsMaintenance = Bit(v, 3);
    r.Undefined4 = Bit(v, 4);
    r.Undefined5 = Bit(v, 5);
    r.Undefined6 = Bit(v, 6);
    r.Undefined7 = Bit(v, 7);
    return r;
}

TDevAddST_AnalogChannelSaturated TDevAddST_AnalogChannelSaturated::FromByte(quint8 v)
{
    TDevAddST_AnalogChannelSaturated r;
    r.ByteValue = v;
    r.SecondaryAnalogChannelSaturated = Bit(v, 0);
    r.TertiaryAnalogChannelSaturated = Bit(v, 1);
    r.QuatemaryAnalogChannelSaturated = Bit(v, 2);
    r.QuinaryAnalogChannelSaturated = Bit(v, 3);
    r.Undefined4 = Bit(v, 4);
    r.Undefined5 = Bit(v, 5);
    r.Undefined6 = Bit(v, 6);
    r.Undefined7 = Bit(v, 7);
    return r;
}

TDevAddST_StandardizedStatus2 TDevAddST_StandardizedStatus2::FromByte(quint8 v)
{
    TDevAddST_StandardizedStatus2 r;
    r.ByteValue = v;
    r.SubDeviceListChanged = Bit(v, 0);
    r.DuplicateMasterDetected = Bit(v, 1);
    r.SubDeviceMismatch = Bit(v, 2);
    r.SubDeviceWithDuplicateIDsFound = Bit(v, 3);
    r.StaleDataNotice = Bit(v, 4);
    r.Undefined5 = Bit(v, 5);
    r.Undefined6 = Bit(v, 6);
    r.Undefined7 = Bit(v, 7);
    return r;
}

TDevAddST_StandardizedStatus3 TDevAddST_StandardizedStatus3::FromByte(quint8 v)
{
    TDevAddST_StandardizedStatus3 r;
    r.ByteValue = v;
    r.CapacityDenied = Bit(v, 0);
    r.Reserved = Bit(v, 1);
    r.BandwidthAllocationPending = Bit(v, 2);
    r.BlockTransferPending = Bit(v, 3);
    r.RadioFailure = Bit(v, 4);
    r.Undefined5 = Bit(v, 5);
    r.Undefined6 = Bit(v, 6);
    r.Undefined7 = Bit(v, 7);
    return r;
}

TDevAddST_AnalogChannelFixed TDevAddST_AnalogChannelFixed::FromByte(quint8 v)
{
    TDevAddST_AnalogChannelFixed r;
    r.ByteValue = v;
    r.SecondaryAnalogChannelFixed = Bit(v, 0);
    r.TertiaryAnalogChannelFixed = Bit(v, 1);
    r.QuatemaryAnalogChannelFixed = Bit(v, 2);
    r.QuinaryAnalogChannelFixed = Bit(v, 3);
    r.Undefined4 = Bit(v, 4);
    r.Undefined5 = Bit(v, 5);
    r.Undefined6 = Bit(v, 6);
    r.Undefined7 = Bit(v, 7);
    return r;
}

// ---- THart7StatusView ----

int THart7StatusView::StandardizedStatusByteIndex(int number)
{
    // Numbers 0 to 3 map to bytes 8, 9, 11 and 12. Bytes 10 and 13 between them are read as the
    // analog channel records below; any other number gives -1.
    switch (number) {
    case 0:
        return 8;
    case 1:
        return 9;
    case 2:
        return 11;
    case 3:
        return 12;
    default:
        return -1;
    }
}

// errorText is optional. On failure, value is left untouched and only the text is set.
bool THart7StatusView::GetStandardizedStatus(int number, quint8 &value, QString *errorText) const
{
    const int index = StandardizedStatusByteIndex(number);
    if (index < 0) {
        if (errorText)
            *errorText = QStringLiteral("\"ByteIndex\" out of range!");
        return false;
    }
    value = m_holder.ByteOrZero(index);
    return true;
}

TDevAddST_ExtendedDevStatus THart7StatusView::ExtendedStatus() const
{
    return TDevAddST_ExtendedDevStatus::FromByte(m_holder.ByteOrZero(6));
}

TDevAddST_StandardizedStatus0 THart7StatusView::StandardizedStatus0() const
{
    return TDevAddST_StandardizedStatus0::FromByte(m_holder.ByteOrZero(8));
}

TDevAddST_StandardizedStatus1 THart7StatusView::StandardizedStatus1() const
{
    return TDevAddST_StandardizedStatus1::FromByte(m_holder.ByteOrZero(9));
}

TDevAddST_StandardizedStatus2 THart7StatusView::StandardizedStatus2() const
{
    return TDevAddST_StandardizedStatus2::FromByte(m_holder.ByteOrZero(11));
}

TDevAddST_StandardizedStatus3 THart7StatusView::StandardizedStatus3() const
{
    return TDevAddST_StandardizedStatus3::FromByte(m_holder.ByteOrZero(12));
}

TDevAddST_AnalogChannelSaturated THart7StatusView::AnalogChannelSaturated() const
{
    return TDevAddST_AnalogChannelSaturated::FromByte(m_holder.ByteOrZero(10));
}

TDevAddST_AnalogChannelFixed THart7StatusView::AnalogChannelFixed() const
{
    return TDevAddST_AnalogChannelFixed::FromByte(m_holder.ByteOrZero(13));
}

std::array<quint8, 6> THart7StatusView::DeviceSpecStatusBytesHigh() const
{
    return Slice<6>(m_holder, 0);
}

std::array<quint8, 11> THart7StatusView::DeviceSpecStatusBytesLow() const
{
    return Slice<11>(m_holder, 14);
}

// ---- ZR560 records ----

TTransAddST_HardwareError TTransAddST_HardwareError::FromByte(quint8 v)
{
    // Only the low six bits become flags; bits 6 and 7 survive only in ByteValue.
    TTransAddST_HardwareError r;
    r.ByteValue = v;
    r.EEpromError = Bit(v, 0);
    r.RAMError = Bit(v, 1);
    r.ROMError = Bit(v, 2);
    r.DigitisingError = Bit(v, 3);
    r.GainError = Bit(v, 4);
    r.OffsetError = Bit(v, 5);
    return r;
}

TTransAddST_VoltageError TTransAddST_VoltageError::FromByte(quint8 v)
{
    TTransAddST_VoltageError r;
    r.ByteValue = v;
    r.PositiveVoltageError = Bit(v, 0);
    r.NegativeVoltageError = Bit(v, 1);
    r.VCO1VoltageError = Bit(v, 2);
    r.VCO2VoltageError = Bit(v, 3);
    return r;
}

TTransAddST_ParamError TTransAddST_ParamError::FromByte(quint8 v)
{
    TTransAddST_ParamError r;
    r.ByteValue = v;
    r.ChecksumErr_Custumer0 = Bit(v, 0);
    r.ChecksumErr_Factory0 = Bit(v, 1);
    r.ChecksumErr_Customer1 = Bit(v, 2);
    r.ChecksumErr_Factory1 = Bit(v, 3);
    return r;
}

TTransAddST_SearchPulseError TTransAddST_SearchPulseError::FromByte(quint8 v)
{
    TTransAddST_SearchPulseError r;
    r.ByteValue = v;
    r.DelayOutOfLimitsError = Bit(v, 0);
    r.ReferenceNotFoundError = Bit(v, 1);
    r.FlangeNotFoundError = Bit(v, 2);
    return r;
}

TTransAddST_ErreureMeasure TTransAddST_ErreureMeasure::FromByte(quint8 v)
{
    TTransAddST_ErreureMeasure r;
    r.ByteValue = v;
    r.DelayOutOfLimitsError = Bit(v, 0);
    r.ReferenceLostError = Bit(v, 1);
    return r;
}

TTransAddST_Warning TTransAddST_Warning::FromByte(quint8 v)
{
    TTransAddST_Warning r;
    r.ByteValue = v;
    r.FirstStartWarning = Bit(v, 0);
    return r;
}

TTransAddST_LevelStatus TTransAddST_LevelStatus::FromByte(quint8 v)
{
    TTransAddST_LevelStatus r;
    r.ByteValue = v;
    r.TankFull = Bit(v, 0);
    r.TankEmpty = Bit(v, 1);
    r.LevelLost = Bit(v, 2);
    return r;
}

// ---- ZR560 holder ----

bool TAdditionalTransmitterStatusAndErrorZR560::AcceptsHartRevision(int) const { return true; }

void TAdditionalTransmitterStatusAndErrorZR560::SetHartRevision(int revision)
{
    // Changed is signalled only when IsHart7Layout's answer differs before and after. Switching
    // between revisions with the same layout stays silent.
    const bool wasHart7 = IsHart7Layout();
    FHartRevision = revision;
    if (wasHart7 != IsHart7Layout())
        Changed();
}

TTransAddST_HardwareError TAdditionalTransmitterStatusAndErrorZR560::HardwareErrors() const
{
    return TTransAddST_HardwareError::FromByte(ByteOrZero(0));
}

TTransAddST_VoltageError TAdditionalTransmitterStatusAndErrorZR560::VoltageErrors() const
{
    return TTransAddST_VoltageError::FromByte(ByteOrZero(1));
}

TTransAddST_ParamError TAdditionalTransmitterStatusAndErrorZR560::ParamErrors() const
{
    return TTransAddST_ParamError::FromByte(ByteOrZero(2));
}

TTransAddST_SearchPulseError TAdditionalTransmitterStatusAndErrorZR560::SearchPulseErrors() const
{
    return TTransAddST_SearchPulseError::FromByte(ByteOrZero(3));
}

TTransAddST_ErreureMeasure TAdditionalTransmitterStatusAndErrorZR560::MeasureErrors() const
{
    return TTransAddST_ErreureMeasure::FromByte(ByteOrZero(4));
}

TTransAddST_Warning TAdditionalTransmitterStatusAndErrorZR560::Warnings() const
{
    return TTransAddST_Warning::FromByte(ByteOrZero(5));
}

TTransAddST_LevelStatus TAdditionalTransmitterStatusAndErrorZR560::LevelStatus() const
{
    // Byte 6 is read here as level status, while THart7StatusView reads the same byte as the
    // extended device status. Its meaning therefore depends on which layout the caller assumes.
    return TTransAddST_LevelStatus::FromByte(ByteOrZero(6));
}

} // namespace orvex
