// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/echo_curve.h"

#include "devices/zr560_rules.h"

#include "base/format.h"

#include "hart/hart_codec.h"
#include "params/param_text.h"

#include <QBuffer>
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QLocale>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// Element and attribute names of "OscilloData".
const QString kLengthData = QStringLiteral("LengthData");
// The text elements CurrentGain to Distance2Point each carry one value as their text. WriteOscData
// and LoadFromXml share these names, so changing one changes what files are written and which
// files still read.
const QString kCurrentGain = QStringLiteral("CurrentGain");
const QString kThresholdValue = QStringLiteral("ThresholdValue");
const QString kLevelAmplitude = QStringLiteral("LevelAmplitude");
const QString kThresholdStep = QStringLiteral("ThresholdStep");
const QString kDistance2Point = QStringLiteral("Distance2Point");
// PulseInfos and OtherData, like LengthData, hold their values as attributes of an empty element
// rather than as text.
const QString kPulseInfos = QStringLiteral("PulseInfos");
const QString kOtherData = QStringLiteral("OtherData");
// BlockNumber holds the count of blocks written. BlockDatas holds one BlockItem per block, each
// with the attributes ID and Values.
const QString kBlockNumber = QStringLiteral("BlockNumber");
const QString kBlockDatas = QStringLiteral("BlockDatas");
const QString kBlockItem = QStringLiteral("BlockItem");

// Numbers as the program's XML data hold them. A value that is not finite is written as
// 0, so that everything written reads back.
QString number(double v, QChar sep) { return ParamFloatToText(std::isfinite(v) ? v : 0.0, sep); }
QString integer(int v) { return QString::number(v); }

bool textToDouble(const QString &input, QChar sep, double &out) { return DocumentTextToDouble(input, sep, out); }

// Only whole numbers from 0 to 255, as ParamTextToInt reads them, pass. "256" or "-1" give false
// and leave out untouched.
bool textToByte(const QString &text, uint8_t &out)
{
    qint64 v = 0;
    if (!ParamTextToInt(text, v) || v < 0 || v > 255)
        return false;
    out = uint8_t(v);
    return true;
}

// Used by floatAt, so a NaN or infinity built from the device's bytes becomes 0 before it reaches
// a header value.
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Reads the four bytes starting at i and converts them with SwapFloat. Bytes beyond the end of d
// count as 0, so a short answer yields a value from zero-padded bytes instead of a read past the
// array. A result that is not finite becomes 0.
float floatAt(const QByteArray &d, int i)
{
    uint8_t raw[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        if (i + k < d.size())
            raw[k] = uint8_t(d.at(i + k));
    return finiteOrZero(SwapFloat(raw));
}

// Any index outside the array, negative ones included, gives 0. FromPulseBytes, TakeHeaderAnswer
// and AddOneBlockData rely on this for short input.
uint8_t byteAt(const QByteArray &d, int i) { return i >= 0 && i < d.size() ? uint8_t(d.at(i)) : 0; }

// Reads one child's parts, remembering what failed.
class ChildReader {
public:
    // The status is held by reference, so whatever the reader records is what LoadFromXml returns.
    // The parent is a reference too and must outlive the reader.
    ChildReader(const QDomElement &parent, QChar sep, TOscXmlLoadStatus &status)
        : m_parent(parent), m_sep(sep), m_status(status)
    {
    }

    // The child, or a null element after recording that it is missing.
    QDomElement child(const QString &name)
    {
        // Only the first child with that tag is used; later ones with the same name are ignored.
        QDomElement el = m_parent.firstChildElement(name);
        if (el.isNull())
            fail(TOscXmlLoadResult::oxl_MissingChild, name);
        return el;
    }
    bool ok() const { return m_status.Ok(); }

    // A missing attribute counts as a bad value, not as a missing child. out is written only while
    // no failure is recorded, so after a failure the caller's field keeps its previous value. Once
    // any failure is set, the call does nothing.
    void attrFloat(const QDomElement &el, const QString &attr, float &out)
    {
        float v = 0;
        if (ok() && (!el.hasAttribute(attr) || !ParamTextToSingle(el.attribute(attr), m_sep, v)))
            fail(TOscXmlLoadResult::oxl_BadValue, el.tagName(), attr);
        if (ok())
            out = v;
    }
    void attrByte(const QDomElement &el, const QString &attr, uint8_t &out)
    {
        uint8_t v = 0;
        if (ok() && (!el.hasAttribute(attr) || !textToByte(el.attribute(attr), v)))
            fail(TOscXmlLoadResult::oxl_BadValue, el.tagName(), attr);
        if (ok())
            out = v;
    }
    // Returns true only when no failure was recorded before and the text parsed; LoadFromXml
    // stores the value only then. For a null element, the earlier missing-child failure already
    // makes this a no-op.
    bool textFloat(const QDomElement &el, float &out)
    {
        if (ok() && !ParamTextToSingle(el.text(), m_sep, out))
            fail(TOscXmlLoadResult::oxl_BadValue, el.tagName());
        return ok();
    }
    bool textDouble(const QDomElement &el, double &out)
    {
        if (ok() && !textToDouble(el.text(), m_sep, out))
            fail(TOscXmlLoadResult::oxl_BadValue, el.tagName());
        return ok();
    }
    bool textByte(const QDomElement &el, uint8_t &out)
    {
        if (ok() && !textToByte(el.text(), out))
            fail(TOscXmlLoadResult::oxl_BadValue, el.tagName());
        return ok();
    }
    // The first failure wins: once the status is not Ok, later calls return early, so Element and
    // Attribute name the earliest problem found.
    void fail(TOscXmlLoadResult r, const QString &element, const QString &attr = {})
    {
        if (!ok())
            return;
        m_status.Result = r;
        m_status.Element = element;
        m_status.Attribute = attr;
    }

private:
    const QDomElement &m_parent;
    QChar m_sep;
    TOscXmlLoadStatus &m_status;
};

} // namespace

