// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/zr560_upload_plan.h"

#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"

#include <cmath>

namespace orvex {

namespace ZR560UploadTexts {
QString TableNotFilled()
{
    return QStringLiteral("The linearization is on, but the level<=>volume conversion table is not filled! \r\n Check "
                          "the table values, and your settings!");
}
QString TableNotCorrect()
{
    return QStringLiteral("The linearization is on, but the level<=>volume conversion table is not correct! \r\nCheck "
                          "the table values, and your settings!");
}
QString Value20mATooHigh()
{
    return QStringLiteral("Assignment of 20 mA Value is too high! Please correct it!\r\nPossible maximum value: tank "
                          "height or last point of the volume table");
}
QString SendChangedTable()
{
    return QStringLiteral("The VMT table has been modified, but not selected volume or ullage volume\r\nDownload the "
                          "new values?");
}
QString DeleteEmptyTable()
{
    return QStringLiteral("The table has been modified, is empty!\r\nDeletes the device table, or ignore them (table "
                          "is not deleted)?");
}
QString FixIncorrectTable()
{
    return QStringLiteral("The table has been modified, but the filling is not correct!\r\nFixes now, or ignore them "
                          "(table not will be downloaded)?");
}
QString FillTableNow()
{
    return QStringLiteral("The volume, ullage volume output value is selected, do not forget to VMT table "
                          "(level<=>volume conversion table) to fill in! \r\nFill the table now?");
}
QString TableInUse()
{
    return QStringLiteral("The linearization table can not be deleted because the table is in use!\r\nThe current "
                          "source mode: volume or ullage volume mode is selected.");
}
QString DeleteWholeTable()
{
    return QStringLiteral("Attention! This action deletes the entire table in this device's!\r\n Are you sure you want "
                          "to delete the entire table?");
}
} // namespace ZR560UploadTexts

namespace {

// Null when the device has no parameter data. Every caller in this file checks for null before
// use.
TParameterItems *paramsOf(THART_QorZR560 &dev)
{
    return dev.ParameterData() ? &dev.ParameterData()->Parameters() : nullptr;
}

// -1 when the number is not in the list or its value does not read as an integer, so callers can
// tell a missing value from 0.
int intOf(const TParameterItems &p, int n)
{
    qint64 v = 0;
    const TParameterItem *item = p.GetItemByPID(n);
    return item && item->GetIntegerValue(v) ? int(v) : -1;
}

float floatOf(const TParameterItems &p, int n)
{
    // The success of GetPValue is ignored, and v starts at 0, so a read that leaves v untouched
    // gives 0.
    float v = 0;
    p.GetPValue(n, v);
    return v;
}

// A parameter the upload writes: used, changed by the user, writable. The unit codes are
// the service way of naming units and go too (the write turns them into P0 to P2).
bool writable(const TParameterItem &item)
{
    const int n = item.ParameterNumberID();
    if (n == zp_ServiceLengthUnit || n == zp_ServiceVolumeUnit)
        return item.Checked();
    // Negative numbers are never written, and neither is zp_VMTChanged. That parameter only marks
    // the table as changed; the table itself goes through FTableGoes.
    return item.Used() && item.Checked() && !item.ReadOnlyParameter() && n >= 0 && n != zp_VMTChanged;
}

} // namespace

// The plan keeps the device by reference, so the device object has to outlive the plan.
TZR560UploadPlan::TZR560UploadPlan(THART_QorZR560 &device, bool fileAskedTableDelete)
    : FDevice(device), FFileAskedTableDelete(fileAskedTableDelete)
{
}

// Clearing FPending means a later Answer() with nothing pending stops with "No question is waiting
// for an answer." showTable sets ShowTablePage so the caller can open the table page.
TZR560UploadPlan::TDecision TZR560UploadPlan::Stop(const QString &text, bool showTable)
{
    FPending = uq_None;
    TDecision d;
    d.Step = up_Stopped;
    d.Text = text;
    d.ShowTablePage = showTable;
    return d;
}

// All earlier decisions, marks and the summary are reset first, so one plan can be started again.
// The path is: no parameter list stops; a volume mode with linearisation on and a changed table
// goes straight on, with no question, once the table passes; any other changed table asks one of
// three questions; an unchanged table goes on to the loaded file's delete question.
TZR560UploadPlan::TDecision TZR560UploadPlan::Start()
{
    FTableGoes = FClearTable = FDecided = false;
    FPending = uq_None;
    FMarked = 0;
    FSummary.clear();
    TParameterItems *p = paramsOf(FDevice);
    if (!p)
        return Stop(QStringLiteral("The device has no parameter list."));
    const TVMTHolder *table = &FDevice.VMT_Table();
    const int mode = intOf(*p, zp_OutputMode);
    // intOf gives -1 for a missing or unreadable switch, so "> 0" treats that case as off.
    const bool linOn = intOf(*p, zp_VMTOnOff) > 0;
    const bool tableChanged = p->GetPCheckedState(zp_VMTChanged);
    int code = 0, pos = 0;
    const bool tableOk = CheckVMTTable(table, code, pos);
    // Either the holder's own empty test or a check code of 255 counts as empty. The flag only
    // picks between texts and questions when tableOk is false.
    const bool tableEmpty = table->TableIsEmpty() || code == 255;

    // The volume modes want a good table that covers the 20 mA value.
    if (ZR560VolumeOutputMode(mode) && linOn && tableChanged) {
        if (!tableOk)
            return Stop(tableEmpty ? ZR560UploadTexts::TableNotFilled() : ZR560UploadTexts::TableNotCorrect(), true);
        const float last = table->GetLastItem()->OutputValue();
        // The last table point must reach both current values. For example, with last = 10 and a
        // 20 mA value of 12, the first half fails and the upload stops; a 4 mA value above 10 also
        // stops it.
        if (!(last >= floatOf(*p, zp_Value20mA) && floatOf(*p, zp_Value4mA) <= last))
            return Stop(ZR560UploadTexts::Value20mATooHigh());
        // The table goes along without asking. Passing true suppresses the loaded file's delete
        // question, because the table is already settled.
        FTableGoes = true;
        return AfterTableDecided(true);
    }
    // A changed table that the output mode does not need.
    if (tableChanged) {
        // The check result picks exactly one question: a good table asks to send, an empty one
        // asks to delete, and anything else asks to fix. FPending records it so Answer() knows
        // which question was answered.
        TDecision d;
        d.Step = up_Question;
        if (tableOk) {
            d.Question = uq_SendChangedTable;
            d.Text = ZR560UploadTexts::SendChangedTable();
        } else if (tableEmpty) {
            d.Question = uq_DeleteEmptyTable;
            d.Text = ZR560UploadTexts::DeleteEmptyTable();
        } else {
            d.Question = uq_FixIncorrectTable;
            d.Text = ZR560UploadTexts::FixIncorrectTable();
        }
        FPending = d.Question;
        return d;
    }
    return AfterTableDecided(false);
}

// decided is true once any table question was settled, and then the file's delete request is not
// asked. A default TDecision is up_Ready.
TZR560UploadPlan::TDecision TZR560UploadPlan::AfterTableDecided(bool decided)
{
    FDecided = decided;
    // A loaded file asked to delete the table and nothing was decided above.
    if (FFileAskedTableDelete && !FDecided) {
        TDecision d;
        d.Step = up_Question;
        // The file's request reuses the empty-table text, since the header describes it as a file
        // that carried an empty table.
        d.Question = FPending = uq_DeleteTableOfFile;
        d.Text = ZR560UploadTexts::DeleteEmptyTable();
        return d;
    }
    FPending = uq_None;
    return TDecision();
}

TZR560UploadPlan::TDecision TZR560UploadPlan::Answer(TAnswer answer)
{
    // The pending question is taken and cleared before anything else, so each question is answered
    // at most once.
    const TQuestion q = FPending;
    FPending = uq_None;
    if (q == uq_None)
        return Stop(QStringLiteral("No question is waiting for an answer."));
    if (answer == ua_Cancel)
        return Stop(QString());
    TParameterItems *p = paramsOf(FDevice);
    switch (q) {
    case uq_SendChangedTable:
        FTableGoes = answer == ua_Yes;
        // Unticking zp_VMTChanged drops the table change, so a later Start() treats the table as
        // unchanged.
        if (answer == ua_No && p)
            p->SetPCheckedState(zp_VMTChanged, false);
        return AfterTableDecided(true);
    case uq_DeleteEmptyTable:
        FClearTable = answer == ua_Yes;
        return AfterTableDecided(true);
    case uq_FixIncorrectTable:
        // Yes stops with the table page shown so the user can correct it. No leaves both
        // FTableGoes and FClearTable false, so the faulty table is neither sent nor cleared.
        if (answer == ua_Yes)
            return Stop(QString(), true);
        return AfterTableDecided(true);
    case uq_DeleteTableOfFile:
        FClearTable = answer == ua_Yes;
        // FDecided is set here directly and the plan is ready; this question is the last one
        // Start() or Answer() can ask.
        FDecided = true;
        return TDecision();
    case uq_None: break;
    }
    return TDecision();
}

// Build reads only FTableGoes and FClearTable from the decisions, and the caller runs it after an
// up_Ready decision. On any refusal it leaves no marks and no new batch entries.
TZR560UploadPlan::TDecision TZR560UploadPlan::Build()
{
    TParameterItems *p = paramsOf(FDevice);
    if (!p)
        return Stop(QStringLiteral("The device has no parameter list."));
    // The upload marks: every used, user-changed, writable parameter.
    p->ClearAll_DownloadUploadCheckedState();
    FMarked = 0;
    FSummary.clear();
    for (int i = 0; i < p->Count(); ++i) {
        TParameterItem *item = p->Items(i);
        if (item && writable(*item)) {
            item->SetCheckedForDownloadUpload(true);
            ++FMarked;
        }
    }
    // A second pass lists what ended up marked, in list order, with "name = value" trimmed of
    // surrounding spaces.
    for (int i = 0; i < p->Count(); ++i)
        if (const TParameterItem *item = p->Items(i); item && item->CheckedForDownloadUpload())
            FSummary << QStringLiteral("%1 = %2").arg(item->Name(), item->ValueInStr()).trimmed();
    if (FClearTable)
        FSummary << QStringLiteral("the device's table is deleted");
    if (FTableGoes)
        FSummary << QStringLiteral("the table (%1 points)").arg(FDevice.VMT_Table().TableSize());
    // The batch size is recorded before anything is appended, so a refusal truncates back to it.
    // This also removes the table-clear command appended just below.
    const int before = int(FDevice.BatchList().size());
    if (FClearTable)
        FDevice.AddBatchTo_VMTClearBatch();
    if (FMarked > 0) {
        QString message;
        FCheckCode = 0;
        // A true result means the values are wrong: FCheckCode and message then hold the check's
        // code and text, and the marks and batch are rolled back.
        if (FDevice.CheckParameterValuesIsWrong(FCheckCode, message)) {
            p->ClearAll_DownloadUploadCheckedState();
            FDevice.TruncateBatchList(before);
            return Stop(message);
        }
        // With parameters marked, the table travels with the parameter writes when FTableGoes is
        // set. Only when nothing is marked is the table written alone, below.
        if (!FDevice.AddBatchTo_ParamWriteBatch(FTableGoes)) {
            p->ClearAll_DownloadUploadCheckedState();
            FDevice.TruncateBatchList(before);
            return Stop(FDevice.LastBuildErrorStr());
        }
    } else if (FTableGoes) {
        FDevice.AddBatchTo_VMTWriteBatch();
    }
    return TDecision();
}

// The same filter Build() uses, but it only reads: no marks are set or cleared.
QList<int> ZR560UploadNumbers(THART_QorZR560 &device)
{
    QList<int> numbers;
    if (const TParameterItems *p = paramsOf(device))
        for (int i = 0; i < p->Count(); ++i)
            if (const TParameterItem *item = p->Items(i); item && writable(*item))
                numbers << item->ParameterNumberID();
    return numbers;
}

// True only when a volume mode finds the linearisation switch at exactly 0 and turns it on,
// marking the table changed. A switch that reads -1 is left alone and gives false. Any other mode
// writes 0 to the switch without touching zp_VMTChanged.
bool ZR560OutputModeChosen(THART_QorZR560 &device, int mode)
{
    TParameterItems *p = paramsOf(device);
    if (!p)
        return false;
    if (ZR560VolumeOutputMode(mode)) {
        if (intOf(*p, zp_VMTOnOff) == 0) {
            p->SetPValue(zp_VMTOnOff, 1);
            p->SetPCheckedState(zp_VMTChanged, true);
            return true;
        }
        return false;
    }
    p->SetPValue(zp_VMTOnOff, 0);
    return false;
}

} // namespace orvex
