// SPDX-License-Identifier: GPL-3.0-or-later
// The record model a reader loads a record data file into: one item per sample with its
// data block (measured values, status bytes, echo curve) and, where the file has one, the
// configuration block written with it (parameters and level-to-volume table).
#pragma once

#include "devicedata/additional_status.h"
#include "devices/echo_curve.h"
#include "devices/zr560_meas_block.h"
#include "params/param_holder.h"
#include "tables/vmt_holder.h"

#include <QDateTime>
#include <memory>
#include <vector>

namespace orvex {

// One configuration block.
class TRecordingOneConfigDataItem {
public:
    int ID() const { return FID; }
    void SetID(int id) { FID = id; }
    TParameterHolder &Parameters() { return FParameterItems; }
    const TParameterHolder &Parameters() const { return FParameterItems; }
    TVMTHolder &VMTItems() { return FVMTItems; }
    const TVMTHolder &VMTItems() const { return FVMTItems; }

private:
    int FID = 0;
    TParameterHolder FParameterItems;
    TVMTHolder FVMTItems;
};

// One data block.
class TRecordingOneDataItem {
public:
    int ID() const { return FID; }
    void SetID(int id) { FID = id; }
    THART_QorZR560MeasBlock &MeasValues() { return FMeasValues; }
    const THART_QorZR560MeasBlock &MeasValues() const { return FMeasValues; }
    TAdditionalTransmitterStatusAndErrorZR560 &MarkersValues() { return FMarkersValues; }
    const TAdditionalTransmitterStatusAndErrorZR560 &MarkersValues() const { return FMarkersValues; }
    TOscilloscopeDataHolderForCorvanePC &OscilloDatas() { return FOscilloData; }
    const TOscilloscopeDataHolderForCorvanePC &OscilloDatas() const { return FOscilloData; }

private:
    int FID = 0;
    THART_QorZR560MeasBlock FMeasValues;
    TAdditionalTransmitterStatusAndErrorZR560 FMarkersValues;
    TOscilloscopeDataHolderForCorvanePC FOscilloData;
};

// One sample.
class TRecordingRecordItem {
public:
    TRecordingRecordItem(int indexID, const QDateTime &when, bool withConfig);

    QDateTime RecordingDateTime() const { return FRecordingDateTime; }
    int IndexID() const { return FIndexID; }
    // The configuration part, created when missing.
    TRecordingOneConfigDataItem *AddConfigData();
    bool ConfigDataIsPresent() const { return FConfigData != nullptr; }
    TRecordingOneConfigDataItem *ConfigData() const { return FConfigData.get(); }
    TRecordingOneDataItem &Data() { return *FData; }
    const TRecordingOneDataItem &Data() const { return *FData; }

private:
    QDateTime FRecordingDateTime;
    int FIndexID = 0;
    std::unique_ptr<TRecordingOneConfigDataItem> FConfigData;
    std::unique_ptr<TRecordingOneDataItem> FData;
};

// All samples of a file, in file order.
class TRecordingRecordItems {
public:
    TRecordingRecordItem *AddNewItem(int aIndexID, bool aCreateConfigData, const QDateTime &aDateTime);
    // False for a position outside the list.
    bool DelItem(int aItemIndex);
    void DelAllItem() { FItems.clear(); }
    // The first sample at exactly that moment; none when there is none.
    TRecordingRecordItem *FindRecordItem(const QDateTime &aDateTime) const;
    // None for a position outside the list.
    TRecordingRecordItem *Items(int index) const;
    int Count() const { return int(FItems.size()); }

private:
    std::vector<std::unique_ptr<TRecordingRecordItem>> FItems;
};

} // namespace orvex
