// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's echo curve ("oscilloscope" data): blocks of 20 raw amplitude bytes, the
// header values the device sends with them, the pulse information and the settings needed
// to draw the curve, and the "OscilloData" element that record files carry. The device
// object fills a holder from its command 184 answers; recorded samples fill theirs from
// the file.
#pragma once

#include "devices/echo_curve_info.h"

#include <QChar>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QByteArray;
class QDomElement;
class QObject;
class QXmlStreamWriter;

namespace orvex {

// One block of 20 consecutive curve points as the device numbers it (1 to the number of
// blocks).
class TBlock_CORVANEPC {
public:
    static constexpr int PointCount = 20;
    using TPoints = std::array<uint8_t, PointCount>;

    TBlock_CORVANEPC() = default;
    TBlock_CORVANEPC(uint8_t blockIndexNum, const TPoints &points) : FBlockIndexNum(blockIndexNum), FPoints(points) {}

    uint8_t BlockIndexNum() const { return FBlockIndexNum; }
    void SetBlockIndexNum(uint8_t v) { FBlockIndexNum = v; }
    const TPoints &Points() const { return FPoints; }
    void SetPoints(const TPoints &points) { FPoints = points; }
    // The raw byte of point i; 0 outside the block.
    uint8_t Point(int i) const { return i >= 0 && i < PointCount ? FPoints[size_t(i)] : 0; }
    static constexpr int GetBlockSize() { return PointCount; }
    int BlockSize() const { return GetBlockSize(); }

    // The 20 bytes as 40 upper-case hexadecimal digits, and back (either letter case;
    // false, with the points untouched, unless the text is exactly 20 pairs).
    QString PointsToHex() const;
    static bool PointsFromHex(const QString &text, TPoints &points);

    bool operator==(const TBlock_CORVANEPC &) const = default;

private:
    uint8_t FBlockIndexNum = 0;
    TPoints FPoints{};
};

// Volts of one raw amplitude step of the curve and of the pulse amplitudes.
constexpr double kEchoAmplitudeStepV = 0.009765625;

// Which header value changed (argument of OnDataChanged).
enum TChangedDataType {
    t_data_changed_asked_gain_value,
    t_data_changed_forced_gain_value,
    t_data_changed_step2point_value,
    t_data_changed_threshold_value,
    t_data_changed_level_amplitude,
    t_data_changed_number_of_block,
    t_data_changed_2point_distance,
    t_data_changed_length_unit,
};

// Why reading an "OscilloData" element failed.
enum class TOscXmlLoadResult {
    oxl_Ok,
    oxl_NoElement,      // the element given is null
    oxl_MissingChild,   // a child element is missing
    oxl_BadValue,       // a text or attribute that is not a usable value
    oxl_BadBlock,       // a "BlockItem" without a usable ID or 40-digit "Values", or a repeated ID
    oxl_CountMismatch,  // the blocks read do not add up to "BlockNumber"
};

struct TOscXmlLoadStatus {
    TOscXmlLoadResult Result = TOscXmlLoadResult::oxl_Ok;
    QString Element;   // the child that failed
    QString Attribute; // its attribute, when one failed
    bool Ok() const { return Result == TOscXmlLoadResult::oxl_Ok; }
    QString Text() const;
};

// One echo curve with its header, pulse information and drawing settings.
class TOscilloscopeDataHolderForCorvanePC {
public:
    using TBlockDataChangedEvent =
        std::function<void(TOscilloscopeDataHolderForCorvanePC *Sender, uint8_t ChangedBlockIndex)>;
    using TDataChangedEvent =
        std::function<void(TOscilloscopeDataHolderForCorvanePC *Sender, TChangedDataType which_data_changed)>;
    using TNotifyEvent = std::function<void(TOscilloscopeDataHolderForCorvanePC *Sender)>;

    // Block numbers are bytes and a number is held once, so no curve has more blocks.
    static constexpr int MaxBlocks = 256;
    // The gain to ask for when the device is to use its own (anything above 3 does).
    static constexpr uint8_t DeviceOwnGain = 4;
    static constexpr const char *ElementName = "OscilloData";
    // Bytes of a command 184 answer: transaction 0 (header) and transaction 1 (one block).
    static constexpr int HeaderAnswerSize = 15;
    static constexpr int BlockAnswerSize = 22;

