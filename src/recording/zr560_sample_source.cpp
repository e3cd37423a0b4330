// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/zr560_sample_source.h"

#include "devicedata/additional_status.h"
#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_meas_block.h"
#include "params/param_holder.h"
#include "tables/vmt_holder.h"

namespace orvex {

// Builds one sample source from the device; EchoCurve and Parameters stay at their defaults when
// the device has no echo-curve target or no parameter holder, while the table is always taken.
TRecordSampleSource Zr560SampleSource(const THART_QorZR560 &device)
{
    TRecordSampleSource s;
    s.MeasValues = device.MeasBlock();
    s.Status = device.AdditionalTransmitterStatusAndError();
    // dynamic_cast gives null when the oscilloscope field is some other type, so a wrong type is
    // skipped rather than misread.
    if (const auto *target = dynamic_cast<const TEchoCurveTarget *>(device.GetOscilloscopeFncCORVANEPCField()))
        s.EchoCurve = &target->Holder();
    if (TParameterHolder *params = device.ParameterData()) {
        s.Parameters = &params->Parameters();
        s.ParametersChanged = params->Parameters().LastChangedTimeStamp();
    }
    s.Table = &device.VMT_Table();
    // The table's stamp is the time its values last changed, not the time of any change, so
    // selection or status edits do not move it.
    s.TableChanged = device.VMT_Table().LastValuesChanged();
    return s;
}

TRecordDeviceData RecordDeviceData(const THART_Generic &device)
{
    const TDeviceIdentData &id = device.DeviceIdentData();
    TRecordDeviceData d;
    d.FactoryID = id.FactoryID();
    d.FactoryName = GetLabelFactoryNameByID(id.FactoryID(), id.TypeID());
    d.TypeID = id.TypeID();
    // The lookups take their arguments in different orders: the factory name takes (factory,
    // type), the type lookups take (type, factory). An unknown pair gives an empty name.
    d.TypeName = IsKnownLabelDeviceType(id.TypeID(), id.FactoryID()) ? GetLabelDeviceTypeNameByID(id.TypeID(), id.FactoryID())
                                                                     : QString();
    d.SerialNumber = id.SerialNumber();
    d.Tag = id.Tag();
    d.Descriptor = id.Descriptor();
    d.Messages = id.Messages();
    d.Date = id.Date();
    d.ShortAddress = id.ShortAddress();
    return d;
}

} // namespace orvex
