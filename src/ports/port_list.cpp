// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/port_list.h"

#include "ports/known_modems.h"
#include "transport/qt_serial_line.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace orvex {

namespace {

// Resolves symlinks, such as the by-id entries, to the real device path. When that fails (for
// example the path does not exist, so canonicalFilePath is empty), the path is used as given.
QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

} // namespace

// A simulated extra gets its path inside the "Simulated loop" text; any other extra shows the bare
// path.
QString TAppPortList::ExtraCaption(const TAppExtraPort &extra)
{
    return extra.Simulated ? QStringLiteral("Simulated loop (%1)").arg(extra.Path) : extra.Path;
}

// Checks in order: Bluetooth, built-in UART, then a USB chip matched against the known-modem
// table. The first branch that applies returns, and anything left falls through to a plain-port
// caption. ComportNev starts as the kernel name, and Scan may replace it with the by-id path.
TAppPortItem TAppPortList::ItemFromSysPort(const TSysPort &port)
{
    TAppPortItem item;
    item.ComportNev = port.Name;
    item.KernelName = port.Name;
    item.SystemLocation = port.SystemLocation;
    item.Usb = port.Usb;
    item.BTName = port.BTName;
    // Copies the table row's modem attributes; the Bluetooth match and the USB match both use it,
    // so both set the same fields.
    auto applyRow = [&](const TDeviceLabelCONSTArray &row) {
        item.DisabledModemDTRChanged = row.DisabledDTRChanged;
        item.HasMoreModemSettings = row.HasMoreSettings;
        item.DescriptionAndCaptionName = StripCaptionPlaceholders(QString::fromLatin1(row.CaptionName));
        item.TypeID = row.TypeID;
        item.SubTypeID = row.SubTypeID;
    };
    // Every rfcomm port is marked BluetoothModem, whether or not a table row matches; only a match
    // also sets BTQorModem.
    if (port.Bluetooth) {
        item.BluetoothModem = true;
        // Only Bluetooth rows are tried, and the first whose filter text occurs in the service
        // name wins, so table order decides between overlapping filters.
        for (const TDeviceLabelCONSTArray &row : IsmertModemekConstLista) {
            if (row.DevIType != BluetoothDevIType)
                continue;
            // The service name of a QLM610 holds "QLM610-BT" and the name its user gave it.
            const QString filter = QString::fromLatin1(row.Description).remove(QStringLiteral("\\!"));
            if (!port.BTName.contains(filter))
                continue;
            const QString caption = QString::fromLatin1(row.CaptionName);
            applyRow(row);
            item.BTQorModem = true;
            item.Caption = BuildBTCaption(caption, port.Name, port.BTName);
            item.AliasName = StripCaptionPlaceholders(caption) + QStringLiteral(" (") + port.BTName + QLatin1Char(')');
            item.ShortCaption = BuildShortCaption(QString::fromLatin1(row.ShortCaptionName), port.Name, port.BTName);
            return item;
        }
        // No row matched. For example, "rfcomm0" with service name "Phone" gets "rfcomm0
        // [Bluetooth Phone]", and an empty service name gives "rfcomm0 [Bluetooth]".
        item.Caption = port.Name + QStringLiteral(" [Bluetooth")
            + (port.BTName.isEmpty() ? QString() : QLatin1Char(' ') + port.BTName) + QLatin1Char(']');
        item.AliasName = port.BTName;
        return item;
    }
    // Built-in ports are never matched against the modem table.
    if (port.BuiltIn) {
        item.RealComport = true;
        item.Caption = port.Name + QStringLiteral(" [serial port]");
        return item;
    }
    if (port.Usb.Present) {
        // A negative index means no known modem, and the port falls through to the plain caption
        // below.
        const int rowIndex = FindKnownModem(port.Usb.VID, port.Usb.PID, port.Usb.Description, port.Usb.ChipType);
        if (rowIndex >= 0) {
            const TDeviceLabelCONSTArray &row = IsmertModemekConstLista[rowIndex];
            const QString caption = QString::fromLatin1(row.CaptionName);
            applyRow(row);
            item.UsbQorModem = true;
            item.EnabledMoreModemSettings = true;
            item.ShortCaption = BuildShortCaption(QString::fromLatin1(row.ShortCaptionName), port.Name, QString());
            item.Caption = BuildBTCaption(caption, port.Name, QString());
            item.AliasName = StripCaptionPlaceholders(caption);
            return item;
        }
    }
    // A plain port: named by what the chip calls itself, else by its driver.
    const QString what = !port.Usb.Description.isEmpty() ? port.Usb.Description : port.Driver;
    // For example, "ttyUSB0" with description "FT232R USB UART" becomes "ttyUSB0 [FT232R USB
    // UART]"; with neither a description nor a driver the caption is the bare name.
    item.Caption = what.isEmpty() ? port.Name : port.Name + QStringLiteral(" [") + what + QLatin1Char(']');
    item.AliasName = port.Usb.Description;
    return item;
}

