// SPDX-License-Identifier: GPL-3.0-or-later
// A ZR560's recorded parts without a device: values that change from sample to sample, a
// fake clock, the header of a test recording, the one-pass form of a whole document and an
// independent checksum, so the writer's incremental bytes can be compared with them.
#pragma once

#include "recording/record_file_format.h"
#include "recording/recording_holders.h"
#include "recording/recording_sampler.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace recrig {

using namespace orvex;

struct FakeDevice {
    FakeDevice();
    THART_QorZR560MeasBlock meas;
    TAdditionalTransmitterStatusAndErrorZR560 status;
    TOscilloscopeDataHolderForCorvanePC echo;
    TParameterHolder params;
    TVMTHolder table;
    QDateTime paramsChanged;
    QDateTime tableChanged;
    int echoBlocks = 8;

    // The state of sample n (the same n gives the same state).
    void SetSample(int n);
    TRecordSampleSource Source();
};

class FakeClock : public IRecordingClock {
public:
    explicit FakeClock(const QDateTime &start) : now(start) {}
    QDateTime Now() const override { return now; }
    void Advance(qint64 seconds) { now = now.addSecs(seconds); }
    QDateTime now;
};

// Fixed, manual local settings (the system's would make the bytes depend on the machine).
TMyLocalSettingsInfo TestLocalSettings(QChar decimal = QLatin1Char('.'));
TRecordHeader TestHeader(const QDateTime &start, bool echo = true);

// A sample as the one-pass document writes it.
struct SampleRecord {
    int n;             // FakeDevice state
    QDateTime when;
    bool withConfig;
};
// The whole document in one QXmlStreamWriter pass, with the header's counts and checksum as
// given.
QByteArray OnePassDocument(TRecordHeader header, const QList<SampleRecord> &samples, bool echo);

// The file checksum computed from the rule itself: below the root, every element's attribute
// values in file order, then its text when it has no child element and is not only
// whitespace, as UTF-16LE, through a bit-by-bit CRC-32; "CRC_Checksum" is taken as empty.
quint32 IndependentChecksum(const QByteArray &xml);
// The document with "CRC_Checksum" set to the checksum of its content (after a test changed it).
QByteArray Reseal(const QByteArray &xml);

QByteArray ReadAll(const QString &path);
bool WriteAll(const QString &path, const QByteArray &bytes);

} // namespace recrig
