// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_file_writer.h"

#include "base/bounded_file.h"

#include "base/crc_generator.h"
#include "base/safe_file.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace orvex {

namespace {

// The file is assembled from these fixed byte pieces, so every stored offset is a sum of their
// sizes and of fragment sizes.
const QByteArray kDeclaration("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
const QByteArray kRootOpen("<Orvex_Record_Data_file>");
const QByteArray kRootClose("\n</Orvex_Record_Data_file>\n");
const QByteArray kConfigOpen("\n  <ConfigurationBlocks>");
const QByteArray kConfigClose("\n  </ConfigurationBlocks>");
const QByteArray kConfigEmpty("\n  <ConfigurationBlocks/>");
const QByteArray kDataOpen("\n  <DataBlocks>");
const QByteArray kDataClose("\n  </DataBlocks>");

// Room for the header to grow (block counts gaining digits, the end time) without moving
// anything behind it.
constexpr qint64 kHeaderSpare = 256;
// A continued file's blocks are held in memory until the header is written.
constexpr qint64 kMaxContinuedFile = qint64(512) * 1024 * 1024;
// Splice copies the untouched parts of the file in pieces of this size.
constexpr qint64 kCopyChunk = qint64(1) << 20;

// One element written at the given depth as a writer of the whole document would write it:
// the line break and indentation before it included, nothing of its parents.
QByteArray Fragment(int depth, const std::function<bool(QXmlStreamWriter &)> &write)
{
    // Opens depth dummy elements so auto-formatting indents the child as it would at that depth.
    // Depth 2 leaves "<x>\n  <x" in the buffer. The child then writes ">\n    <Item…", and the
    // bytes after that '>' are returned. An empty result means the write failed.
    QByteArray buf;
    QXmlStreamWriter w(&buf);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    for (int i = 0; i < depth; ++i)
        w.writeStartElement(QStringLiteral("x"));
    // The parent's start tag is closed only when the child starts.
    const qsizetype mark = buf.size();
    if (!write(w) || w.hasError() || buf.size() <= mark || buf.at(mark) != '>')
        return {};
    return buf.mid(mark + 1);
}

} // namespace

QString TRecordFileWriter::WrongFormatText()
{
    return QStringLiteral("The specified file format is not correct, select another file!");
}

TRecordFileWriter::TRecordFileWriter() = default;

// Closes the live file handle, if any.
TRecordFileWriter::~TRecordFileWriter()
{
    Close();
}

// Stores the message and returns false, so callers can return it directly.
bool TRecordFileWriter::Fail(const QString &why)
{
    FError = why;
    return false;
}

// Hands over the warnings gathered so far and leaves the list empty.
QStringList TRecordFileWriter::TakeWarnings()
{
    QStringList w;
    w.swap(FWarnings);
    return w;
}

// The same "Date\nTime" shape the reader joins on, written with the header's local settings.
QString TRecordFileWriter::SampleKey(const QDateTime &when) const
{
    return RecordDateText(when, FHeader.LocalSettings) + QLatin1Char('\n') + RecordTimeText(when, FHeader.LocalSettings);
}

// Resets all per-file state. -1 marks section positions not yet in the file. An existing path
// without overwrite is loaded so the recording continues in it.
bool TRecordFileWriter::Open(const QString &path, bool overwrite)
{
    if (FOpen)
        return Fail(QStringLiteral("a record file is already open"));
    if (path.isEmpty())
        return Fail(QStringLiteral("No file name specified!\r\nPlease enter the file name!"));
    FPath = path;
    FError.clear();
    FWarnings.clear();
    FContinued = false;
    FCreated = false;
    FHeaderWritten = false;
    FKeepFileSettings = false;
    FOldConfigItems.clear();
    FOldDataItems.clear();
    FSampleKeys.clear();
    FHeaderPos = FHeaderSlot = 0;
    FSectionsPos = FConfigItemsEnd = FDataPos = FDataItemsEnd = -1;
    FFileSize = 0;
    FConfigBlocks = FDataBlocks = 0;
    FLastConfigSave = QDateTime();
    FChecksum = 0;
    const QFileInfo info(path);
    if (info.exists() && !overwrite) {
        if (!info.isFile())
            return Fail(WrongFormatText());
        if (!LoadExisting())
            return false;
        FContinued = true;
    } else {
        // True only when the path did not exist. Close(true) removes only such a file.
        FCreated = !info.exists();
    }
    FOpen = true;
    return true;
}

// The existing file is bounded to kMaxContinuedFile (512 MiB) because all its blocks are held in
// memory until the header is written.
bool TRecordFileWriter::LoadExisting()
{
    QFile file;
    const TFileReadResult opened = OpenBoundedFile(FPath, file, kMaxContinuedFile);
    if (opened.Error == TFileReadError::TooLarge)
        return Fail(QStringLiteral("The file is too large to continue the recording in it; choose a new file."));
    if (!opened.Ok())
        return Fail(QStringLiteral("%1\r\n%2").arg(WrongFormatText(), opened.Message));
    QXmlStreamReader r(&file);
    if (!r.readNextStartElement() || r.name() != QLatin1String(recfile::kRoot))
        return Fail(WrongFormatText());
    bool haveHeader = false;
    // Copies the current item up to its end tag as a depth-2 fragment. For data items it also
    // returns the item's "Date\nTime" key.
    auto copyItem = [&r](QByteArray &into, QString *key) {
        if (key)
            *key = r.attributes().value(QStringLiteral("Date")).toString() + QLatin1Char('\n')
                + r.attributes().value(QStringLiteral("Time")).toString();
        const QByteArray item = Fragment(2, [&r](QXmlStreamWriter &w) {
            int depth = 0;
            do {
                // Whitespace text is dropped so the writer's own indentation is used.
                if (r.isCharacters() && r.isWhitespace())
                    continue;
                // The loop starts on the item's start tag. Depth returns to 0 at its matching end
                // tag. Reaching the end or an error first yields an empty fragment.
                w.writeCurrentToken(r);
                if (r.isStartElement())
                    ++depth;
                else if (r.isEndElement() && --depth == 0)
                    return true;
            } while (!r.atEnd() && (r.readNext(), !r.hasError()));
            return false;
        });
        if (item.isEmpty())
            return false;
        into += item;
        return true;
    };
    while (r.readNextStartElement()) {
        const QStringView name = r.name();
        if (name == QLatin1String(recfile::kHeader)) {
            while (r.readNextStartElement()) {
                if (r.name() == QLatin1String(TMyLocalSettingsInfo::XmlElementName)) {
                    // The file's own settings win, so later dates match the ones already written.
                    if (!FHeader.LocalSettings.ReadXml(r).Ok())
                        return Fail(WrongFormatText());
                    FKeepFileSettings = true;
                } else {
                    r.skipCurrentElement();
                }
            }
            // A header counts only if it held the settings element.
            haveHeader = !r.hasError() && FKeepFileSettings;
            if (!haveHeader)
                return Fail(WrongFormatText());
        } else if (name == QLatin1String(recfile::kConfigurationBlocks) || name == QLatin1String(recfile::kDataBlocks)) {
            const bool data = name == QLatin1String(recfile::kDataBlocks);
            while (r.readNextStartElement()) {
                QString key;
                // An item that cannot be copied, as at a cut end, stops that list, and its partial
                // bytes are dropped.
                if (!copyItem(data ? FOldDataItems : FOldConfigItems, data ? &key : nullptr))
                    break;
                if (data) {
                    FSampleKeys.insert(key);
                    ++FDataBlocks;
                } else {
                    ++FConfigBlocks;
                }
            }
        } else {
            r.skipCurrentElement();
        }
        if (r.hasError())
            break;
    }
    if (!haveHeader)
        return Fail(WrongFormatText());
    // The XML broke, so the recording goes on after the last complete item, with a warning.
    if (r.hasError())
        FWarnings << QStringLiteral("The file was not finished; the recording goes on after its last complete sample.");
    return true;
}

// The header at depth 1, its leading line break and indent included. Empty on failure.
QByteArray TRecordFileWriter::HeaderBytes() const
{
    return Fragment(1, [this](QXmlStreamWriter &w) {
        WriteRecordHeaderElement(w, FHeader);
        return true;
    });
}

// The first call writes the whole file. Later calls only rewrite the header.
bool TRecordFileWriter::WriteHeader(const TRecordHeader &header)
{
    if (!FOpen)
        return Fail(QStringLiteral("no record file is open"));
    // Saved before the copy, so a continued file keeps its own settings over the caller's.
    const TMyLocalSettingsInfo fileSettings = FHeader.LocalSettings;
    FHeader = header;
    if (FKeepFileSettings)
        FHeader.LocalSettings = fileSettings;
    // The checksum stays empty until Finish, and the counts are the blocks already in the file.
    FHeader.Checksum.clear();
    FHeader.Info.SetConfigBlocksNumber(FConfigBlocks);
    FHeader.Info.SetDataBlocksNumber(FDataBlocks);
    if (FHeaderWritten)
        return RewriteHeader(false);

    const QByteArray head = HeaderBytes();
    if (head.isEmpty())
        return Fail(QStringLiteral("the header could not be written"));
    QByteArray doc = kDeclaration + kRootOpen;
    FHeaderPos = doc.size();
    // The header slot is the header plus 256 blanks. FHeaderPos is the offset just after the
    // root's start tag.
    FHeaderSlot = head.size() + kHeaderSpare;
    doc += head + QByteArray(kHeaderSpare, ' ');
    // Only a continued file with blocks gets block lists here. A new file gets them with its first
    // sample.
    if (FConfigBlocks > 0 || FDataBlocks > 0) {
        FSectionsPos = doc.size();
        if (FOldConfigItems.isEmpty()) {
            doc += kConfigEmpty;
        } else {
            doc += kConfigOpen + FOldConfigItems;
            // The offset just before the configuration list's closing tag.
            FConfigItemsEnd = doc.size();
            doc += kConfigClose;
        }
        FDataPos = doc.size();
        doc += kDataOpen + FOldDataItems;
        // The offset where the next data item goes: the closing tags written after it are
        // overwritten then.
        FDataItemsEnd = doc.size();
        doc += kDataClose;
    }
    doc += kRootClose;
    FOldConfigItems.clear();
    FOldDataItems.clear();
    // The old file stays whole until the new one is complete.
    QString why;
    // After the whole file is saved, the live handle is opened on the new file.
    if (!SaveWholeFile(FPath, doc, &why))
        return Fail(QStringLiteral("The record file could not be written: %1").arg(why));
    FFileSize = doc.size();
    FHeaderWritten = true;
    return ReopenLive();
}

bool TRecordFileWriter::ReopenLive()
{
    // Unbuffered, so each write goes straight to the file rather than waiting in the QFile buffer.
    FFile = std::make_unique<QFile>(FPath);
    if (!FFile->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return Fail(QStringLiteral("The record file could not be opened: %1").arg(FFile->errorString()));
    return true;
}

bool TRecordFileWriter::WriteAt(qint64 pos, const QByteArray &bytes)
{
    QString why;
    if (!FFile || !FFile->seek(pos))
        return Fail(QStringLiteral("The record file could not be written: %1")
                        .arg(FFile ? FFile->errorString() : QStringLiteral("not open")));
    if (!WriteAllTo(*FFile, bytes, &why))
        return Fail(QStringLiteral("The record file could not be written: %1").arg(why));
    // The size tracks the farthest byte written, and FBytesWritten counts every byte for
    // FLastSampleBytes.
    FFileSize = std::max(FFileSize, pos + bytes.size());
    FBytesWritten += bytes.size();
    return true;
}

bool TRecordFileWriter::Sync()
{
    // With FSync off, nothing is flushed here.
    if (!FSync)
        return true;
    QString why;
    if (!FlushAndSync(*FFile, &why))
        return Fail(QStringLiteral("The record file could not be written: %1").arg(why));
    return true;
}

// Builds a new file from bytes 0 to from of the live file, then with, then to up to the end. It
// commits it and reopens the live handle. Used whenever a region changes size.
bool TRecordFileWriter::Splice(qint64 from, qint64 to, const QByteArray &with)
{
    TSafeFile out(FPath);
    if (!out.Open())
        return Fail(QStringLiteral("The record file could not be written: %1").arg(out.ErrorString()));
    auto copy = [this, &out](qint64 a, qint64 b) {
        if (!FFile->seek(a))
            return false;
        while (a < b) {
            const QByteArray chunk = FFile->read(std::min(kCopyChunk, b - a));
            // An empty read before b, or a failed write, aborts the copy.
            if (chunk.isEmpty() || !out.Write(chunk))
                return false;
            a += chunk.size();
        }
        return true;
    };
    if (!copy(0, from) || !out.Write(with) || !copy(to, FFileSize) || !out.Commit()) {
        // The error text comes from the output file if it failed, else from the live file's read.
        const QString why = out.Failed() ? out.ErrorString() : FFile->errorString();
        out.Cancel();
        return Fail(QStringLiteral("The record file could not be written: %1").arg(why));
    }
    FBytesWritten += out.Size();
    FFileSize = out.Size();
    return ReopenLive();
}

// A header that fits is written in place, padded with blanks. Example: slot 400, header 390 gives
// 390 bytes plus 10 blanks. A 410-byte header splices in 410 + 256 = 666 bytes, so delta is 266.
// Final splices the exact header.
bool TRecordFileWriter::RewriteHeader(bool final)
{
    const QByteArray head = HeaderBytes();
    if (head.isEmpty())
        return Fail(QStringLiteral("the header could not be written"));
    if (!final && head.size() <= FHeaderSlot)
        return WriteAt(FHeaderPos, head + QByteArray(FHeaderSlot - head.size(), ' ')) && Sync();
    const QByteArray slot = final ? head : head + QByteArray(kHeaderSpare, ' ');
    const qint64 delta = slot.size() - FHeaderSlot;
    if (!Splice(FHeaderPos, FHeaderPos + FHeaderSlot, slot))
        return false;
    FHeaderSlot = slot.size();
    // Every section offset behind the header moves by delta. -1 stays unset.
    for (qint64 *p : {&FSectionsPos, &FConfigItemsEnd, &FDataPos, &FDataItemsEnd})
        if (*p >= 0)
            *p += delta;
    return true;
}

bool TRecordFileWriter::SetEndDateTime(const QDateTime &end)
{
    FHeader.Info.SetEndDateTime(end);
    // Before the header is written, the end time is only stored.
    return FHeaderWritten ? RewriteHeader(false) : true;
}

bool TRecordFileWriter::AddSample(const QDateTime &whenIn, const TRecordSampleSource &src, bool withEchoCurve)
{
    if (!FOpen || !FHeaderWritten)
        return Fail(QStringLiteral("no record file is open"));
    FLastSampleBytes = 0;
    const qint64 bytesBefore = FBytesWritten;
    QDateTime when = whenIn;
    // Milliseconds are dropped, so the stored moment and its key match the second-resolution texts
    // written.
    when.setTime(QTime(when.time().hour(), when.time().minute(), when.time().second()));
    const TMyLocalSettingsInfo &ls = FHeader.LocalSettings;
    const QString key = SampleKey(when);

    // A stamp counts only if it is valid and later than the last configuration saved.
    auto later = [this](const QDateTime &stamp) {
        return stamp.isValid() && (!FLastConfigSave.isValid() || stamp > FLastConfigSave);
    };
    QByteArray configItem;
    if (later(src.ParametersChanged) || later(src.TableChanged)) {
        if (FSampleKeys.contains(key)) {
            // Blocks are joined to samples by their date and time texts; this moment's texts
            // are already taken (the hour after a clock change repeats), so the block goes
            // with the next sample whose texts are its own.
            FWarnings << QStringLiteral("The configuration block waits for the next sample: %1 %2 already names a sample.")
                             .arg(RecordDateText(when, ls), RecordTimeText(when, ls));
        } else {
            QString why;
            configItem = Fragment(2, [&](QXmlStreamWriter &w) {
                return WriteConfigBlockItem(w, FConfigBlocks, when, src, ls, &why);
            });
            if (configItem.isEmpty())
                FWarnings << QStringLiteral("No configuration block was written: %1").arg(why.isEmpty() ? QStringLiteral("writing failed") : why);
        }
    }
    QString why;
    const QByteArray dataItem = Fragment(2, [&](QXmlStreamWriter &w) {
        return WriteDataBlockItem(w, FDataBlocks, when, src, withEchoCurve, ls, &why);
    });
    if (dataItem.isEmpty())
        return Fail(QStringLiteral("The sample could not be written: %1").arg(why.isEmpty() ? QStringLiteral("writing failed") : why));

    // The first sample writes both lists and the root close right after the header slot.
    if (FSectionsPos < 0) {
        // The first sample opens both block lists. An empty configuration list is written
        // too, so that readers which require it accept a recording without settings.
        FSectionsPos = FHeaderPos + FHeaderSlot;
        QByteArray region;
        if (configItem.isEmpty()) {
            region = kConfigEmpty;
        } else {
            region = kConfigOpen + configItem;
            FConfigItemsEnd = FSectionsPos + region.size();
            region += kConfigClose;
        }
        FDataPos = FSectionsPos + region.size();
        region += kDataOpen + dataItem;
        FDataItemsEnd = FSectionsPos + region.size();
        region += kDataClose + kRootClose;
        if (!WriteAt(FSectionsPos, region) || !Sync())
            return false;
    } else {
        // The new block and the closing tags in place of the old closing tags.
        if (!WriteAt(FDataItemsEnd, dataItem + kDataClose + kRootClose) || !Sync())
            return false;
        FDataItemsEnd += dataItem.size();
        if (!configItem.isEmpty()) {
            // Rare (the settings changed): the configuration list sits before the data blocks.
            QByteArray old;
            // The items already in the list are read back from after its open tag up to
            // FConfigItemsEnd.
            if (FConfigItemsEnd >= 0) {
                const qint64 start = FSectionsPos + kConfigOpen.size();
                if (!FFile->seek(start))
                    return Fail(FFile->errorString());
                old = FFile->read(FConfigItemsEnd - start);
                if (old.size() != FConfigItemsEnd - start)
                    return Fail(QStringLiteral("The record file could not be read back: %1").arg(FFile->errorString()));
            }
            const QByteArray region = kConfigOpen + old + configItem + kConfigClose;
            // Old span from FSectionsPos to FDataPos, which is kConfigEmpty's size when the list
            // had no items, against the new region.
            const qint64 delta = region.size() - (FDataPos - FSectionsPos);
            if (!Splice(FSectionsPos, FDataPos, region))
                return false;
            FConfigItemsEnd = FSectionsPos + region.size() - kConfigClose.size();
            FDataPos += delta;
            FDataItemsEnd += delta;
        }
    }
    FSampleKeys.insert(key);
    ++FDataBlocks;
    if (!configItem.isEmpty()) {
        ++FConfigBlocks;
        // The later of the two valid stamps becomes the last configuration saved.
        if (!src.ParametersChanged.isValid())
            FLastConfigSave = src.TableChanged;
        else if (!src.TableChanged.isValid())
            FLastConfigSave = src.ParametersChanged;
        else
            FLastConfigSave = std::max(src.ParametersChanged, src.TableChanged);
    }
    FHeader.Info.SetConfigBlocksNumber(FConfigBlocks);
    FHeader.Info.SetDataBlocksNumber(FDataBlocks);
    // The header is rewritten after every sample so its counts match the blocks on disk.
    const bool ok = RewriteHeader(false);
    // Counts the splice and header bytes too, not only the item.
    FLastSampleBytes = FBytesWritten - bytesBefore;
    return ok;
}

bool TRecordFileWriter::Finish()
{
    // Nothing open: done. If no header was ever written, there is nothing to sum.
    if (!FOpen)
        return true;
    if (!FHeaderWritten) {
        Close();
        return true;
    }
    // The sum over the file as it stands (its checksum element still empty; the spare
    // blanks lie between elements and take no part).
    QFile in(FPath);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("The record file could not be read back: %1").arg(in.errorString()));
    const TCRCResult crc = TCRC_Generator().XmlTextCRC32(&in);
    in.close();
    if (!crc.Ok)
        return Fail(QStringLiteral("The record file could not be read back: %1").arg(crc.ErrorText));
    FChecksum = crc.CRC;
    // Stored as hex text. The final rewrite splices the header without spare blanks.
    FHeader.Checksum = TCRC_Generator::LongwordToHex(crc.CRC);
    const bool ok = RewriteHeader(true);
    Close();
    return ok;
}

void TRecordFileWriter::Close(bool discardNew)
{
    if (FFile) {
        FFile->close();
        FFile.reset();
    }
    // The file is removed only when discarding was asked and this writer created it, wrote its
    // header and added no sample.
    if (discardNew && FOpen && FCreated && FDataBlocks == 0 && FHeaderWritten)
        QFile::remove(FPath);
    FOpen = false;
    FHeaderWritten = false;
}

} // namespace orvex