    explicit TOscilloscopeDataHolderForCorvanePC(QObject *AOwner = nullptr);
    ~TOscilloscopeDataHolderForCorvanePC();
    TOscilloscopeDataHolderForCorvanePC(const TOscilloscopeDataHolderForCorvanePC &) = delete;
    TOscilloscopeDataHolderForCorvanePC &operator=(const TOscilloscopeDataHolderForCorvanePC &) = delete;

    TBlockDataChangedEvent OnBlockDataChanged;
    TDataChangedEvent OnDataChanged;
    TNotifyEvent OnStartRefreshingData;
    TNotifyEvent OnEndRefreshingData;

    QObject *Owner() const { return FOwner; }

    // --- header values ---------------------------------------------------------------------
    bool Valid() const { return FValid; }
    void SetValidState(bool aValid) { FValid = aValid; }
    uint8_t AskedGainValue() const { return FAskedGainValue; }
    void SetAskedGainValue(uint8_t v);
    uint8_t ForcedGainValue() const { return FForcedGainValue; }
    void SetForcedGainValue(uint8_t v);
    float StepInBetweenPoints() const { return FStepInBetweenPoints; }
    void SetStepInBetweenPoints(float v);
    float ThresholdValue() const { return FThresholdValue; }
    void SetThresholdValue(float v);
    float LevelAmplitude() const { return FLevelAmplitude; }
    void SetLevelAmplitude(float v);
    uint8_t NumberOfBlocks() const { return FNumberOfBlock; }
    void SetNumberOfBlocks(uint8_t v);

    float CalSpeed() const { return FCalSpeed; }
    void SetCalSpeed(float new_calspeed_value);
    float MechCalSpeed() const { return FMechCalSpeed; }
    void SetMechCalSpeed(float v);
    float ElecCalSpeed() const { return FElecCalSpeed; }
    void SetElecCalSpeed(float v);
    float DistanceBetween2PointInMM() const { return FDistance2PointIn_mm; }
    float DistanceBetween2Point() const { return FDistance2Point; }

    uint8_t LengthUnitCode() const { return FLengthUnitCode; }
    void SetLengthUnitCode(uint8_t v);
    QString LengthUnit() const { return FLengthUnitStr; }
    void SetLengthUnit(const QString &v);
    float LengthUnitFactor() const { return FLengthConvFactor; }
    void SetLengthUnitFactor(float v);
    double DistanceThresholdLepcso() const { return FDistanceThresholdLepesPont; }

    // The distance in the current length unit; also sets DistanceThresholdLepcso (2,000 mm
    // in that unit). An optional-unit factor of 0 or below, or not finite, converts as
    // millimetres instead of dividing by it.
    float ConvertDistanceInMMTo(float distance_in_mm);

    // --- refreshing ------------------------------------------------------------------------
    void StartRefreshing();
    void EndRefreshing();
    bool IsRefreshingProgress() const { return FRefreshingProgress; }

    // --- blocks ----------------------------------------------------------------------------
    // Adds a block and raises OnBlockDataChanged with its list position. The list stays in
    // ascending block-number order: a number held already has its points replaced, a
    // number below a held one goes before it.
    void AddOneBlockData(uint8_t block_index, const TBlock_CORVANEPC::TPoints &block_data);
    // The same from received bytes: the first 20 (missing ones count as 0).
    void AddOneBlockData(uint8_t block_index, const QByteArray &block_data);
    void ClearAllBlocksData();
    int BlocksNumber() const { return int(FBlocks.size()); }
    // The block at list position i; none at or beyond the count.
    const TBlock_CORVANEPC *Block(int i) const;
    const std::vector<TBlock_CORVANEPC> &Blocks() const { return FBlocks; }
    int LastRefreshedBlockIndex() const { return FLastRefreshedBlock; }
    // Every point byte of every block in list order.
    std::vector<uint8_t> AllPoints() const;

