// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's "Further modem settings...": the QLM610 dialog on the active network's
// own port, or on the port chosen in the Add Network dialog.
#include "app/add_network_form.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/node_form.h"
#include "app/qlm610_modem_settings_form.h"
#include "base/format.h"
#include "network/hart_network.h"
#include "ports/port_list.h"
#include "transport/com_engine.h"

#include <QPointer>

namespace orvex {

namespace {

// A port whose modem may have a command interface: a QLM610 the list recognised, or a
// port the user named himself (a simulator's).
bool MayBeQLM610(const TAppPortList &list, const QString &port)
{
    const TAppPortItem *i = list.FoundItemByComportNev(port);
    return i && (i->HasMoreModemSettings || i->Simulated || i->Extra);
}

} // namespace

// Opens the one shared QLM610 dialog. A non-null from means the port is the Add Network form's
// selected port. A null from means the active node's own open port. The method returns at once,
// and the result is handled in the finished slot.
void TOrvex2_MainForm::ShowModemMoreSettings(TAddNetworkForm *from)
{
    // The dialog is created once, owned by the main form, and reused for every call; application
    // modality blocks the other windows while it is up.
    if (!FModemMoreSettings) {
        FModemMoreSettings = new TQLM610AdditionalModemSettingsForm(this);
        FModemMoreSettings->setWindowModality(Qt::ApplicationModal);
    }
    TQLM610AdditionalModemSettingsForm *dlg = FModemMoreSettings;
    // A second request while the dialog is up is ignored rather than reconfiguring it mid-use.
    if (dlg->isVisible())
        return;
    // Drops the finished connection left from an earlier opening, so an old slot with a different
    // Add Network form does not fire again.
    dlg->disconnect(this);
    dlg->SetDefaultPIN(FQLM610DefaultPIN);
    dlg->SetCommunicationPortList(&FCommunicationPortsList);

    QPointer<TAddNetworkForm> add(from);
    QPointer<TNodeListForm> node;
    TLogForm *log = FMainLog;
    if (from) {
        const QString port = from->SelectedPort();
        // An empty selection, or a port the list does not know, is refused before the dialog is
        // touched.
        if (port.isEmpty() || !MayBeQLM610(FCommunicationPortsList, port)) {
            TMessageDlg::Show(from, TMessageDlg::Information,
                              Fmt("The port %s is not a QLM610 modem: it has no further settings.", port));
            return;
        }
        // Only the port name is given here: the dialog has no already-open port object to work
        // through.
        dlg->SetComPortQLM610(nullptr);
        dlg->SetComPortName(port);
    } else {
        node = ActiveNodeForm();
        if (!node)
            return;
        auto *engine = dynamic_cast<TComEngine *>(node->Network()->ComEngine());
        // Both casts must succeed; an engine that is not a TComEngine, or a port that is not a
        // TQLM610ComPort, is reported as not a QLM610.
        auto *port = engine ? dynamic_cast<TQLM610ComPort *>(&engine->ComPort()) : nullptr;
        if (!port || !MayBeQLM610(FCommunicationPortsList, node->ComNev())) {
            TMessageDlg::Show(this, TMessageDlg::Information,
                              Fmt("The port %s is not a QLM610 modem: it has no further settings.", node->ComNev()));
            return;
        }
        if (node->Network()->GetSystemStatus() != sys_stat_IDLE) {
            TMessageDlg::Show(this, TMessageDlg::Information,
                              QStringLiteral("The network is busy; stop its process before the modem settings."));
            return;
        }
        // Log lines go to the node's docked log when one exists for this port, otherwise to the
        // main log.
        if (TOneNetworksNodeItem *item = FindNodeByPort(node->ComNev()); item && item->FNodeLogFormDockPanel)
            log = item->FNodeLogFormDockPanel;
        dlg->SetComPortQLM610(port);
    }
    // The target log may close while the dialog is open, so the callback checks the guarded
    // pointer first.
    QPointer<TLogForm> logTo(log);
    dlg->OnLogEvent = [logTo](const QString &cls, const QString &msg, TLogClassType) {
        if (logTo)
            logTo->Add_Log(cls, msg);
    };
    // On Accepted, and only while the Add Network form still exists, the port the dialog ended on
    // is added to the list if unknown and then selected there. The USB serial port it switched to
    // wins over its own name. Whatever the result, the dialog then drops its log callback, port
    // and list, so it holds nothing between uses.
    connect(dlg, &QDialog::finished, this, [this, dlg, add](int result) {
        if (result == QDialog::Accepted && add) {
            const QString switched = dlg->GetSwitchedToUsbSerialPortName();
            const QString port = switched.isEmpty() ? dlg->ComPortName() : switched;
            if (!port.isEmpty()) {
                if (!FCommunicationPortsList.FoundItemByComportNev(port))
                    FCommunicationPortsList.AddExtraPort({port, false});
                add->RefreshPortList();
                add->SelectPort(port);
            }
        }
        dlg->OnLogEvent = nullptr;
        dlg->SetLogMsgOnMode(TLogMsg_Off);
        dlg->SetComPortQLM610(nullptr);
        dlg->SetCommunicationPortList(nullptr);
        UpdateActions();
    });
    dlg->open();
}

} // namespace orvex
