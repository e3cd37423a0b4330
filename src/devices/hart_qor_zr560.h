// SPDX-License-Identifier: GPL-3.0-or-later
// THART_QorZR560: the ZR560 guided-wave level transmitter's device object. It measures with
// commands 48, 2 and 3 (status first, so the level status is as fresh as the values) and
// keeps its status in the ZR560 holder. The maker commands build on this class.
#pragma once

#include "hart/hart_generic.h"

namespace orvex {

class THART_QorZR560 : public THART_Generic {
public:
    explicit THART_QorZR560(QObject *AOwner = nullptr);
    QString GetClassName() const override;
    void PrepareMeasBatch() override;
    void AddBatchTo_GetDeviceStatusBatch() override;

protected:
    std::unique_ptr<TBaseStatusAndErrorHolder> AllocAdditionalTransmitterStatusHolder(int aHARTRev) override;
};

} // namespace orvex
