// SPDX-License-Identifier: GPL-3.0-or-later
// TQorGenericSettingsFiles: the node window's "Save Settings to file..." and "Load
// Settings from file..." for the maker's transmitters other than the ZR560. Saving reads
// P00 to P99 and saves what the device answered; loading reads them, matches the file
// against them and writes, inside the remote session (asking for the password when the
// device has one), only the values the device does not hold, then tells what the device
// took. Every exchange is one of the network's single-device batches, so the node window's
// waiting window and error questions serve them. The object ends itself when it is done.
#pragma once

#include "network/network_types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QTimer;

namespace orvex {

class THARTNetwork;
class TDev_HartQorGeneric;
class TQorGenericParameterFiles;

class TQorGenericSettingsFiles : public QObject {
    Q_OBJECT
public:
    // For the device at devIndex of the network; parent shows the questions and owns the object.
    TQorGenericSettingsFiles(QWidget *parent, THARTNetwork *network, int devIndex);
    ~TQorGenericSettingsFiles() override;

    // The device at the index is one of the maker's other transmitters.
    static bool Fits(THARTNetwork *network, int devIndex);

    // Start; false (and nothing started) when the network is busy or the device does not fit.
    bool StartSave();
    bool StartLoad();

    // At the end (also after a refusal or a cancel): true when the file was saved, or the
    // file's values reached the device (or it held them already).
    std::function<void(bool ok)> OnFinished;

private:
    TDev_HartQorGeneric *Slot() const;
    bool RunBatch(TSystemStatus status, std::function<void(bool ok)> then);
    void CheckBatchEnd();
    bool ReadParams(std::function<void(bool ok)> then);
    void SaveAfterRead();
    void LoadAfterRead();
    void ApplyAndWrite(TQorGenericParameterFiles &files);
    void AskPasswordAndWrite();
    void Write(uint16_t password);
    void WriteEnded(bool ok);
    void Finish(bool ok);

    QPointer<QWidget> FParent;
    THARTNetwork *FNet;
    int FDevIndex;
    QTimer *FWatch;
    std::function<void(bool)> FThen;
    QList<int> FWritten;
    QList<float> FWanted;
    int FApplied = 0;
    bool FFinished = false;
};

} // namespace orvex
