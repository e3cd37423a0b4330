// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_viewer_model.h"

#include "base/bounded_file.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>

namespace orvex {

namespace {

// The file's start that recognition looks at: the declaration line, and the root element
// within this many bytes (comments or processing instructions before it included).
constexpr qint64 kHeadBytes = 1024;
constexpr qint64 kRootSearchBytes = 64 * 1024;
// One data block item read back for its echo curve: a full ZR560 curve takes a few
// kilobytes; anything far beyond that is not one of ours.
constexpr qint64 kMaxItemBytes = 4 * 1024 * 1024;
const QByteArray kItemOpen = QByteArrayLiteral("<DataBlocksItem");
const QByteArray kItemClose = QByteArrayLiteral("</DataBlocksItem>");

// True when the byte right after the tag name ends the name, so a longer element name with the
// same start is not counted; false when the tag reaches the chunk's end and that byte is not there
// yet. Example: the tag found at 10 in a 25-byte chunk puts next at 25, which is past the last
// byte, so the answer is false.
bool itemOpenAt(const QByteArray &chunk, qsizetype at)
{
    const qsizetype next = at + kItemOpen.size();
    if (next >= chunk.size())
        return false;
    const char c = chunk.at(next);
    return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r';
}

// Gives "-" for an invalid moment, else the long date and the short time in the default locale,
// joined by a blank.
QString dateTimeText(const QDateTime &when)
{
    if (!when.isValid())
        return QStringLiteral("-");
    const QLocale locale;
    return locale.toString(when.date(), QLocale::LongFormat) + QLatin1Char(' ')
           + locale.toString(when.time(), QLocale::ShortFormat);
}

} // namespace

// Types not listed here, such as ft_Error, show as "-".
QString FileTypeName(TFileTypes type)
{
    switch (type) {
    case ft_UnknowFile: return QStringLiteral("Unknown");
    case ft_VMTFile: return QStringLiteral("Volume Mass Table file (VMT data file)");
    case ft_ParameterFile: return QStringLiteral("Parameters file");
    case ft_EchoMapFile: return QStringLiteral("Echo map file");
    case ft_MarkersFile: return QStringLiteral("Markers file");
    case ft_RecordFile: return QStringLiteral("Record data file");
    default: return QStringLiteral("-");
    }
}

// Gives ft_Error when the path is missing, not a file, unreadable, malformed before its root
// element, or has no root within the search limit. Gives ft_UnknowFile when the first line, within
// the first kHeadBytes, lacks an XML declaration, or when the root is some other element. The rest
// of the file is never parsed here.
TFileTypes RecogniseRecordingFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return ft_Error;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ft_Error;
    const QByteArray head = file.read(kHeadBytes);
    const QString firstLine = QString::fromUtf8(head).section(QLatin1Char('\n'), 0, 0);
    if (!firstLine.contains(QLatin1String("<?xml")) || !firstLine.contains(QLatin1String("?>")))
        return ft_UnknowFile;

    // Only as far as the root element: the rest is the loader's to judge.
    if (!file.seek(0))
        return ft_Error;
    // The reader starts with no data, so its first readNext is Invalid with
    // PrematureEndOfDocumentError, and that is what feeds it. It is fed 4096 bytes at a time. Once
    // fed reaches kRootSearchBytes, which takes 16 reads, and no start element has appeared, the
    // answer is ft_Error.
    QXmlStreamReader r;
    // With namespace processing off, a prefixed root name is compared as written, prefix included.
    r.setNamespaceProcessing(false);
    qint64 fed = 0;
    while (true) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (r.name() == QLatin1String(markersfile::kRoot))
                return ft_MarkersFile;
            if (r.name() == QLatin1String(recfile::kRoot))
                return ft_RecordFile;
            return ft_UnknowFile;
        }
        // A document type declaration before the root is not one of the recognised files.
        if (t == QXmlStreamReader::DTD)
            return ft_UnknowFile;
        if (t == QXmlStreamReader::Invalid) {
            // Only running out of data leads to more reading; any other parse error means a broken
            // file.
            if (r.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                return ft_Error;
            if (fed >= kRootSearchBytes || file.atEnd())
                return fed == 0 ? ft_UnknowFile : ft_Error;
            const QByteArray more = file.read(4096);
            if (more.isEmpty())
                return ft_Error;
            fed += more.size();
            r.addData(more);
        }
    }
}

// --- the model ---------------------------------------------------------------------------