// --- blocks ------------------------------------------------------------------------------------

QString TBlock_CORVANEPC::PointsToHex() const
{
    // Each byte becomes two digits, high half first, so the byte 167 gives "A7". 20 points give 40
    // characters, hence the reserve.
    static const char digits[] = "0123456789ABCDEF";
    QString s;
    s.reserve(2 * PointCount);
    for (uint8_t b : FPoints) {
        s.append(QLatin1Char(digits[b >> 4]));
        s.append(QLatin1Char(digits[b & 15]));
    }
    return s;
}

bool TBlock_CORVANEPC::PointsFromHex(const QString &text, TPoints &points)
{
    // The length is checked first, so the loop below never indexes past the end; e.g. 38 or 41
    // characters fail here.
    if (text.size() != 2 * PointCount)
        return false;
    // Maps one hexadecimal digit of either case to 0 to 15. Any other character gives -1, which
    // rejects the whole text.
    auto nibble = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        return -1;
    };
    // Decoding goes into a local array that is copied out only at the end, so a bad digit anywhere
    // leaves the caller's points unchanged.
    TPoints p{};
    for (int i = 0; i < PointCount; ++i) {
        const int hi = nibble(text.at(2 * i));
        const int lo = nibble(text.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return false;
        // e.g. "3f" gives hi 3 and lo 15, so 3 * 16 + 15 = 63.
        p[size_t(i)] = uint8_t(hi << 4 | lo);
    }
    points = p;
    return true;
}

// Reads twelve bytes at the fixed positions 0 to 11. The amplitude bytes at 2, 6 and 10 become
// volts through kEchoAmplitudeStepV, so a raw 128 gives 1.25. Bytes beyond the end of data count
// as 0.
TPulsesInfo TPulsesInfo::FromPulseBytes(const QByteArray &data)
{
    TPulsesInfo p;
    auto amplitude = [&](int i) { return float(byteAt(data, i) * kEchoAmplitudeStepV); };
    p.DelayOfRefPulse = byteAt(data, 0);
    p.RefPozInWindow = byteAt(data, 1);
    p.RefAmplitude = amplitude(2);
    p.NumOfRefATLStart = byteAt(data, 3);
    p.FlangeWinNumber = byteAt(data, 4);
    p.FlangePozInWin = byteAt(data, 5);
    p.FlangeAmplitude = amplitude(6);
    p.NumOfFlangeATLStart = byteAt(data, 7);
    p.LevelWinNum = byteAt(data, 8);
    p.LevelPozInWin = byteAt(data, 9);
    p.LevelAmplitude = amplitude(10);
    p.NumOfLevATLStart = byteAt(data, 11);
    return p;
}

