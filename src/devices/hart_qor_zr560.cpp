// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/hart_qor_zr560.h"

#include "devicedata/additional_status.h"

namespace orvex {

THART_QorZR560::THART_QorZR560(QObject *AOwner) : THART_Generic(AOwner) { ReallocOwnedParts(); }

QString THART_QorZR560::GetClassName() const { return QStringLiteral("THART_QorZR560"); }

void THART_QorZR560::PrepareMeasBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
    AddBatchItem([this] { return RdCurrentPercentOfRange(); });
    AddBatchItem([this] { return RdCurrAndFourDVar(); });
}

void THART_QorZR560::AddBatchTo_GetDeviceStatusBatch()
{
    AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
}

std::unique_ptr<TBaseStatusAndErrorHolder> THART_QorZR560::AllocAdditionalTransmitterStatusHolder(int aHARTRev)
{
    auto holder = std::make_unique<TAdditionalTransmitterStatusAndErrorZR560>();
    holder->SetHartRevision(aHARTRev);
    return holder;
}

} // namespace orvex