TRecordViewerModel::TRecordViewerModel() = default;
TRecordViewerModel::~TRecordViewerModel() = default;

// Returns every field to the empty state. The open methods call it first and again on each
// failure, so a failed open never leaves part of a file loaded.
void TRecordViewerModel::Close()
{
    FFileType = ft_NotDefined;
    FFileName.clear();
    FHeader = TRecordHeader();
    FItems.DelAllItem();
    FMarkers = TMarkersFileContent();
    FEchoOffsets.clear();
    FConfigAt.clear();
    FFileSize = 0;
    FFileModified = QDateTime();
}

// Exchanges every field that Close resets, so the two models trade their whole state, loaded file
// included.
void TRecordViewerModel::Swap(TRecordViewerModel &other) noexcept
{
    std::swap(FFileType, other.FFileType);
    FFileName.swap(other.FFileName);
    std::swap(FHeader, other.FHeader);
    std::swap(FItems, other.FItems);
    std::swap(FMarkers, other.FMarkers);
    FEchoOffsets.swap(other.FEchoOffsets);
    FConfigAt.swap(other.FConfigAt);
    std::swap(FFileSize, other.FFileSize);
    FFileModified.swap(other.FFileModified);
}

// Loads the samples without their echo curves and then indexes where each curve sits in the file.
// FFileName must be set before IndexEchoCurves, which opens it. The size and modification time
// taken here are what LoadEchoCurve later compares, to notice a file changed since opening. A
// failed index turns the result into rlr_BlockError and closes the model.
TRecordLoadStatus TRecordViewerModel::OpenRecordFile(const QString &path,
                                                     const std::function<bool(const QString &, int, int)> &progress)
{
    Close();
    TRecordLoadOptions options;
    options.KeepEchoCurves = false;
    options.Progress = progress;
    TRecordLoadStatus st = TRecordFileReader::Load(path, FHeader, FItems, options);
    if (!st.Ok()) {
        Close();
        return st;
    }
    const QFileInfo info(path);
    FFileSize = info.size();
    FFileModified = info.lastModified();
    FFileName = path;
    FFileType = ft_RecordFile;
    QString why;
    if (HasEchoCurves() && !IndexEchoCurves(&why)) {
        st.Result = TRecordLoadResult::rlr_BlockError;
        st.Detail = why;
        Close();
        return st;
    }
    // Each entry is the index of the latest sample, at or before it, that carries configuration
    // data, or -1 when none does. Example: five samples with configuration at 0 and 3 give [0, 0,
    // 0, 3, 3].
    FConfigAt.assign(size_t(FItems.Count()), -1);
    int last = -1;
    for (int i = 0; i < FItems.Count(); ++i) {
        if (FItems.Items(i)->ConfigDataIsPresent())
            last = i;
        FConfigAt[size_t(i)] = last;
    }
    return st;
}

// Records the byte offset of every data block item's opening tag, in file order, reading 1 MiB at
// a time. carryStart is the file offset of chunk[0]. The last kItemOpen.size() bytes of each chunk
// are carried into the next one, so a tag split across reads is still found. The loop also ends
// when a read adds no bytes. Finding more than kMaxSamples tags fails.
bool TRecordViewerModel::IndexEchoCurves(QString *why)
{
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    FEchoOffsets.clear();
    FEchoOffsets.reserve(size_t(FItems.Count()));
    QByteArray carry;
    qint64 carryStart = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = carry + file.read(1 << 20);
        if (chunk.size() == carry.size())
            break;
        qsizetype at = 0;
        while ((at = chunk.indexOf(kItemOpen, at)) >= 0) {
            // An occurrence at the chunk's very end is looked at again with the next chunk.
            if (at + kItemOpen.size() >= chunk.size())
                break;
            if (itemOpenAt(chunk, at)) {
                // The cap is checked before the push, so at most kMaxSamples offsets are kept.
                if (FEchoOffsets.size() >= size_t(TRecordFileReader::kMaxSamples)) {
                    *why = QStringLiteral("Too many samples.");
                    return false;
                }
                FEchoOffsets.push_back(carryStart + at);
            }
            at += kItemOpen.size();
        }
        // Starts in the last bytes were not judged yet: they are looked at again with the
        // next chunk; every earlier one was.
        const qsizetype keep = std::min<qsizetype>(kItemOpen.size(), chunk.size());
        // Example: a first chunk of 1048576 bytes keeps its last 15 bytes, so the next chunk's
        // offset 0 is file offset 1048561. A tag starting in those 15 bytes was skipped above by
        // the break and is judged only in the next chunk, so no tag is counted twice.
        carryStart += chunk.size() - keep;
        carry = chunk.right(keep);
    }
    return true;
}