// where joins the element and, when set, the quoted attribute. Element PulseInfos with Attribute
// RefAmpl gives: PulseInfos "RefAmpl": not a usable value. The missing-child message uses only the
// element.
QString TOscXmlLoadStatus::Text() const
{
    QString where = Element;
    if (!Attribute.isEmpty())
        where += QStringLiteral(" \"%1\"").arg(Attribute);
    switch (Result) {
    case TOscXmlLoadResult::oxl_Ok: return QStringLiteral("OK");
    case TOscXmlLoadResult::oxl_NoElement: return QStringLiteral("no echo curve element");
    case TOscXmlLoadResult::oxl_MissingChild: return QStringLiteral("\"%1\" is missing").arg(Element);
    case TOscXmlLoadResult::oxl_BadValue: return QStringLiteral("%1: not a usable value").arg(where);
    case TOscXmlLoadResult::oxl_BadBlock: return QStringLiteral("%1: not a usable block").arg(where);
    case TOscXmlLoadResult::oxl_CountMismatch:
        return QStringLiteral("the blocks do not add up to \"BlockNumber\"");
    }
    return {};
}

// --- the holder --------------------------------------------------------------------------------

TOscilloscopeDataHolderForCorvanePC::TOscilloscopeDataHolderForCorvanePC(QObject *AOwner) : FOwner(AOwner) {}

TOscilloscopeDataHolderForCorvanePC::~TOscilloscopeDataHolderForCorvanePC() = default;

// Raises nothing when no handler is set; every setter below reports through here.
void TOscilloscopeDataHolderForCorvanePC::DataChanged(TChangedDataType which)
{
    if (OnDataChanged)
        OnDataChanged(this, which);
}

// Like the other setters here, an equal value returns early, so OnDataChanged fires only for real
// changes.
void TOscilloscopeDataHolderForCorvanePC::SetAskedGainValue(uint8_t v)
{
    if (v == FAskedGainValue)
        return;
    FAskedGainValue = v;
    DataChanged(t_data_changed_asked_gain_value);
}

void TOscilloscopeDataHolderForCorvanePC::SetForcedGainValue(uint8_t v)
{
    if (v == FForcedGainValue)
        return;
    FForcedGainValue = v;
    DataChanged(t_data_changed_forced_gain_value);
}

// The distance is recalculated before the step event, so OnDataChanged may see
// t_data_changed_2point_distance first, and a handler of the step event already reads the new
// distance.
void TOscilloscopeDataHolderForCorvanePC::SetStepInBetweenPoints(float v)
{
    if (v == FStepInBetweenPoints)
        return;
    FStepInBetweenPoints = v;
    RecalcPointDistance();
    DataChanged(t_data_changed_step2point_value);
}

void TOscilloscopeDataHolderForCorvanePC::SetThresholdValue(float v)
{
    if (v == FThresholdValue)
        return;
    FThresholdValue = v;
    DataChanged(t_data_changed_threshold_value);
}

void TOscilloscopeDataHolderForCorvanePC::SetLevelAmplitude(float v)
{
    if (v == FLevelAmplitude)
        return;
    FLevelAmplitude = v;
    DataChanged(t_data_changed_level_amplitude);
}

void TOscilloscopeDataHolderForCorvanePC::SetNumberOfBlocks(uint8_t v)
{
    if (v == FNumberOfBlock)
        return;
    FNumberOfBlock = v;
    DataChanged(t_data_changed_number_of_block);
}

// Raises no event of its own; only a changed distance in RecalcPointDistance is reported.
void TOscilloscopeDataHolderForCorvanePC::SetCalSpeed(float new_calspeed_value)
{
    if (new_calspeed_value == FCalSpeed)
        return;
    FCalSpeed = new_calspeed_value;
    RecalcPointDistance();
}

// The calibration speed is the product of both parts: electrical 2 and mechanical 0.5 give 1.
// While either part is still 0 the product is 0, and the distance stays as it was.
void TOscilloscopeDataHolderForCorvanePC::SetMechCalSpeed(float v)
{
    if (v == FMechCalSpeed)
        return;
    FMechCalSpeed = v;
    SetCalSpeed(FElecCalSpeed * FMechCalSpeed);
}

void TOscilloscopeDataHolderForCorvanePC::SetElecCalSpeed(float v)
{
    if (v == FElecCalSpeed)
        return;
    FElecCalSpeed = v;
    SetCalSpeed(FElecCalSpeed * FMechCalSpeed);
}

// The distance between points in millimetres is the step divided by the calibration speed: step
// 300 at speed 150 gives 2. A speed of 0, below 0 or NaN changes nothing. So does a result that is
// equal or not finite. Otherwise the value in the current unit follows and an event is raised.
void TOscilloscopeDataHolderForCorvanePC::RecalcPointDistance()
{
    if (!(FCalSpeed > 0))
        return;
    const float d = FStepInBetweenPoints / FCalSpeed;
    if (d == FDistance2PointIn_mm || !std::isfinite(d))
        return;
    FDistance2PointIn_mm = d;
    FDistance2Point = ConvertDistanceInMMTo(d);
    DataChanged(t_data_changed_2point_distance);
}

