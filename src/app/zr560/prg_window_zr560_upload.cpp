// SPDX-License-Identifier: GPL-3.0-or-later
// What the ZR560 window tells about a "Send": the settings it writes (asked before it
// starts), and after an upload that did not end cleanly, which settings reached the device
// (read back on request); a setting the device does not hold stays marked.
#include "app/zr560/prg_window_zr560.h"

#include "app/message_dlg.h"
#include "app/param_list_view.h"
#include "base/format.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"
#include "devices/zr560_upload_plan.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"

#include <QComboBox>
#include <QLabel>

#include <memory>
#include <utility>

namespace orvex {

namespace {

// Counts both string value types as text, so SettingText quotes them and the read-back compares
// them as strings rather than as numbers.
bool isText(const TParameterItem &item)
{
    return item.ValueType() == t_pvalue_string || item.ValueType() == t_pvalue_string4;
}

// Cuts at the first NUL character, then trims white space at both ends; "TANK1\0xyz" and " TANK1 "
// both give "TANK1", so a padded device string and the user's text compare equal.
QString textUpToNul(QString text)
{
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    return text.trimmed();
}

// Equal only with the same point count and, point by point in order, exactly equal input and
// output values; the same points in another order count as different.
bool sameTable(const TVMTHolder &a, const TVMTHolder &b)
{
    if (a.TableSize() != b.TableSize())
        return false;
    for (int i = 0; i < a.TableSize(); ++i)
        if (a.Items(i)->InputValue() != b.Items(i)->InputValue() || a.Items(i)->OutputValue() != b.Items(i)->OutputValue())
            return false;
    return true;
}

QString tableName() { return QStringLiteral("Level<=>volume table"); }

} // namespace

// With device true it shows the last value the device confirmed (LastOkValue), else the value
// being edited; an unknown number or no parameter list gives an empty string. Text comes back in
// quotes, a combo-bound value as the combo's item text, anything else as a number plus unit, e.g.
// 12.5 with unit "m" gives "12.5 m".
QString THARTQorZR560PrgWForm::SettingText(int number, bool device) const
{
    const TParameterItem *item = Params() ? Params()->GetItemByPID(number) : nullptr;
    if (!item)
        return QString();
    if (isText(*item))
        return QLatin1Char('"') + textUpToNul(device ? item->LastOkValueInStr() : item->ValueInStr()) + QLatin1Char('"');
    const double v = device ? double(item->LastOkValue()) : double(item->Value());
    const TBinding *b = BindingOf(number);
    if (b && b->kind == TBinding::b_Combo) {
        const auto *combo = static_cast<const QComboBox *>(b->editor);
        // The value is taken as the combo index; an index outside the combo's list falls through
        // to the plain number.
        const int i = int(v);
        if (i >= 0 && i < combo->count())
            return combo->itemText(i);
    }
    // Seven digits: what a single holds, without the noise of its binary form.
    QString text = QString::number(v, 'g', 7);
    // The unit label beside the editor wins over the item's own unit.
    const QString unit = b && b->unit ? b->unit->text() : item->ValueUnitDim();
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text;
}

// One line per setting of the upload plan that the parameter list knows, as "caption: device value
// -> new value", plus one line for the table when its change mark is set; the heading goes only
// above at least one line, so an empty list means nothing to write.
QStringList THARTQorZR560PrgWForm::UploadDetails()
{
    THART_QorZR560 *zr = ZR560();
    TParameterItems *p = Params();
    if (!zr || !p)
        return {};
    QStringList lines;
    for (int n : ZR560UploadNumbers(*zr))
        if (const TParameterItem *item = p->GetItemByPID(n))
            lines << Fmt("%s: %s -> %s", ParamCaption(*item), SettingText(n, true), SettingText(n, false));
    // The table is summed up by its point count, not listed point by point.
    if (const TParameterItem *t = p->GetItemByPID(zp_VMTChanged); t && t->Checked() && VMT())
        lines << Fmt("%s: %d point(s)", tableName(), VMT()->TableSize());
    if (lines.isEmpty())
        return {};
    lines.prepend(QStringLiteral("To be written (setting: the device's value -> the new value):"));
    return lines;
}

// FUploadAnswered is read and reset to zero in one step, so the next upload counts its answers
// from zero; zero answers means the device took nothing, so only the status line changes and no
// question is asked.
void THARTQorZR560PrgWForm::ReportUnfinishedUpload(bool cancelled)
{
    const QString how = cancelled ? QStringLiteral("The upload was cancelled part-way")
                                  : QStringLiteral("The upload did not end cleanly (the device refused or did not answer "
                                                   "a command)");
    if (std::exchange(FUploadAnswered, 0) == 0) {
        SetStatusMessage(how + QStringLiteral(": nothing was written to the device; the changes stay marked."));
        return;
    }
    SetStatusMessage(how + QStringLiteral(": some settings may have reached the device."));
    TMessageDlg::Ask(this, TMessageDlg::Warning,
                     how + QStringLiteral(":\r\nsome settings reached the device, others did not.\r\n\r\nRead the "
                                          "device's settings back now? The settings the device holds lose their "
                                          "mark; the others stay marked, with the device's value beside them."),
                     TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                         if (answer == TMessageDlg::Yes)
                             ReadBackKeepingChanges();
                     });
}