// Reads the item at the stored offset, in 64 KiB pieces, until its closing tag turns up, giving up
// past kMaxItemBytes or at the file's end. The item is then parsed on its own as a small XML
// document. Its ID, date and time must match the loaded sample, so an offset that points to
// another item is refused rather than showing the wrong curve.
bool TRecordViewerModel::LoadEchoCurve(int index, TOscilloscopeDataHolderForCorvanePC &holder, QString *why) const
{
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const TRecordingRecordItem *item = FItems.Items(index);
    if (!HasEchoCurves() || !item)
        return fail(QStringLiteral("The file holds no echo curves."));
    if (size_t(index) >= FEchoOffsets.size())
        return fail(QStringLiteral("The echo curve of this sample was not found in the file."));
    const QFileInfo info(FFileName);
    // A file whose size or modification time differs from the moment of opening may have moved its
    // items, so the stored offsets are not trusted.
    if (!info.exists() || info.size() != FFileSize || info.lastModified() != FFileModified)
        return fail(QStringLiteral("The file changed since it was opened: open it again."));
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(FEchoOffsets[size_t(index)]))
        return fail(QStringLiteral("The file cannot be read: ") + file.errorString());
    QByteArray bytes;
    qsizetype end = -1;
    while (end < 0 && bytes.size() < kMaxItemBytes && !file.atEnd()) {
        // Each search restarts kItemClose.size() bytes before the newly read data, so a closing
        // tag split between two reads is still found.
        const qsizetype from = std::max<qsizetype>(0, bytes.size() - kItemClose.size());
        bytes += file.read(64 * 1024);
        end = bytes.indexOf(kItemClose, from);
    }
    if (end < 0)
        return fail(QStringLiteral("The echo curve of this sample was not found in the file."));
    // Bytes after the closing tag belong to the next item and would make the document fail to
    // parse.
    bytes.truncate(end + kItemClose.size());
    QDomDocument doc;
    if (!doc.setContent(bytes, false))
        return fail(QStringLiteral("The echo curve of this sample cannot be read."));
    const QDomElement e = doc.documentElement();
    QDateTime when;
    bool idOk = false;
    const int id = e.attribute(QStringLiteral("ID")).toInt(&idOk);
    if (!idOk || id != item->Data().ID()
        || !ParseRecordDateTime(e.attribute(QStringLiteral("Date")), e.attribute(QStringLiteral("Time")),
                                FHeader.LocalSettings, when)
        || when != item->RecordingDateTime())
        return fail(QStringLiteral("The echo curve of this sample was not found in the file."));
    if (!holder.LoadFromXml(e.firstChildElement(QStringLiteral("OscilloData")), FHeader.LocalSettings.DecimalSeparator())
             .Ok())
        return fail(QStringLiteral("The echo curve of this sample cannot be read."));
    return true;
}

// The markers are loaded into a local value and moved into the model only on success. Because the
// model is closed first, a failure leaves it empty, and errorText is cleared when the load works.
bool TRecordViewerModel::OpenMarkersFile(const QString &path, QString *errorText)
{
    Close();
    TMarkersFileContent content;
    const TMarkersLoadStatus st = LoadMarkersFile(path, content);
    if (!st.Ok()) {
        if (errorText)
            *errorText = st.Text();
        return false;
    }
    FMarkers = std::move(content);
    FFileName = path;
    FFileType = ft_MarkersFile;
    if (errorText)
        errorText->clear();
    return true;
}

TUzemModType TRecordViewerModel::MoreInfoMode() const
{
    switch (FFileType) {
    case ft_RecordFile: return UMode_RecordFile;
    case ft_MarkersFile: return UMode_MarkersFile;
    default: return UMode_NotDefined;
    }
}

QString TRecordViewerModel::VersionText() const
{
    switch (FFileType) {
    case ft_RecordFile: return FHeader.Version;
    case ft_MarkersFile: return FMarkers.Version;
    default: return QString();
    }
}

QDateTime TRecordViewerModel::CreationTime() const
{
    switch (FFileType) {
    case ft_RecordFile: return FHeader.Creation;
    case ft_MarkersFile: return FMarkers.Creation;
    default: return QDateTime();
    }
}