// The shown distance is recalculated from the kept millimetre value. This also resets the
// threshold step through ConvertDistanceInMMTo.
void TOscilloscopeDataHolderForCorvanePC::SetLengthUnitCode(uint8_t v)
{
    if (v == FLengthUnitCode)
        return;
    FLengthUnitCode = v;
    FDistance2Point = ConvertDistanceInMMTo(FDistance2PointIn_mm);
    DataChanged(t_data_changed_length_unit);
}

void TOscilloscopeDataHolderForCorvanePC::SetLengthUnitFactor(float v)
{
    if (v == FLengthConvFactor)
        return;
    FLengthConvFactor = v;
    FDistance2Point = ConvertDistanceInMMTo(FDistance2PointIn_mm);
    DataChanged(t_data_changed_length_unit);
}

void TOscilloscopeDataHolderForCorvanePC::SetLengthUnit(const QString &v)
{
    if (v == FLengthUnitStr)
        return;
    FLengthUnitStr = v;
    DataChanged(t_data_changed_length_unit);
}

// Besides returning the converted value, this sets FDistanceThresholdLepesPont, so every caller
// updates the threshold step too. For a unit of 10 mm, 25 mm gives 2.5 and the step becomes 200.
float TOscilloscopeDataHolderForCorvanePC::ConvertDistanceInMMTo(float x)
{
    double per = 0;
    // Millimetres stay as they are, like any code the unit tables do not know.
    if (FLengthUnitCode != ZR560Units::kMillimetre
        && ZR560Units::MMPerUnit(FLengthUnitCode, double(FLengthConvFactor), per)) {
        // The threshold's step: 2 mm in the unit of the curve.
        FDistanceThresholdLepesPont = 2000.0 / per;
        return x / float(per);
    }
    FDistanceThresholdLepesPont = 2000.0;
    return x;
}

// Repeated starts raise OnStartRefreshingData only once. EndRefreshing raises its event only after
// a start, so each start pairs with one end.
void TOscilloscopeDataHolderForCorvanePC::StartRefreshing()
{
    if (FRefreshingProgress)
        return;
    FRefreshingProgress = true;
    if (OnStartRefreshingData)
        OnStartRefreshingData(this);
}

void TOscilloscopeDataHolderForCorvanePC::EndRefreshing()
{
    if (!FRefreshingProgress)
        return;
    FRefreshingProgress = false;
    if (OnEndRefreshingData)
        OnEndRefreshingData(this);
}

// lower_bound needs FBlocks in ascending block-number order, which only this method keeps. With
// blocks 1, 2 and 4 held, number 3 lands at position 2, before 4. A second 2 replaces the points
// at position 1. The list position is returned, not the number.
int TOscilloscopeDataHolderForCorvanePC::InsertBlock(uint8_t block_index, const TBlock_CORVANEPC::TPoints &points)
{
    auto it = std::lower_bound(FBlocks.begin(), FBlocks.end(), block_index,
                               [](const TBlock_CORVANEPC &b, uint8_t n) { return b.BlockIndexNum() < n; });
    if (it != FBlocks.end() && it->BlockIndexNum() == block_index) {
        it->SetPoints(points);
        return int(it - FBlocks.begin());
    }
    it = FBlocks.insert(it, TBlock_CORVANEPC(block_index, points));
    return int(it - FBlocks.begin());
}

void TOscilloscopeDataHolderForCorvanePC::AddOneBlockData(uint8_t block_index,
                                                          const TBlock_CORVANEPC::TPoints &block_data)
{
    // FLastRefreshedBlock and the event carry the list position. With at most 256 distinct byte
    // numbers, the position is at most 255 and fits the uint8_t argument.
    FLastRefreshedBlock = InsertBlock(block_index, block_data);
    if (OnBlockDataChanged)
        OnBlockDataChanged(this, uint8_t(FLastRefreshedBlock));
}

void TOscilloscopeDataHolderForCorvanePC::AddOneBlockData(uint8_t block_index, const QByteArray &block_data)
{
    // The array is zero-filled first, so an input shorter than 20 bytes leaves its trailing points
    // at 0; bytes after the twentieth are ignored.
    TBlock_CORVANEPC::TPoints p{};
    for (int i = 0; i < TBlock_CORVANEPC::PointCount; ++i)
        p[size_t(i)] = byteAt(block_data, i);
    AddOneBlockData(block_index, p);
}