    // --- pulse information and settings ----------------------------------------------------
    const TPulsesInfo &PulseInfo() const { return FPulseInfo; }
    TPulsesInfo &PulseInfo() { return FPulseInfo; }
    void SetPulseInfo(const TPulsesInfo &v) { FPulseInfo = v; }
    const TOtherParamInfo &OtherParamInfo() const { return FOtherInfo; }
    TOtherParamInfo &OtherParamInfo() { return FOtherInfo; }
    void SetOtherParamInfo(const TOtherParamInfo &v) { FOtherInfo = v; }

    // --- filling from the device's answers --------------------------------------------------
    // Before command 184 transaction 0 is sent: blocks cleared (invalid), the gain asked.
    void BeginTransfer(uint8_t askedGain);
    // The transaction 0 answer's command data (data 0 = 0, forced gain, step, threshold,
    // level amplitude, number of blocks), with the length unit of the device object. False,
    // and nothing stored, when fewer than 15 bytes arrived.
    bool TakeHeaderAnswer(const QByteArray &data, uint8_t lengthUnitCode, const QString &lengthUnit,
                          float lengthUnitFactor);
    // A transaction 1 answer's command data for the block that was asked for: block 1 starts
    // the refreshing; the 20 point bytes are data 2 to 21 (missing ones count as 0). False,
    // and nothing stored, when fewer than 15 bytes arrived.
    bool TakeBlockAnswer(uint8_t blockNumber, const QByteArray &data);
    // The end of the echo-curve batch: pulse information and settings stored, refreshing
    // ended, the curve valid.
    void FinishTransfer(const TPulsesInfo &pulses, const TOtherParamInfo &settings);

    // --- the "OscilloData" element ---------------------------------------------------------
    // Writes the children (LengthData, CurrentGain, ..., BlockDatas) into the element the
    // writer has open; numbers with the given decimal separator. False when the writer failed.
    bool WriteOscData(QXmlStreamWriter &writer, QChar decimalSeparator = QLatin1Char('.')) const;
    // The whole element "OscilloData" with its children.
    bool WriteOscilloDataElement(QXmlStreamWriter &writer, QChar decimalSeparator = QLatin1Char('.')) const;
    // The same children appended under a tree's element; false for a null element or one
    // that belongs to no document.
    bool GetOscDataInXmlNode(QDomElement &aXmlRootItem, QChar decimalSeparator = QLatin1Char('.')) const;
    // Reads the element back: Valid only when every child was read and the blocks add up.
    // A failed block list leaves no blocks; values read before a failure stay.
    bool LoadOscDataFromXmlNode(const QDomElement &aXmlRootItem, QChar decimalSeparator = QLatin1Char('.'));
    TOscXmlLoadStatus LoadFromXml(const QDomElement &aXmlRootItem, QChar decimalSeparator = QLatin1Char('.'));

private:
    void DataChanged(TChangedDataType which);
    void RecalcPointDistance();
    int InsertBlock(uint8_t block_index, const TBlock_CORVANEPC::TPoints &points);

    QObject *FOwner = nullptr;
    bool FValid = false;
    bool FRefreshingProgress = false;
    uint8_t FAskedGainValue = 3;
    uint8_t FForcedGainValue = 0;
    float FStepInBetweenPoints = 0;
    float FCalSpeed = 0;
    float FMechCalSpeed = 0;
    float FElecCalSpeed = 0;
    float FDistance2PointIn_mm = 1.0f;
    float FDistance2Point = 1.0f;
    float FThresholdValue = 0;
    float FLevelAmplitude = 0;
    uint8_t FLengthUnitCode = 0;
    QString FLengthUnitStr;
    double FDistanceThresholdLepesPont = 2000.0;
    float FLengthConvFactor = 1.0f;
    uint8_t FNumberOfBlock = 0;
    std::vector<TBlock_CORVANEPC> FBlocks;
    int FLastRefreshedBlock = -1;
    TPulsesInfo FPulseInfo;
    TOtherParamInfo FOtherInfo;
};

} // namespace orvex