// Gives -1 for an index out of range, for a sample with no configuration block at or before it,
// and always for a markers file, whose table stays empty.
int TRecordViewerModel::ConfigSampleFor(int index) const
{
    if (index < 0 || size_t(index) >= FConfigAt.size())
        return -1;
    return FConfigAt[size_t(index)];
}

// Builds the groups for the loaded file. Record files always get a device group with the short
// address. Markers files get a device group only when they hold a device. The time slice is padded
// to two digits, so 5 shows as "05 minute".
QList<TMoreInfoGroup> TRecordViewerModel::MoreInfo() const
{
    QList<TMoreInfoGroup> groups;
    if (!Loaded())
        return groups;
    groups.append({QStringLiteral("File info"),
                   {{QStringLiteral("Create date:"), dateTimeText(CreationTime())},
                    {QStringLiteral("Version:"), VersionText()},
                    {QStringLiteral("File type:"), FileTypeName(FFileType)}}});

    const bool record = FFileType == ft_RecordFile;
    const bool withDevice = record || FMarkers.HasDevice;
    if (withDevice) {
        const TRecordDeviceData &d = record ? FHeader.Device : FMarkers.Device;
        TMoreInfoGroup dev{QStringLiteral("Device identity"),
                           {{QStringLiteral("Manufacturer:"),
                             QStringLiteral("%1 (%2)").arg(d.FactoryName).arg(d.FactoryID)},
                            {QStringLiteral("Device type:"), QStringLiteral("%1 (%2)").arg(d.TypeName).arg(d.TypeID)},
                            {QStringLiteral("Serial number:"), d.SerialNumber},
                            {QStringLiteral("Tag:"), d.Tag},
                            {QStringLiteral("Descriptor:"), d.Descriptor},
                            {QStringLiteral("Message:"), d.Messages},
                            {QStringLiteral("Date:"), QLocale().toString(d.Date.date(), QLocale::ShortFormat)}}};
        if (record)
            dev.Lines.append({QStringLiteral("Short address:"), QString::number(d.ShortAddress)});
        groups.append(dev);
    }
    if (record) {
        const TRecordingFileInfo &info = FHeader.Info;
        groups.append({QStringLiteral("Recording info"),
                       {{QStringLiteral("Date and time of start:"), dateTimeText(info.StartDateTime())},
                        {QStringLiteral("Date and time of stop:"), dateTimeText(info.EndDateTime())},
                        {QStringLiteral("Time slice:"),
                         QStringLiteral("%1 minute").arg(int(info.TimeSlice()), 2, 10, QLatin1Char('0'))},
                        {QStringLiteral("Data blocks:"), QString::number(info.DataBlocksNumber())},
                        {QStringLiteral("Configuration blocks:"), QString::number(info.ConfigBlocksNumber())},
                        {QStringLiteral("Comments:"), info.Comments()}}});
    } else {
        groups.append({QStringLiteral("Markers info"),
                       {{QStringLiteral("Record number:"), QString::number(FMarkers.Points.size())}}});
    }
    return groups;
}

// --- the player ----------------------------------------------------------------------------

TViewerQtTimer::TViewerQtTimer() : FTimer(std::make_unique<QTimer>())
{
    // The timeout is passed on only while OnTimeout is set, so the owner can unhook it by clearing
    // that callback.
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
        if (OnTimeout)
            OnTimeout();
    });
}

TViewerQtTimer::~TViewerQtTimer() = default;

void TViewerQtTimer::Start(int intervalMs)
{
    FTimer->start(intervalMs);
}

void TViewerQtTimer::Stop()
{
    FTimer->stop();
}

bool TViewerQtTimer::Active() const
{
    return FTimer->isActive();
}

// With no timer given, a Qt timer is used. Every timeout becomes a Tick.
TRecordPlayer::TRecordPlayer(std::unique_ptr<TViewerPlayerTimer> timer)
    : FTimer(timer ? std::move(timer) : std::make_unique<TViewerQtTimer>())
{
    FTimer->OnTimeout = [this] { Tick(); };
}

// The callback is cleared before stopping, so no Tick can reach a player being destroyed.
TRecordPlayer::~TRecordPlayer()
{
    FTimer->OnTimeout = nullptr;
    FTimer->Stop();
}