// Header values, pulse information and settings stay. Only the blocks go and the curve becomes
// invalid, and no event is raised.
void TOscilloscopeDataHolderForCorvanePC::ClearAllBlocksData()
{
    FBlocks.clear();
    FLastRefreshedBlock = -1;
    FValid = false;
}

const TBlock_CORVANEPC *TOscilloscopeDataHolderForCorvanePC::Block(int i) const
{
    return i >= 0 && i < int(FBlocks.size()) ? &FBlocks[size_t(i)] : nullptr;
}

// The result has 20 bytes per block, 60 for three blocks. They come in ascending block number
// because the list is kept sorted.
std::vector<uint8_t> TOscilloscopeDataHolderForCorvanePC::AllPoints() const
{
    std::vector<uint8_t> all;
    all.reserve(FBlocks.size() * TBlock_CORVANEPC::PointCount);
    for (const TBlock_CORVANEPC &b : FBlocks)
        all.insert(all.end(), b.Points().begin(), b.Points().end());
    return all;
}

// --- filling from the device's answers ----------------------------------------------------------

void TOscilloscopeDataHolderForCorvanePC::BeginTransfer(uint8_t askedGain)
{
    // Clearing first keeps a new transfer from mixing with the previous curve's blocks.
    ClearAllBlocksData();
    SetAskedGainValue(askedGain);
}

bool TOscilloscopeDataHolderForCorvanePC::TakeHeaderAnswer(const QByteArray &data, uint8_t lengthUnitCode,
                                                           const QString &lengthUnit, float lengthUnitFactor)
{
    // The header uses data 0 to 14: gain at 1, floats at 2, 6 and 10, block count at 14. So 15
    // bytes is the shortest usable answer.
    if (data.size() < HeaderAnswerSize)
        return false;
    // The unit is set before the step, so the distance ends up in the new unit whether or not the
    // step changed.
    SetLengthUnitCode(lengthUnitCode);
    SetLengthUnit(lengthUnit);
    SetLengthUnitFactor(lengthUnitFactor);
    SetForcedGainValue(byteAt(data, 1));
    SetStepInBetweenPoints(floatAt(data, 2));
    SetThresholdValue(floatAt(data, 6));
    SetLevelAmplitude(floatAt(data, 10));
    SetNumberOfBlocks(byteAt(data, 14));
    return true;
}

bool TOscilloscopeDataHolderForCorvanePC::TakeBlockAnswer(uint8_t blockNumber, const QByteArray &data)
{
    if (data.size() < HeaderAnswerSize)
        return false;
    // Only block 1 starts the refreshing; FinishTransfer ends it.
    if (blockNumber == 1)
        StartRefreshing();
    // mid returns fewer than 20 bytes when the answer is shorter than 22, and AddOneBlockData
    // fills the rest with 0.
    AddOneBlockData(blockNumber, data.mid(2, TBlock_CORVANEPC::PointCount));
    return true;
}

// Pulse information and settings are stored before the end event, so its handlers see them. FValid
// is set only after that event.
void TOscilloscopeDataHolderForCorvanePC::FinishTransfer(const TPulsesInfo &pulses, const TOtherParamInfo &settings)
{
    FPulseInfo = pulses;
    FOtherInfo = settings;
    EndRefreshing();
    FValid = true;
}

// --- XML -----------------------------------------------------------------------------------------

