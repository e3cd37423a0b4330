// SPDX-License-Identifier: GPL-3.0-or-later
// TAppPortList: the serial ports the user can put a network on: the machine's serial
// ports (named by their stable /dev/serial/by-id path where they have one, so a network
// keeps its modem however the system numbers it) and extra ports named on the command
// line or in the settings (a simulator's link is one, listed as "Simulated loop (PATH)").
// It remembers which port a network uses and which device that was, also while the port
// is away, so a port in use is never offered a second time, and it tells when ports go and
// come, and when a port comes back as another device.
#pragma once

#include "ports/port_progress.h"
#include "ports/port_sources.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <type_traits>

namespace orvex {

struct TAppPortItem {
    QString ComportNev;     // what the transport opens: the by-id path, "ttyUSB0" or a path
    QString Caption;        // the text of port choosers
    QString ByIdName;       // the port's name under /dev/serial/by-id, if any
    QString SystemLocation; // "/dev/ttyUSB0"
    QString KernelName;     // "ttyUSB0"; the port name of captions
    QString ShortCaption;
    QString AliasName;      // the modem's description, the chooser's hint
    bool Extra = false;     // named on the command line or in the settings
    bool Simulated = false; // a simulated loop
    bool Present = true;    // the port exists now
    bool Used = false;      // a network of this program uses it
    int UsedByNode = -1;
    // What tells the device behind the name from another that later takes it: the by-id
    // name, the USB chip's identifiers with its serial number, or else the device node
    // (which a re-plugged adapter or a pseudo-terminal handed to another program changes).
    QString Identity;
    QString UsedIdentity;     // the device's identity when the network took the port
    bool OtherDevice = false; // the port is back, but as another device than the network's
    bool DisabledModemDTRChanged = false;
    bool OutUsed = false;       // another program holds the port (its lock file)
    bool Disabled = false;
    bool Visible = true;
    bool RealComport = false;   // a UART of the machine itself
    bool BluetoothModem = false; // an rfcomm port
    bool UsbQorModem = false;   // one of the maker's USB modems
    bool BTQorModem = false;    // a QLM610's Bluetooth port
    bool HasMoreModemSettings = false;
    bool EnabledMoreModemSettings = false;
    bool TestRefreshCompleted = false;
    int TypeID = -1;
    int SubTypeID = -1;
    QString DescriptionAndCaptionName;
    QString SiblingComportNev;
    TUsbChipInfo Usb;
    QString BTName;
    bool ItemIsNew = true; // added by the last look

    bool IsQorCompatible() const { return UsbQorModem || BTQorModem; }
    // Free to be taken by a network.
    bool Selectable() const { return Present && !Used && !OutUsed && !Disabled && Visible; }
};

// An extra port: its path and whether it is a simulated loop.
struct TAppExtraPort {
    QString Path;
    bool Simulated = false;
    bool operator==(const TAppExtraPort &) const = default;
};

class TAppPortList;

// An observer of the port list. Every registered link is called, in registration order,
// before the list's own event of the same name.
struct TCommPortListEventLink {
    std::function<void(TAppPortList *sender)> OnStartUpdateCommList;
    std::function<void(TAppPortList *sender)> OnEndUpdateCommList;
    std::function<void(TAppPortList *sender, const QString &progressMsg, TCommUpdateProgressStates state)>
        OnUpdateProgressCommList;
    std::function<void(TAppPortList *sender)> OnDevicesArrived;
    std::function<void(TAppPortList *sender)> OnDevicesRemoved;
    std::function<void(TAppPortList *sender, const QString &portName)> OnDevicesPortArrived;
    std::function<void(TAppPortList *sender, const QString &portName)> OnDevicesPortRemoved;
    std::function<void(TAppPortList *sender)> OnBeforeDestroy;
};

class TAppPortList {
public:
    using TPortEvent = std::function<void(TAppPortList *sender, const QString &comportNev)>;

    TAppPortList() = default;
    ~TAppPortList();
    TAppPortList(const TAppPortList &) = delete;
    TAppPortList &operator=(const TAppPortList &) = delete;

    void RegisterEventLink(TCommPortListEventLink *link);
    void UnRegisterEventLink(TCommPortListEventLink *link);
    TCommUpdateProgressStates ProgressState() const { return FProgressState; }
    QString LastProgressMessage() const { return FLastProgressMessage; }
    // True once a look has been taken in.
    bool ListCreateOk() const { return m_listCreateOk; }
    // Stores the state and tells it, with its message, to the observers.
    void SetProgressState(TCommUpdateProgressStates state);
    // Changes one item (on the main thread); false when the port is not listed.
    bool UpdateItem(const QString &name, const std::function<void(TAppPortItem &)> &change);

    // Lists the ports as they are now. Touches nothing shared, so it may run on any thread.
    static QList<TAppPortItem> Scan(const QList<TAppExtraPort> &extras, const TPortScanRoots &roots = {});
    // The item of one port as the system describes it: captions, modem row, flags.
    static TAppPortItem ItemFromSysPort(const TSysPort &port);
    // The caption of an extra port.
    static QString ExtraCaption(const TAppExtraPort &extra);