// Speed s gives kMs[s - 1] milliseconds, so a higher speed means a shorter interval. Speed 1 gives
// 10000 ms and speed 7 gives 1000 ms when in range. An out-of-range speed gives 0, which SetSpeed
// treats as refused.
int TRecordPlayer::IntervalForSpeed(int speed)
{
    static constexpr int kMs[kMaxSpeed] = {10000, 5000, 4000, 3000, 2000, 1500, 1000, 900, 800, 700,
                                           600,   500,  400,  300,  200,  100,  50,   40,  20,  10};
    if (speed < kMinSpeed || speed > kMaxSpeed)
        return 0;
    return kMs[speed - 1];
}

// A new count stops playback, clamps a negative count to 0 and clears the selection.
void TRecordPlayer::SetCount(int count)
{
    Stop();
    FCount = std::max(0, count);
    FSelected = -1;
    FPlayIndex = 0;
}

// An index outside the samples clears the selection. While playing, the play position is left
// alone so playback goes on from where it is. Unlike Select, this does not call OnSelect.
void TRecordPlayer::SetSelected(int index)
{
    FSelected = index >= 0 && index < FCount ? index : -1;
    if (!Playing() && FSelected >= 0)
        FPlayIndex = FSelected;
}

// OnStateChanged fires only on a real change.
void TRecordPlayer::SetState(TPlayModeState state)
{
    if (FState == state)
        return;
    FState = state;
    if (OnStateChanged)
        OnStateChanged(state);
}

void TRecordPlayer::Select(int index)
{
    FPlayIndex = index;
    FSelected = index;
    if (OnSelect)
        OnSelect(index);
}

// Asking for the state already running returns true and does not restart. Playback goes on from
// the selection unless nothing is selected or the selection is the last sample in that direction;
// then the first sample is selected and shown. Example: going forward through 10 samples with 9
// selected jumps to 0, while with 4 selected the first tick shows 5.
bool TRecordPlayer::Start(TPlayModeState state)
{
    if (FState == state)
        return true;
    Stop();
    if (FCount <= 0)
        return false;
    const bool forward = state == PMS_PlayForward;
    const int first = forward ? 0 : FCount - 1;
    const int last = forward ? FCount - 1 : 0;
    const bool fromEnd = FSelected < 0 || FSelected == last;
    SetState(state);
    // The starting sample is shown first; each tick then moves on from it.
    if (fromEnd)
        Select(first);
    else
        FPlayIndex = FSelected;
    // A callback run by SetState or Select may have changed the state, so the timer starts only if
    // the requested state still holds.
    if (FState == state)
        FTimer->Start(Interval());
    return FState == state;
}

bool TRecordPlayer::PlayForward()
{
    return Start(PMS_PlayForward);
}

bool TRecordPlayer::PlayBackward()
{
    return Start(PMS_PlayBackward);
}

void TRecordPlayer::Stop()
{
    FTimer->Stop();
    SetState(PMS_PlayStop);
}

// With nothing selected, the first sample is selected. At the last sample the step is refused.
bool TRecordPlayer::StepForward()
{
    if (Playing() || FCount <= 0)
        return false;
    const int from = FSelected < 0 ? -1 : FSelected;
    if (from + 1 >= FCount)
        return false;
    Select(from + 1);
    return true;
}

bool TRecordPlayer::StepBackward()
{
    if (Playing() || FCount <= 0 || FSelected <= 0)
        return false;
    Select(FSelected - 1);
    return true;
}

// While playing, the timer is restarted with Interval(), so the new speed applies at once.
bool TRecordPlayer::SetSpeed(int speed)
{
    if (IntervalForSpeed(speed) == 0)
        return false;
    FSpeed = speed;
    if (Playing())
        FTimer->Start(Interval());
    return true;
}

// Past either end, playback stops and OnEnded gets the end text for that direction, unless repeat
// is on. With repeat it wraps: going backward from 0 over 10 samples selects 9.
void TRecordPlayer::Tick()
{
    if (!Playing() || FCount <= 0) {
        FTimer->Stop();
        return;
    }
    const bool forward = FState == PMS_PlayForward;
    int next = FPlayIndex + (forward ? 1 : -1);
    if (next < 0 || next >= FCount) {
        if (!FRepeat) {
            Stop();
            if (OnEnded)
                OnEnded(QString::fromLatin1(forward ? kEndForward : kEndBackward));
            return;
        }
        next = forward ? 0 : FCount - 1;
    }
    Select(next);
}

} // namespace orvex
