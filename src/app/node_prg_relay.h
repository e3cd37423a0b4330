// SPDX-License-Identifier: GPL-3.0-or-later
// TNodePrgRelay: what the node window hands to the programming window open on its
// network. The network's events stay with the node window; while a programming window is
// open, the batch events of its device and the events only that window hears go to it.
// The node window's "Load Settings from file..." and "Save Settings to file..." open the
// device's programming window and run its kind's settings-file action there.
#pragma once

#include "network/network_types.h"

#include <QString>

namespace orvex {

class TNodeListForm;
class THARTGenericPrgWForm;
class THARTNetwork;

class TNodePrgRelay {
public:
    explicit TNodePrgRelay(TNodeListForm &form);

    // The programming window open on the network, if any.
    THARTGenericPrgWForm *OpenWindow() const;
    // The events only a programming window hears (device answers of its batches, a
    // batch's cancel question, the repeat timer).
    void Hook(THARTNetwork &network);

    // The network's batch events: each returns true when the open window took it.
    bool BatchStart(int devIndex, int total, TSystemStatus status);
    bool BatchProgress(bool request, int devIndex, int total, int position, int cmd, const QString &error);
    bool BatchError(const QString &text, int devIndex, TRetryErrorMode &mode);
    void BatchEnd(bool error, int refused);
    void BatchEndCancel(int devIndex, int total, int position);

    // The device in the row keeps its settings in files.
    bool SettingsFilesFit(int row) const;
    bool SaveSettingsToFile(int row, bool readFirst);
    bool LoadSettingsFromFile(int row);

private:
    // The row's programming window, opened when it is not.
    THARTGenericPrgWForm *SettingsFilesWindow(int row);

    TNodeListForm &FForm;
};

} // namespace orvex