// Static and touches no member, so it can run off the main thread and hand its result to Apply.
// System ports come out sorted by name, followed by the extras in the order given.
QList<TAppPortItem> TAppPortList::Scan(const QList<TAppExtraPort> &extras, const TPortScanRoots &roots)
{
    // Stable names: /dev/serial/by-id/usb-FTDI_..._A1B2-if00-port0 -> /dev/ttyUSB0.
    QList<QPair<QString, QString>> byId; // canonical device, by-id name
    // Each by-id entry is resolved once up front so every system port can be matched by its
    // canonical device path. A missing folder gives an empty list, and then no port gets a stable
    // name.
    const QDir dir(roots.ByIdFolder());
    for (const QString &name : dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        byId.append({canonical(dir.filePath(name)), name});

    QList<TAppPortItem> items;
    for (const TSysPort &port : ReadSysPorts(roots)) {
        TAppPortItem item = ItemFromSysPort(port);
        const QString device = canonical(item.SystemLocation);
        // There is no break, so when several by-id names resolve to the same device, the last one
        // in name order is kept.
        for (const auto &[dev, name] : byId)
            if (dev == device)
                item.ByIdName = name;
        if (!item.ByIdName.isEmpty()) {
            // The stable name carries the adapter's own serial number.
            item.ComportNev = dir.filePath(item.ByIdName);
            item.Identity = QStringLiteral("by-id:") + item.ByIdName;
        } else {
            // A chip with a serial number is that chip wherever it is plugged in; without
            // one, only the device node tells (and a re-plugged adapter gets a new node).
            if (port.Usb.Present && !port.Usb.SerialNumber.isEmpty())
                item.Identity = QStringLiteral("usb:%1:%2:%3")
                                    .arg(port.Usb.VID, 4, 16, QLatin1Char('0'))
                                    .arg(port.Usb.PID, 4, 16, QLatin1Char('0'))
                                    .arg(port.Usb.SerialNumber);
            else
                item.Identity = QtSerialLine::NodeIdentity(device);
        }
        // Another program's lock file says the port is taken; Bluetooth ports are not
        // looked at (as a test would make the link connect).
        item.OutUsed = !port.Bluetooth && PortLockedByOther(port.Name, roots.LockDirs);
        items.append(item);
    }
    // The comparison ignores case and uses ComportNev, which is the by-id path for ports that have
    // one. Sorting happens before the extras are appended, so extras always come last.
    std::sort(items.begin(), items.end(), [](const TAppPortItem &a, const TAppPortItem &b) {
        return a.ComportNev.compare(b.ComportNev, Qt::CaseInsensitive) < 0;
    });
    for (const TAppExtraPort &extra : extras) {
        if (extra.Path.isEmpty())
            continue;
        // An extra already listed under its name or device path is skipped, as is one whose path
        // does not exist now. It stays in m_extras, so the next scan tries it again.
        const bool dup = std::any_of(items.begin(), items.end(), [&](const TAppPortItem &i) {
            return i.ComportNev == extra.Path || i.SystemLocation == extra.Path;
        });
        if (dup || !QFileInfo::exists(extra.Path))
            continue;
        TAppPortItem item;
        item.ComportNev = extra.Path;
        item.SystemLocation = extra.Path;
        item.Extra = true;
        item.Simulated = extra.Simulated;
        item.Caption = ExtraCaption(extra);
        // Extras carry no by-id name or USB data, so only their device node identifies them.
        item.Identity = QtSerialLine::NodeIdentity(canonical(extra.Path));
        items.append(item);
    }
    return items;
}

// Extras are unique by path. A second add with the same path but a different Simulated flag is
// ignored, and the first entry is kept.
void TAppPortList::AddExtraPort(const TAppExtraPort &extra)
{
    for (const TAppExtraPort &e : m_extras)
        if (e.Path == extra.Path)
            return;
    m_extras.append(extra);
}

// Scans with the stored extras and roots on the calling thread, then takes the result in with
// Apply, which fires every list event.
void TAppPortList::Refresh() { Apply(Scan(m_extras, m_roots)); }

bool TAppPortList::RefreshComportListAndUSBModemToList(bool aCheckUsedState, bool aNotListCreateList,
                                                       bool aRefreshPortSiblingsIfNeed,
                                                       bool aRefreshBTInfoAndModemStates)
{
    // aCheckUsedState has no effect. The early return below refuses a refresh before the first
    // Apply unless aNotListCreateList is set.
    Q_UNUSED(aCheckUsedState)
    if (!m_listCreateOk && !aNotListCreateList)
        return false;
    // The marks are cleared before Refresh because Apply copies TestRefreshCompleted from the old
    // item; it therefore carries the cleared value forward.
    if (aRefreshBTInfoAndModemStates)
        for (TAppPortItem &i : m_items)
            i.TestRefreshCompleted = false;
    Refresh();
    // This must run after Refresh, because Apply sets ItemIsNew to false for a device that is
    // still there; setting it here makes such modems count as new again.
    if (aRefreshPortSiblingsIfNeed)
        for (TAppPortItem &i : m_items)
            if (i.Present && !i.OutUsed && i.UsbQorModem && i.TypeID == 100 && i.SiblingComportNev.isEmpty())
                i.ItemIsNew = true;
    return !m_items.isEmpty();
}

// Applies the predicate to every item, including ports that are away. OnChanged is told once, and
// only when some item's flag actually changed.
void TAppPortList::SetVisibility(const std::function<bool(const TAppPortItem &)> &visible)
{
    bool changed = false;
    for (TAppPortItem &i : m_items) {
        const bool v = visible(i);
        changed |= i.Visible != v;
        i.Visible = v;
    }
    if (changed && OnChanged)
        OnChanged(this);
}

void TAppPortList::SetAllItemVisibleState(bool visible)
{
    SetVisibility([visible](const TAppPortItem &) { return visible; });
}

void TAppPortList::SetVisibleOnOnlyQorCompatible()
{
    SetVisibility([](const TAppPortItem &i) { return i.IsQorCompatible(); });
}

void TAppPortList::SetVisibleOnOnlyCompatible()
{
    // A port named on the command line or in the settings (a simulator's link) is what the
    // user asked for, so it stays too.
    SetVisibility([](const TAppPortItem &i) { return i.IsQorCompatible() || i.RealComport || i.Extra; });
}

// Iterates a copy, so a link that unregisters itself in OnBeforeDestroy does not disturb the loop.
TAppPortList::~TAppPortList()
{
    const QList<TCommPortListEventLink *> links = FEventLinksList;
    for (TCommPortListEventLink *link : links)
        if (link->OnBeforeDestroy)
            link->OnBeforeDestroy(this);
}

// Null and duplicate registrations are ignored, so each link is called once per event.
void TAppPortList::RegisterEventLink(TCommPortListEventLink *link)
{
    if (link && !FEventLinksList.contains(link))
        FEventLinksList.append(link);
}

void TAppPortList::UnRegisterEventLink(TCommPortListEventLink *link) { FEventLinksList.removeAll(link); }

// Calls each registered link's member, then the list's own callback, with the same arguments.
// type_identity_t keeps Args deduced from the own callback only, so a passed argument converts
// instead of breaking deduction.
template <typename Member, typename... Args>
void TAppPortList::Fire(Member member, std::function<void(TAppPortList *, Args...)> &own,
                        std::type_identity_t<Args>... args)
{
    // A listener may unregister itself (or another) while it is called.
    const QList<TCommPortListEventLink *> links = FEventLinksList;
    // The contains check skips a link that an earlier listener removed during this same firing. A
    // link added meanwhile is not called until the next event.
    for (TCommPortListEventLink *link : links)
        if (FEventLinksList.contains(link) && link->*member)
            (link->*member)(this, args...);
    if (own)
        own(this, args...);
}

// Wait messages are told but not remembered, so LastProgressMessage keeps the last other message,
// and that message is what GetProgressMessage receives as the previous one.
void TAppPortList::SetProgressState(TCommUpdateProgressStates state)
{
    FProgressState = state;
    const QString message = GetProgressMessage(state, FLastProgressMessage);
    if (state != prst_Wait)
        FLastProgressMessage = message;
    Fire(&TCommPortListEventLink::OnUpdateProgressCommList, OnUpdateProgressCommList, message, state);
}

// Replays the steps of a port search from the finished list, not as they happen. Ports that are
// away are skipped entirely.
void TAppPortList::TellProgress(const QList<TAppPortItem> &next, const QList<bool> &isNew)
{
    SetProgressState(prst_IDLE);
    SetProgressState(prst_StartSearchPort);
    bool anyUsb = false;
    for (int k = 0; k < next.size(); ++k) {
        const TAppPortItem &i = next.at(k);
        if (!i.Present)
            continue;
        anyUsb |= i.Usb.Present;
        if (k > 0)
            SetProgressState(prst_SearchPortNext);
        SetProgressState(prst_OKFoundPort);
        // value(k) gives false past the end of isNew, so a short flag list counts the port as
        // already known.
        SetProgressState(isNew.value(k) ? prst_OKFoundPortAndAdd : prst_OkPortIsHere);
        // Bluetooth ports skip the in-use step, matching Scan, which never checks their locks.
        if (!i.BluetoothModem && (isNew.value(k) || i.OutUsed)) {
            SetProgressState(prst_TestPortUsedOther);
            SetProgressState(i.OutUsed ? prst_PortUsedOther : prst_PortOKFree);
        }
    }
    SetProgressState(prst_USBMODEMUpdateSearch);
    // anyUsb counts only present ports that have USB chip data.
    SetProgressState(anyUsb ? prst_USBMODEMFound : prst_USBMODEMNotFound);
    for (const TAppPortItem &i : next) {
        if (!i.Present || !i.Usb.Present)
            continue;
        SetProgressState(prst_USBMODEMStartUpdateItem);
        SetProgressState(prst_TestUSBModemIsQuormatModem);
        SetProgressState(i.UsbQorModem ? prst_QuormatModemFound : prst_USBMODEMNotFound);
        SetProgressState(prst_USBMODEMEndUpdateItem);
    }
    SetProgressState(prst_END);
}

// Merges a scan with the current items by ComportNev. Each scanned item starts present and new. A
// matching old item passes on the network's use, visibility and identity, and passes the
// modem-learned fields only when it was present with the same Identity. Events fire only after
// m_items is replaced, so listeners see the new list.
void TAppPortList::Apply(const QList<TAppPortItem> &scanned)
{
    QStringList removed;
    QStringList arrived;
    QStringList replaced;
    QList<TAppPortItem> next;
    QList<bool> isNew;
    // Taken by value because each item is changed before it is stored.
    for (TAppPortItem item : scanned) {
        item.Present = true;
        item.ItemIsNew = true;
        if (const TAppPortItem *old = FoundItemByComportNev(item.ComportNev)) {
            item.Used = old->Used;
            item.UsedByNode = old->UsedByNode;
            // A filter set on the list holds for the ports it saw.
            item.Visible = old->Visible;
            item.UsedIdentity = old->UsedIdentity;
            // What the modem itself told (its command interface, its other side) holds
            // while the same device is there; everything else comes from this look.
            if (old->Present && old->Identity == item.Identity) {
                item.ItemIsNew = false;
                item.SiblingComportNev = old->SiblingComportNev;
                item.TestRefreshCompleted = old->TestRefreshCompleted;
                if (item.BTQorModem)
                    item.EnabledMoreModemSettings = old->EnabledMoreModemSettings;
            }
            // The network's port is back only when it is the device the network took.
            item.OtherDevice = item.Used && !item.UsedIdentity.isEmpty() && item.Identity != item.UsedIdentity;
            // The cases work out as follows. Present before as the right device and now another
            // device: removed and replaced in the same look. Away before and back as another
            // device: only replaced. Already another device: nothing new is told. Back as the
            // right device after being away or another device: arrived.
            const bool wasThere = old->Present && !old->OtherDevice;
            if (item.OtherDevice) {
                if (wasThere)
                    removed.append(item.ComportNev); // went and came back between two looks
                if (!old->OtherDevice)
                    replaced.append(item.ComportNev);
            } else if (!wasThere) {
                arrived.append(item.ComportNev);
            }
        } else if (m_listCreateOk) {
            // A port plugged in since the first look.
            arrived.append(item.ComportNev);
        }
        isNew.append(item.ItemIsNew);
        next.append(item);
    }
    // Handles old items missing from this scan. A present one is told as removed. Only a used one
    // is kept, as not present and not new; an unused one is dropped.
    for (const TAppPortItem &old : m_items) {
        const bool still = std::any_of(next.begin(), next.end(),
                                       [&](const TAppPortItem &i) { return i.ComportNev == old.ComportNev; });
        if (still)
            continue;
        if (old.Present)
            removed.append(old.ComportNev);
        if (old.Used) {
            // The network still holds this port: keep it, so it is not offered to another
            // network when it comes back.
            TAppPortItem away = old;
            away.Present = false;
            away.ItemIsNew = false;
            next.append(away);
            isNew.append(false);
        }
    }
    // changed covers removals, arrivals, a change in count, and a pairwise comparison of name,
    // caption, presence, other-device and lock state in order. Other field changes, such as
    // visibility alone, do not fire OnChanged here.
    const bool changed = removed.size() + arrived.size() > 0 || next.size() != m_items.size()
        || !std::equal(next.begin(), next.end(), m_items.begin(), m_items.end(),
                       [](const TAppPortItem &a, const TAppPortItem &b) {
                           return a.ComportNev == b.ComportNev && a.Caption == b.Caption && a.Present == b.Present
                               && a.OtherDevice == b.OtherDevice && a.OutUsed == b.OutUsed;
                       });
    // Order: start, swap in, progress replay, end, per-port removals then the removed summary,
    // arrivals then the arrived summary, replacements, and OnChanged last. OnPortReplaced goes
    // only to the list's own callback, not to the links.
    Fire(&TCommPortListEventLink::OnStartUpdateCommList, OnStartUpdateCommList);
    m_items = next;
    // Set before the events, so listeners of this look already see the list as created.
    m_listCreateOk = true;
    TellProgress(m_items, isNew);
    Fire(&TCommPortListEventLink::OnEndUpdateCommList, OnEndUpdateCommList);
    for (const QString &name : removed)
        Fire(&TCommPortListEventLink::OnDevicesPortRemoved, OnDevicesPortRemoved, name);
    if (!removed.isEmpty())
        Fire(&TCommPortListEventLink::OnDevicesRemoved, OnDevicesRemoved);
    for (const QString &name : arrived)
        Fire(&TCommPortListEventLink::OnDevicesPortArrived, OnDevicesPortArrived, name);
    if (!arrived.isEmpty())
        Fire(&TCommPortListEventLink::OnDevicesArrived, OnDevicesArrived);
    for (const QString &name : replaced)
        if (OnPortReplaced)
            OnPortReplaced(this, name);
    if (changed && OnChanged)
        OnChanged(this);
}

// Calls OnChanged after every change, whether or not the callback altered anything.
bool TAppPortList::UpdateItem(const QString &name, const std::function<void(TAppPortItem &)> &change)
{
    TAppPortItem *i = Find(name);
    if (!i)
        return false;
    change(*i);
    if (OnChanged)
        OnChanged(this);
    return true;
}

const TAppPortItem *TAppPortList::FoundItemByComportNev(const QString &name) const
{
    for (const TAppPortItem &i : m_items)
        if (i.ComportNev == name)
            return &i;
    return nullptr;
}

// An exact ComportNev match wins. Otherwise the first item matching by by-id name, full device
// path or tty file name is returned; for example, "ttyUSB0" finds an item whose ComportNev is its
// by-id path. An empty name never matches in this second search.
const TAppPortItem *TAppPortList::FindPort(const QString &name) const
{
    if (const TAppPortItem *i = FoundItemByComportNev(name))
        return i;
    // Also by the stable name alone, the device path or the tty name of older settings.
    for (const TAppPortItem &i : m_items)
        if (!name.isEmpty()
            && (i.ByIdName == name || i.SystemLocation == name || QFileInfo(i.SystemLocation).fileName() == name))
            return &i;
    return nullptr;
}

// Uses the same ComportNev search but returns a mutable pointer into m_items; the pointer becomes
// invalid when m_items changes.
TAppPortItem *TAppPortList::Find(const QString &name)
{
    return const_cast<TAppPortItem *>(FoundItemByComportNev(name));
}

// Order: the preferred port if it is Selectable, then the first Selectable extra, then (with
// auto-select) a USB and then a Bluetooth maker's modem, then any Selectable port. Returns null
// when no port is selectable.
const TAppPortItem *TAppPortList::GetFirstUnUsedModemItem(const QString &preferred) const
{
    if (const TAppPortItem *p = FindPort(preferred); p && p->Selectable())
        return p;
    // Simulated loops and named extras first: they are what the user asked for.
    for (const TAppPortItem &i : m_items)
        if (i.Selectable() && i.Extra)
            return &i;
    if (m_autoSelectQorModem)
        if (const TAppPortItem *q = GetFirstUnUsedQuormatModemItem())
            return q;
    for (const TAppPortItem &i : m_items)
        if (i.Selectable())
            return &i;
    return nullptr;
}

const TAppPortItem *TAppPortList::GetFirstUnUsedQuormatModemItem() const
{
    for (const TAppPortItem &i : m_items)
        if (i.Selectable() && i.UsbQorModem)
            return &i;
    return GetFirstUnUsedQuormatBTModemItem();
}

const TAppPortItem *TAppPortList::GetFirstUnUsedQuormatBTModemItem() const
{
    for (const TAppPortItem &i : m_items)
        if (i.Selectable() && i.BTQorModem)
            return &i;
    return nullptr;
}

const TAppPortItem *TAppPortList::GetFirstUnUsedModemItemBySubTypeID(int subTypeID) const
{
    for (const TAppPortItem &i : m_items)
        if (i.Selectable() && i.SubTypeID == subTypeID)
            return &i;
    return nullptr;
}

// -2 tells an unlisted port apart from a listed one whose SubTypeID is still the default -1.
int TAppPortList::GetSubTypeIDByComportName(const QString &name) const
{
    const TAppPortItem *i = FoundItemByComportNev(name);
    return i ? i->SubTypeID : -2;
}

// Unlike Selectable, this ignores OutUsed, Disabled and Visible. The network's own port is
// included even while it is away.
QList<TAppPortItem> TAppPortList::OfferedPorts(const QString &ownPort) const
{
    QList<TAppPortItem> list;
    for (const TAppPortItem &i : m_items)
        if ((i.Present && !i.Used) || (!ownPort.isEmpty() && i.ComportNev == ownPort))
            list.append(i);
    return list;
}

// Taking a port records the device's current Identity; releasing clears it. Releasing a port that
// is away drops its item, since only its use kept it listed. An unknown name does nothing and does
// not tell OnChanged.
void TAppPortList::SetComportNameUsedState(const QString &name, bool used, int node)
{
    TAppPortItem *i = Find(name);
    if (!i)
        return;
    i->Used = used;
    i->UsedByNode = used ? node : -1;
    i->UsedIdentity = used ? i->Identity : QString();
    i->OtherDevice = false;
    if (!used && !i->Present) {
        m_items.removeIf([&](const TAppPortItem &x) { return x.ComportNev == name; });
    }
    if (OnChanged)
        OnChanged(this);
}

// Both IsUsed and IsPresent return false for a name that is not listed.
bool TAppPortList::IsUsed(const QString &name) const
{
    const TAppPortItem *i = FoundItemByComportNev(name);
    return i && i->Used;
}

bool TAppPortList::IsPresent(const QString &name) const
{
    const TAppPortItem *i = FoundItemByComportNev(name);
    return i && i->Present;
}

} // namespace orvex