bool TOscilloscopeDataHolderForCorvanePC::WriteOscData(QXmlStreamWriter &w, QChar sep) const
{
    // A writer that has already failed gets nothing written.
    if (w.hasError())
        return false;
    w.writeStartElement(kLengthData);
    w.writeAttribute(QStringLiteral("Unit"), XmlSafeText(FLengthUnitStr));
    w.writeAttribute(QStringLiteral("UnitCode"), integer(FLengthUnitCode));
    w.writeAttribute(QStringLiteral("UnitFactor"), number(double(FLengthConvFactor), sep));
    w.writeEndElement();
    w.writeTextElement(kCurrentGain, integer(FForcedGainValue));
    w.writeTextElement(kThresholdValue, number(double(FThresholdValue), sep));
    w.writeTextElement(kLevelAmplitude, number(double(FLevelAmplitude), sep));
    // The threshold step and the shown distance are written as held. LoadFromXml takes them back
    // directly instead of deriving them from the unit.
    w.writeTextElement(kThresholdStep, number(FDistanceThresholdLepesPont, sep));
    w.writeTextElement(kDistance2Point, number(double(FDistance2Point), sep));

    const TPulsesInfo &p = FPulseInfo;
    w.writeStartElement(kPulseInfos);
    w.writeAttribute(QStringLiteral("DelayOFRefP"), integer(p.DelayOfRefPulse));
    w.writeAttribute(QStringLiteral("RefPozInWin"), integer(p.RefPozInWindow));
    w.writeAttribute(QStringLiteral("RefAmpl"), number(double(p.RefAmplitude), sep));
    w.writeAttribute(QStringLiteral("NumOfRefLS"), integer(p.NumOfRefATLStart));
    w.writeAttribute(QStringLiteral("FlWinNum"), integer(p.FlangeWinNumber));
    w.writeAttribute(QStringLiteral("FlPozInWin"), integer(p.FlangePozInWin));
    w.writeAttribute(QStringLiteral("FlAmpl"), number(double(p.FlangeAmplitude), sep));
    w.writeAttribute(QStringLiteral("NumOfFlLS"), integer(p.NumOfFlangeATLStart));
    w.writeAttribute(QStringLiteral("LevWinNum"), integer(p.LevelWinNum));
    w.writeAttribute(QStringLiteral("LevPozInWin"), integer(p.LevelPozInWin));
    w.writeAttribute(QStringLiteral("LevAmpl"), number(double(p.LevelAmplitude), sep));
    w.writeAttribute(QStringLiteral("NumOfLevLS"), integer(p.NumOfLevATLStart));
    w.writeEndElement();

    const TOtherParamInfo &o = FOtherInfo;
    w.writeStartElement(kOtherData);
    w.writeAttribute(QStringLiteral("ProbeLength"), number(double(o.ProbeLength_P7), sep));
    w.writeAttribute(QStringLiteral("TankHeight"), number(double(o.TankHeight_P5), sep));
    w.writeAttribute(QStringLiteral("ThresAmpl"), number(double(o.ThresholdAmplitude_P9), sep));
    w.writeAttribute(QStringLiteral("ThresDist"), number(double(o.ThresholdDistance_P10), sep));
    w.writeAttribute(QStringLiteral("AmplOfLevelP"), number(double(o.AmplitudeOfLevelPulse_P23), sep));
    w.writeAttribute(QStringLiteral("GainOfLevelP"), integer(o.GainOfLevelPulse_P22));
    w.writeAttribute(QStringLiteral("OffsetOfMeas"), number(double(o.OffsetOfMeasure_P45), sep));
    w.writeAttribute(QStringLiteral("PeriodOfMeas"), number(double(o.PeriodOfMeasure_P46), sep));
    w.writeEndElement();

    // The count comes from the blocks actually held, not from the header's number of blocks. A
    // file therefore agrees with its own BlockItem list when read back.
    w.writeTextElement(kBlockNumber, integer(int(FBlocks.size())));
    w.writeStartElement(kBlockDatas);
    for (const TBlock_CORVANEPC &b : FBlocks) {
        w.writeStartElement(kBlockItem);
        w.writeAttribute(QStringLiteral("ID"), integer(b.BlockIndexNum()));
        w.writeAttribute(QStringLiteral("Values"), b.PointsToHex());
        w.writeEndElement();
    }
    w.writeEndElement();
    return !w.hasError();
}

bool TOscilloscopeDataHolderForCorvanePC::WriteOscilloDataElement(QXmlStreamWriter &writer, QChar sep) const
{
    // The end element is written even when the children failed, so the writer's nesting stays
    // balanced; the result still reports the failure.
    writer.writeStartElement(QString::fromLatin1(ElementName));
    const bool ok = WriteOscData(writer, sep);
    writer.writeEndElement();
    return ok && !writer.hasError();
}

bool TOscilloscopeDataHolderForCorvanePC::GetOscDataInXmlNode(QDomElement &aXmlRootItem, QChar sep) const
{
    // A null target, or one without a document, returns before anything is written.
    if (aXmlRootItem.isNull())
        return false;
    QDomDocument owner = aXmlRootItem.ownerDocument();
    if (owner.isNull())
        return false;
    // One writer serves both forms: the children are written as text and taken into the tree.
    QByteArray text;
    {
        // The buffer and writer live only in this block, so the text is complete before it is
        // parsed. A failure in here returns before the target is touched.
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter w(&buffer);
        w.writeStartDocument();
        if (!WriteOscilloDataElement(w, sep))
            return false;
        w.writeEndDocument();
        if (w.hasError())
            return false;
    }
    QDomDocument doc;
    if (!doc.setContent(text))
        return false;
    for (QDomNode n = doc.documentElement().firstChild(); !n.isNull(); n = n.nextSibling())
        if (aXmlRootItem.appendChild(owner.importNode(n, true)).isNull())
            return false;
    return true;
}

