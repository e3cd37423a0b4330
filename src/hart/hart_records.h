// SPDX-License-Identifier: GPL-3.0-or-later
// Result records of the universal and common-practice commands that a device object keeps.
#pragma once

#include <QString>
#include <cstdint>

namespace orvex {

// Command 14: primary variable sensor information.
struct THART_RdPVSensorInfo {
    uint32_t SerNum = 0; // 24 bits used
    QString UnitLimitSpan; // unit text of the limits
    float UpperSensorLimit = 0.0f;
    float LowerSensorLimit = 0.0f;
    float Minimumspan = 0.0f;
};

// Command 15: primary variable output information.
struct THART_RdPVOutputInfo {
    uint8_t AlarmSelectCode = 0;
    uint8_t TransferFuntionCode = 0;
    QString PVrangeUnit;
    uint8_t PVrangeUnitCode = 0;
    float UpperRangeValue = 0.0f;
    float LowerRangeValue = 0.0f;
    float Damping = 0.0f;
    uint8_t WriteProtectCode = 0;
    uint8_t PrivateLabelCode = 0;
    uint8_t PVAnalogChannelFlags = 0;
};

// Command 35: range values to write, and as written.
struct THART_RdWrPVRangeValue {
    uint8_t RangeUnitCode = 0;
    float Upper = 0.0f;
    float Lower = 0.0f;
};

// Command 8: classification codes of the dynamic variables.
struct THART_RdDynamicVariableClassifications {
    uint8_t PV_VarClass = 0;
    uint8_t SV_VarClass = 0;
    uint8_t TV_VarClass = 0;
    uint8_t QV_VarClass = 0;
};

// Commands 50 and 51: device variable codes of the dynamic variables (TH = the fourth).
struct THART_RdDynamicVariableAssigments {
    uint8_t PV_VarCode = 0;
    uint8_t SV_VarCode = 0;
    uint8_t TV_VarCode = 0;
    uint8_t TH_VarCode = 0;
};

// Command 54: device variable information.
struct THART_RdTransmitterVarInfoRec {
    uint8_t TransVarCode = 0;
    uint32_t TransSerNum = 0; // 24 bits used
    uint8_t TransVarLimitUnits = 0;
    float TransVarUpperLimit = 0.0f;
    float TransVarLowerLimit = 0.0f;
    float TransVarDampingVal = 0.0f;
    float TransVarMinSpanVal = 0.0f;
    uint8_t DeviceVariableClassificationCode = 0;
    uint8_t DeviceVariableFamilyCode = 0;
    uint32_t DeviceVariableAcquisitionPeriod = 0;
    uint8_t DeviceVariableProperties = 0;
};

} // namespace orvex
