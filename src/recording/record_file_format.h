// SPDX-License-Identifier: GPL-3.0-or-later
// The record data file's parts as one recording writes them: the header values
// (TRecordingFileInfo and the device's identity), what one sample is taken from, and the
// functions that write the header and the two kinds of block items with a QXmlStreamWriter.
// The writer and the reference tests both build the document from these, so the bytes of a
// file written sample by sample equal those of a file written in one pass.
#pragma once

#include "base/local_settings.h"

#include <QDateTime>
#include <QString>
#include <functional>

class QXmlStreamWriter;

namespace orvex {

class THART_GenericMeasBlock;
class TBaseStatusAndErrorHolder;
class TOscilloscopeDataHolderForCorvanePC;
class TParameterItems;
class TVMTHolder;

namespace recfile {
inline constexpr const char *kRoot = "Orvex_Record_Data_file";
inline constexpr const char *kHeader = "Header";
inline constexpr const char *kConfigurationBlocks = "ConfigurationBlocks";
inline constexpr const char *kConfigBlocksItem = "ConfigBlocksItem";
inline constexpr const char *kDataBlocks = "DataBlocks";
inline constexpr const char *kDataBlocksItem = "DataBlocksItem";
inline constexpr const char *kCRCChecksum = "CRC_Checksum";
// Parameters go into configuration blocks as the service level sees them.
inline constexpr quint8 kConfigUserLevel = 17;
// At most this many characters of comments are kept.
inline constexpr int kMaxComments = 50;
// The version from which a stored checksum is checked; older files carry none that counts.
inline constexpr const char *kFirstCheckedVersion = "2.0.0.4";
} // namespace recfile

// Header values of one recording.
class TRecordingFileInfo {
public:
    TRecordingFileInfo() { InitValues(); }

    // Start and end unset, time slice 1, options 0, no comments, no blocks, not valid; no
    // notification.
    void InitValues();
    void Assign(const TRecordingFileInfo &source);

    QDateTime StartDateTime() const { return FStartRecordingDateTime; }
    QDateTime EndDateTime() const { return FEndRecordingDateTime; }
    quint16 TimeSlice() const { return FRecordingTimeSlice; }
    int Options() const { return FRecordingOptions; }
    QString Comments() const { return FRecordingComments; }
    int ConfigBlocksNumber() const { return FRecordingConfigBlockNum; }
    int DataBlocksNumber() const { return FRecordingDataBlockNum; }
    bool ValidOk() const { return FValidOk; }

    // Each stores a value that differs, then marks the record valid and notifies.
    void SetStartDateTime(const QDateTime &v);
    void SetEndDateTime(const QDateTime &v);
    void SetTimeSlice(quint16 v);
    void SetOptions(int v);
    void SetComments(const QString &v);
    void SetConfigBlocksNumber(int v);
    void SetDataBlocksNumber(int v);

    std::function<void(TRecordingFileInfo *sender)> OnChanged;

private:
    template <typename T>
    void Store(T &field, const T &value);

    QDateTime FStartRecordingDateTime;
    QDateTime FEndRecordingDateTime;
    quint16 FRecordingTimeSlice = 1;
    int FRecordingOptions = 0;
    QString FRecordingComments;
    int FRecordingConfigBlockNum = 0;
    int FRecordingDataBlockNum = 0;
    bool FValidOk = false;
};

// The recorded device as the header's "DeviceDatas" carries it.
struct TRecordDeviceData {
    quint16 FactoryID = 0;
    QString FactoryName;
    quint16 TypeID = 0;
    QString TypeName;
    QString SerialNumber;
    QString Tag;
    QString Descriptor;
    QString Messages;
    QDateTime Date;
    quint8 ShortAddress = 0;
};

// Everything the header holds.
struct TRecordHeader {
    QString Version;                    // the program's four-part version
    TMyLocalSettingsInfo LocalSettings; // dates, times and numbers of the whole file
    QDateTime Creation;
    TRecordDeviceData Device;
    TRecordingFileInfo Info;
    bool HasOptions = true;             // the ZR560 writes "OscilloscopeOn"; other devices none
    QString Checksum;                   // empty while the recording runs
};

// What one sample copies: the device's current state. Pointers the device does not have
// stay null; the parameters and the table are needed only for a configuration block.
struct TRecordSampleSource {
    const THART_GenericMeasBlock *MeasValues = nullptr;
    const TBaseStatusAndErrorHolder *Status = nullptr;
    const TOscilloscopeDataHolderForCorvanePC *EchoCurve = nullptr;
    const TParameterItems *Parameters = nullptr;
    TVMTHolder *Table = nullptr;
    // When the parameters' and the table's values last changed; null before any change.
    QDateTime ParametersChanged;
    QDateTime TableChanged;
};

// Date and time texts in the file's own formats and separators.
QString RecordDateText(const QDateTime &when, const TMyLocalSettingsInfo &ls);
// The device's identity block ("DeviceDatas"), shared by the record data file and the markers
// file; the markers file carries no short address.
void WriteRecordDeviceDatas(QXmlStreamWriter &w, const TRecordDeviceData &d, const TMyLocalSettingsInfo &ls,
                            bool withShortAddress);
QString RecordTimeText(const QDateTime &when, const TMyLocalSettingsInfo &ls);
// A "Date" and "Time" pair (or the two halves of "Start"/"End") back as a date-time.
bool ParseRecordDateTime(const QString &date, const QString &time, const TMyLocalSettingsInfo &ls,
                         QDateTime &out);
// "Start"/"End": the date text, "@", the time text, without blanks.
QString RecordMomentText(const QDateTime &when, const TMyLocalSettingsInfo &ls);
bool ParseRecordMomentText(const QString &text, const TMyLocalSettingsInfo &ls, QDateTime &out);

// Compares two dotted version texts part by part as numbers ("10.0.0.0" is after
// "2.0.0.4"); a missing part counts as 0, a part that is not a number sorts first.
int CompareVersionTexts(const QString &a, const QString &b);
// Whether a file of this version carries a checksum that is checked.
bool VersionHasCheckedChecksum(const QString &version);

// The "Header" element with its six children.
void WriteRecordHeaderElement(QXmlStreamWriter &w, const TRecordHeader &header);

// A "ConfigBlocksItem" with "Parameters" and "VolumeMassTable". False, with the reason, when
// either could not be filled; the writer's output is then not to be used.
bool WriteConfigBlockItem(QXmlStreamWriter &w, int id, const QDateTime &when, const TRecordSampleSource &src,
                          const TMyLocalSettingsInfo &ls, QString *why);
// A "DataBlocksItem" with "MeasureValues", "OscilloData" (withEchoCurve) and
// "AdditionalStatusData". False, with the reason, when a part could not be filled.
bool WriteDataBlockItem(QXmlStreamWriter &w, int id, const QDateTime &when, const TRecordSampleSource &src,
                        bool withEchoCurve, const TMyLocalSettingsInfo &ls, QString *why);

} // namespace orvex