// Snapshots every marked, used setting and the table, reads all settings from the device, and on
// completion keeps the device's value where it equals the snapshot and puts the user's value back,
// marked, where it does not.
void THARTQorZR560PrgWForm::ReadBackKeepingChanges()
{
    TParameterItems *p = Params();
    // Without a parameter list or a device ready for a command nothing is read and nothing
    // changes.
    if (!p || !ReadyForCommand())
        return;
    struct TWanted {
        int number;
        float value;
        QString text;
        bool isText;
    };
    // Held by shared pointers so the stored callback owns the snapshots whenever it runs.
    auto wanted = std::make_shared<QList<TWanted>>();
    for (int i = 0; i < p->Count(); ++i) {
        const TParameterItem &item = *p->Items(i);
        // The table mark is left out here; the table is compared as a whole further down.
        if (item.Checked() && item.Used() && item.ParameterNumberID() != zp_VMTChanged)
            wanted->append({item.ParameterNumberID(), item.Value(), item.ValueInStr(), isText(item)});
    }
    const TParameterItem *tableMark = p->GetItemByPID(zp_VMTChanged);
    auto table = std::make_shared<TVMTHolder>();
    const bool tableWanted = tableMark && tableMark->Checked() && VMT();
    if (tableWanted)
        table->Assign(*VMT());
    FAfterReadAll = [this, wanted, table, tableWanted](bool ok) {
        TParameterItems *p = Params();
        if (!p)
            return;
        QStringList reached, missing;
        for (const TWanted &w : *wanted) {
            TParameterItem *item = p->GetItemByPID(w.number);
            if (!item)
                continue;
            // Text is compared after cutting at NUL and trimming, numbers by exact float equality;
            // a failed read (ok false) counts nothing as held, so every change is restored and
            // stays marked.
            const bool holds = ok && (w.isText ? textUpToNul(item->ValueInStr()) == textUpToNul(w.text) : item->Value() == w.value);
            if (holds) {
                reached << ParamCaption(*item);
                continue;
            }
            // The user's value again, marked, beside what the device holds.
            if (w.isText)
                item->SetValueInStr(w.text);
            else
                item->SetValue(w.value);
            item->SetChecked(true);
            missing << Fmt("%s (the device holds %s)", ParamCaption(*item), SettingText(w.number, true));
        }
        if (tableWanted && VMT()) {
            // On a failed read or a differing table, the snapshot is put back and the table mark
            // set again.
            if (ok && sameTable(*VMT(), *table)) {
                reached << tableName();
            } else {
                VMT()->Assign(*table);
                p->SetPCheckedState(zp_VMTChanged, true);
                missing << tableName();
            }
        }
        // The fields are refreshed before any message, so they already show the restored values.
        RefreshParamFields();
        if (!ok) {
            SetStatusMessage(QStringLiteral("The settings could not be read back: every change stays marked."));
            return;
        }
        QString text;
        if (!reached.isEmpty())
            text += QStringLiteral("Reached the device:\r\n") + reached.join(QStringLiteral("\r\n"));
        if (!missing.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral("\r\n\r\n"))
                    + QStringLiteral("Not written (still marked):\r\n") + missing.join(QStringLiteral("\r\n"));
        if (text.isEmpty())
            text = QStringLiteral("The device's settings were read back.");
        SetStatusMessage(missing.isEmpty() ? QStringLiteral("Read back: the device holds every change.")
                                           : Fmt("Read back: %d change(s) did not reach the device.", int(missing.size())));
        TMessageDlg::Show(this, missing.isEmpty() ? TMessageDlg::Information : TMessageDlg::Warning, text);
    };
    ReadAllSettings();
    // If no read-all is running after the call, the callback is dropped so that a later, unrelated
    // read-all does not run it.
    if (!ReadAllRunning())
        FAfterReadAll = nullptr;
}

// Keeps a copy of the current table as the device's, for DiscardChanges; it is skipped while the
// table is marked as changed, so an edited table is never taken for the device's. The holder is
// made on first use.
void THARTQorZR560PrgWForm::NoteDeviceTable()
{
    TParameterItems *p = Params();
    const TParameterItem *mark = p ? p->GetItemByPID(zp_VMTChanged) : nullptr;
    if (!VMT() || (mark && mark->Checked()))
        return;
    if (!FDeviceTable)
        FDeviceTable = std::make_unique<TVMTHolder>();
    FDeviceTable->Assign(*VMT());
}

// Every marked, used setting goes back to its last confirmed device value and every mark is
// cleared; the table goes back to the copy NoteDeviceTable kept, if any, and the file-load flag
// and the download/upload marks are cleared as well.
void THARTQorZR560PrgWForm::DiscardChanges()
{
    TParameterItems *p = Params();
    if (!p)
        return;
    TFillGuard guard(this);
    for (int i = 0; i < p->Count(); ++i) {
        TParameterItem &item = *p->Items(i);
        if (!item.Checked())
            continue;
        if (item.Used() && item.ParameterNumberID() != zp_VMTChanged)
            item.ResetValueToLastOkValue();
        item.SetChecked(false);
    }
    if (VMT() && FDeviceTable) {
        // Back to the device's table; the link would take that for the user's edit.
        VMT()->Assign(*FDeviceTable);
        p->SetPCheckedState(zp_VMTChanged, false);
    }
    SetVMTTorolniFileLoad(false);
    p->ClearAll_DownloadUploadCheckedState();
}

} // namespace orvex