    void SetExtraPorts(const QList<TAppExtraPort> &extras) { m_extras = extras; }
    void AddExtraPort(const TAppExtraPort &extra);
    const QList<TAppExtraPort> &ExtraPorts() const { return m_extras; }
    const TPortScanRoots &Roots() const { return m_roots; }
    void SetRoots(const TPortScanRoots &roots) { m_roots = roots; }
    bool AutoSelectQuormatModem() const { return m_autoSelectQorModem; }
    void SetAutoSelectQuormatModem(bool on) { m_autoSelectQorModem = on; }

    // Scans and takes the result in.
    void Refresh();
    // A refresh as the Add Network dialog asks for it. Nothing (false) when the list was
    // never built and aNotListCreateList is off. aRefreshBTInfoAndModemStates clears every
    // port's modem-test mark, so the modem checks ask every QLM610 again;
    // aRefreshPortSiblingsIfNeed marks every QLM610 USB modem without a sibling as new, so
    // the next pairing tries it again. Ports are always looked at for other programs'
    // locks, whatever aCheckUsedState says: that look opens nothing. True when the list
    // holds a port afterwards.
    bool RefreshComportListAndUSBModemToList(bool aCheckUsedState, bool aNotListCreateList,
                                             bool aRefreshPortSiblingsIfNeed, bool aRefreshBTInfoAndModemStates);

    // Visibility filters over every item (a port that comes later is visible until a filter
    // is set again); each tells OnChanged when an item changed.
    void SetAllItemVisibleState(bool visible);
    void SetVisibleOnAll() { SetAllItemVisibleState(true); }
    // Only the maker's modems.
    void SetVisibleOnOnlyQorCompatible();
    // The maker's modems and the machine's own serial ports (and the ports the user named).
    void SetVisibleOnOnlyCompatible();

    // An option for the owner's display (the port chooser marks ports other programs hold
    // when it is on); the list itself never looks at it.
    bool ShowUsedStateATCaption() const { return FShowUsedStateATCaption; }
    void SetShowUsedStateATCaption(bool on) { FShowUsedStateATCaption = on; }
    // Takes a scan in: ports in use keep their mark (a used port that went away stays
    // listed as not present), OnPortRemoved and OnPortArrived tell the changes. A used port
    // that is there as another device than the one its network took is reported with
    // OnPortReplaced (after OnPortRemoved when it was not seen away) and never as arrived.
    void Apply(const QList<TAppPortItem> &scanned);

    const QList<TAppPortItem> &Items() const { return m_items; }
    const TAppPortItem *FoundItemByComportNev(const QString &name) const;
    // The port's own item, or the item whose stable name or location is the given one.
    const TAppPortItem *FindPort(const QString &name) const;
    // The first present port that no network uses; the preferred one when it qualifies, else
    // (with AutoSelectQuormatModem) the first of the maker's modems, USB before Bluetooth.
    const TAppPortItem *GetFirstUnUsedModemItem(const QString &preferred = {}) const;
    const TAppPortItem *GetFirstUnUsedQuormatModemItem() const;
    const TAppPortItem *GetFirstUnUsedQuormatBTModemItem() const;
    const TAppPortItem *GetFirstUnUsedModemItemBySubTypeID(int subTypeID) const;
    // The item's SubTypeID; -2 when the port is not listed.
    int GetSubTypeIDByComportName(const QString &name) const;
    // Ports offered to a network: present and unused, plus the network's own port.
    QList<TAppPortItem> OfferedPorts(const QString &ownPort = {}) const;
    void SetComportNameUsedState(const QString &name, bool used, int node = -1);
    bool IsUsed(const QString &name) const;
    bool IsPresent(const QString &name) const;

    // A port went away or came (after the changes of one look are taken in; the ports of
    // the very first look are not told as arriving), then once per look OnDevicesRemoved /
    // OnDevicesArrived when any did.
    TPortEvent OnDevicesPortRemoved;
    TPortEvent OnDevicesPortArrived;
    std::function<void(TAppPortList *sender)> OnDevicesRemoved;
    std::function<void(TAppPortList *sender)> OnDevicesArrived;
    TPortEvent OnPortReplaced;
    std::function<void(TAppPortList *sender)> OnChanged;
    std::function<void(TAppPortList *sender)> OnStartUpdateCommList;
    std::function<void(TAppPortList *sender)> OnEndUpdateCommList;
    std::function<void(TAppPortList *sender, const QString &progressMsg, TCommUpdateProgressStates state)>
        OnUpdateProgressCommList;

private:
    TAppPortItem *Find(const QString &name);
    void SetVisibility(const std::function<bool(const TAppPortItem &)> &visible);
    // Tells the steps of one look, in the order a build takes them.
    void TellProgress(const QList<TAppPortItem> &next, const QList<bool> &isNew);
    template <typename Member, typename... Args>
    void Fire(Member member, std::function<void(TAppPortList *, Args...)> &own, std::type_identity_t<Args>... args);

    QList<TCommPortListEventLink *> FEventLinksList;
    TCommUpdateProgressStates FProgressState = prst_IDLE;
    QString FLastProgressMessage;

    QList<TAppPortItem> m_items;
    QList<TAppExtraPort> m_extras;
    TPortScanRoots m_roots;
    bool m_listCreateOk = false; // a first look has been taken in
    bool m_autoSelectQorModem = true;
    bool FShowUsedStateATCaption = true;
};

// The names the rest of the design knows the list and its items by.
using TCommunicationPortList = TAppPortList;
using TCommunicationPortListItem = TAppPortItem;

} // namespace orvex