// Only the success flag survives; the reason is in the status of LoadFromXml.
bool TOscilloscopeDataHolderForCorvanePC::LoadOscDataFromXmlNode(const QDomElement &aXmlRootItem, QChar sep)
{
    return LoadFromXml(aXmlRootItem, sep).Ok();
}

TOscXmlLoadStatus TOscilloscopeDataHolderForCorvanePC::LoadFromXml(const QDomElement &root, QChar sep)
{
    TOscXmlLoadStatus status;
    // The curve is invalid from the start, so any failure below, including a null root, leaves it
    // invalid.
    FValid = false;
    // A null root returns before StartRefreshing, so no refreshing events are raised.
    if (root.isNull()) {
        status.Result = TOscXmlLoadResult::oxl_NoElement;
        return status;
    }
    StartRefreshing();
    // Each section below runs only when all before it succeeded. The first failure is recorded and
    // every later read is skipped.
    ChildReader r(root, sep, status);

    // The unit values are assigned directly, not through the setters, so the shown distance is not
    // recalculated; it comes from Distance2Point below. Unit may be empty but must be present. All
    // three are stored only when all three read, with one event if any differed.
    if (QDomElement el = r.child(kLengthData); r.ok()) {
        const QString unit = el.attribute(QStringLiteral("Unit"));
        uint8_t code = 0;
        float factor = 0;
        if (!el.hasAttribute(QStringLiteral("Unit")))
            r.fail(TOscXmlLoadResult::oxl_BadValue, kLengthData, QStringLiteral("Unit"));
        r.attrByte(el, QStringLiteral("UnitCode"), code);
        r.attrFloat(el, QStringLiteral("UnitFactor"), factor);
        if (r.ok()) {
            const bool changed = unit != FLengthUnitStr || code != FLengthUnitCode || factor != FLengthConvFactor;
            FLengthUnitStr = unit;
            FLengthUnitCode = code;
            FLengthConvFactor = factor;
            if (changed)
                DataChanged(t_data_changed_length_unit);
        }
    }
    if (r.ok()) {
        uint8_t gain = 0;
        // Read through the setters, so each value that differs raises its own change event.
        if (QDomElement el = r.child(kCurrentGain); r.ok() && r.textByte(el, gain))
            SetForcedGainValue(gain);
    }
    if (r.ok()) {
        float v = 0;
        if (QDomElement el = r.child(kThresholdValue); r.ok() && r.textFloat(el, v))
            SetThresholdValue(v);
    }
    if (r.ok()) {
        float v = 0;
        if (QDomElement el = r.child(kLevelAmplitude); r.ok() && r.textFloat(el, v))
            SetLevelAmplitude(v);
    }
    if (r.ok()) {
        // The drawn threshold steps by this distance: it must be a positive length.
        double v = 0;
        if (QDomElement el = r.child(kThresholdStep); r.ok() && r.textDouble(el, v)) {
            if (v > 0)
                FDistanceThresholdLepesPont = v;
            else
                r.fail(TOscXmlLoadResult::oxl_BadValue, kThresholdStep);
        }
    }
    if (r.ok()) {
        float v = 0;
        // Stored as written, with an event only when it differs. The millimetre distance is not
        // recalculated, so DistanceBetween2PointInMM keeps its earlier value.
        if (QDomElement el = r.child(kDistance2Point); r.ok() && r.textFloat(el, v) && v != FDistance2Point) {
            FDistance2Point = v;
            DataChanged(t_data_changed_2point_distance);
        }
    }
    if (r.ok()) {
        // Read into a local copy and stored only when all twelve attributes read, so one bad
        // attribute leaves FPulseInfo as it was. A missing element makes every read a no-op.
        QDomElement el = r.child(kPulseInfos);
        TPulsesInfo p;
        r.attrByte(el, QStringLiteral("DelayOFRefP"), p.DelayOfRefPulse);
        r.attrByte(el, QStringLiteral("RefPozInWin"), p.RefPozInWindow);
        r.attrFloat(el, QStringLiteral("RefAmpl"), p.RefAmplitude);
        r.attrByte(el, QStringLiteral("NumOfRefLS"), p.NumOfRefATLStart);
        r.attrByte(el, QStringLiteral("FlWinNum"), p.FlangeWinNumber);
        r.attrByte(el, QStringLiteral("FlPozInWin"), p.FlangePozInWin);
        r.attrFloat(el, QStringLiteral("FlAmpl"), p.FlangeAmplitude);
        r.attrByte(el, QStringLiteral("NumOfFlLS"), p.NumOfFlangeATLStart);
        r.attrByte(el, QStringLiteral("LevWinNum"), p.LevelWinNum);
        r.attrByte(el, QStringLiteral("LevPozInWin"), p.LevelPozInWin);
        r.attrFloat(el, QStringLiteral("LevAmpl"), p.LevelAmplitude);
        r.attrByte(el, QStringLiteral("NumOfLevLS"), p.NumOfLevATLStart);
        if (r.ok())
            FPulseInfo = p;
    }
    if (r.ok()) {
        QDomElement el = r.child(kOtherData);
        // As with the pulse information, all eight attributes are stored or none.
        TOtherParamInfo o;
        r.attrFloat(el, QStringLiteral("ProbeLength"), o.ProbeLength_P7);
        r.attrFloat(el, QStringLiteral("TankHeight"), o.TankHeight_P5);
        r.attrFloat(el, QStringLiteral("ThresAmpl"), o.ThresholdAmplitude_P9);
        r.attrFloat(el, QStringLiteral("ThresDist"), o.ThresholdDistance_P10);
        r.attrFloat(el, QStringLiteral("AmplOfLevelP"), o.AmplitudeOfLevelPulse_P23);
        r.attrByte(el, QStringLiteral("GainOfLevelP"), o.GainOfLevelPulse_P22);
        r.attrFloat(el, QStringLiteral("OffsetOfMeas"), o.OffsetOfMeasure_P45);
        r.attrFloat(el, QStringLiteral("PeriodOfMeas"), o.PeriodOfMeasure_P46);
        if (r.ok())
            FOtherInfo = o;
    }
    int expected = 0;
    if (r.ok()) {
        QDomElement el = r.child(kBlockNumber);
        qint64 n = 0;
        // e.g. "300" or "-1" fail. 256 is the largest count accepted, one block per byte number.
        if (r.ok() && (!ParamTextToInt(el.text(), n) || n < 0 || n > MaxBlocks))
            r.fail(TOscXmlLoadResult::oxl_BadValue, kBlockNumber);
        expected = int(n);
    }
    if (r.ok()) {
        const QDomElement list = r.child(kBlockDatas);
        if (r.ok()) {
            // The old blocks go before the list is read, so after a failure here the curve holds
            // no blocks at all.
            ClearAllBlocksData();
            // Indexed by the byte ID, so a repeated ID among up to 256 items is caught.
            std::array<bool, 256> seen{};
            int added = 0;
            for (QDomNode n = list.firstChild(); !n.isNull() && r.ok(); n = n.nextSibling()) {
                if (!n.isElement())
                    continue; // text between the items, comments
                const QDomElement item = n.toElement();
                uint8_t id = 0;
                TBlock_CORVANEPC::TPoints points{};
                // Any other element, an ID outside 0 to 255, a repeated ID, or Values that are not
                // 40 hexadecimal digits fails, with the item's tag as Element.
                if (item.tagName() != kBlockItem || !textToByte(item.attribute(QStringLiteral("ID")), id)
                    || seen[id] || !TBlock_CORVANEPC::PointsFromHex(item.attribute(QStringLiteral("Values")), points)) {
                    r.fail(TOscXmlLoadResult::oxl_BadBlock, item.tagName());
                    break;
                }
                seen[id] = true;
                // Raises OnBlockDataChanged per block, and the list ends up sorted by ID whatever
                // the order in the file.
                AddOneBlockData(id, points);
                ++added;
            }
            // e.g. BlockNumber 5 with four items fails, with BlockDatas as Element.
            if (r.ok() && added != expected)
                r.fail(TOscXmlLoadResult::oxl_CountMismatch, kBlockDatas);
            // A count mismatch or a bad item both leave no partial list behind.
            if (!r.ok())
                ClearAllBlocksData();
        }
    }
    // Pairs with the StartRefreshing above on every path past the null-root check.
    EndRefreshing();
    FValid = r.ok();
    return status;
}

} // namespace orvex
