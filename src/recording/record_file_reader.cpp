// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_file_reader.h"

#include "base/bounded_file.h"

#include "base/crc_generator.h"
#include "params/param_value_element.h"
#include "recording/recording_holders.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace orvex {

// Ok gives an empty text, and unknown format and cancel give fixed messages; every other result
// gives the common head line, followed by Detail on its own line when Detail is set.
QString TRecordLoadStatus::Text() const
{
    switch (Result) {
    case TRecordLoadResult::rlr_Ok:
        return QString();
    case TRecordLoadResult::rlr_UnknownFormat:
        return QStringLiteral("The file format is unknown!\r\nPlease select a different file!");
    case TRecordLoadResult::rlr_Cancelled:
        return QStringLiteral("The load was cancelled.");
    default:
        break;
    }
    const QString head = QStringLiteral("Recording data load error!");
    return Detail.isEmpty() ? head : head + QStringLiteral("\r\n") + Detail;
}

namespace {

// Cap on the text gathered for one element without children: 1 << 20 = 1,048,576 characters. Past
// it the pump raises a reader error and sets tooLong.
constexpr qsizetype kMaxLeafText = 1 << 20;

// An empty string also counts as whitespace-only, so an element with no text adds nothing to the
// checksum.
bool isXmlWhitespaceOnly(const QString &t)
{
    for (QChar c : t)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            return false;
    return true;
}

// Reads tokens and keeps the file checksum running: below the root, each element's
// attribute values, then its text when it holds only text, in document order. The
// checksum element's own text takes no part.
class TokenPump {
public:
    explicit TokenPump(QIODevice *device) : r(device) { r.setNamespaceProcessing(false); }

    // Public so callers can read the current token's name, attributes, text and error state after
    // each Next.
    QXmlStreamReader r;
    // Set only when a leaf text passes kMaxLeafText. Load uses it to fail a file instead of
    // treating the broken end as a cut recording.
    bool tooLong = false;

    // Reads one token, keeps the stack of open elements in step, and folds checksum parts in.
    // Every token that reaches ReadElement or Load passes through here, so skipped content still
    // counts.
    QXmlStreamReader::TokenType Next()
    {
        const QXmlStreamReader::TokenType t = r.readNext();
        switch (t) {
        case QXmlStreamReader::StartElement:
            // Attributes are added only when an element is already open, so the root's own
            // attributes never enter the sum. A parent that gains a child drops the text it
            // gathered, so mixed content adds only its children.
            if (!m_open.empty()) {
                m_open.back().hasChildren = true;
                m_open.back().text.clear();
                for (const QXmlStreamAttribute &a : r.attributes())
                    m_crc = m_gen.ReCountCRC(a.value().toString(), m_crc);
            }
            // Pushed for every start tag, the root included. The stack size is therefore the
            // depth: 1 inside the root.
            m_open.push_back({r.name().toString(), false, QString()});
            break;
        case QXmlStreamReader::Characters:
            // Text is gathered only while the innermost element has no child element yet.
            if (!m_open.empty() && !m_open.back().hasChildren) {
                m_open.back().text += r.text();
                if (m_open.back().text.size() > kMaxLeafText) {
                    tooLong = true;
                    r.raiseError(QStringLiteral("a text is too long"));
                }
            }
            break;
        case QXmlStreamReader::EndElement:
            if (!m_open.empty()) {
                const Open &e = m_open.back();
                // Size 2 or more means the element lies below the root. Its text counts only if it
                // had no children, is not whitespace-only and is not the checksum element.
                if (m_open.size() >= 2 && !e.hasChildren && !isXmlWhitespaceOnly(e.text)
                    && e.name != QLatin1String(recfile::kCRCChecksum))
                    m_crc = m_gen.ReCountCRC(e.text, m_crc);
                m_open.pop_back();
            }
            break;
        default:
            break;
        }
        return t;
    }
    int Depth() const { return int(m_open.size()); }
    // The running value is inverted on the way out. The raw value starts at
    // TCRC_Generator::kCRCStart.
    quint32 Checksum() const { return ~m_crc; }

private:
    // One frame per open element: its name, whether a child element started, and its text so far.
    struct Open {
        QString name;
        bool hasChildren;
        QString text;
    };
    std::vector<Open> m_open;
    TCRC_Generator m_gen;
    quint32 m_crc = TCRC_Generator::kCRCStart;
};

// The element the pump stands on, as a small tree (whitespace-only text left out). False
// when the XML breaks or nests too deep before the element ends. Elements named hollow are
// kept without their content (which still passes the pump, for the checksum).
bool ReadElement(TokenPump &p, QDomDocument &doc, QDomElement &out, const char *hollow = nullptr)
{
    // Builds a DOM element from the start tag the reader stands on, copying its name and all
    // attributes.
    auto make = [&p, &doc]() {
        QDomElement e = doc.createElement(p.r.name().toString());
        for (const QXmlStreamAttribute &a : p.r.attributes())
            e.setAttribute(a.name().toString(), a.value().toString());
        return e;
    };
    // Precondition: p.r is on a StartElement. That element becomes the root of the returned tree.
    out = make();
    // Stack of DOM elements still open. The loop ends when out's own end tag pops the last one.
    std::vector<QDomElement> open{out};
    while (!open.empty()) {
        switch (p.Next()) {
        case QXmlStreamReader::StartElement: {
            // With kMaxDepth 32, a start tag that would open a 33rd level, out included, fails the
            // read.
            if (open.size() >= size_t(TRecordFileReader::kMaxDepth))
                return false;
            QDomElement e = make();
            open.back().appendChild(e);
            // A hollow element is appended with its attributes only. Its content is skipped by
            // counting nesting, but every token still goes through Next, so the checksum sees it.
            if (hollow && p.r.name() == QLatin1String(hollow)) {
                // Depth starts at 1 for the hollow element's own start tag and reaches 0 at its
                // end tag.
                for (int depth = 1; depth > 0;) {
                    const QXmlStreamReader::TokenType t = p.Next();
                    if (t == QXmlStreamReader::StartElement)
                        ++depth;
                    else if (t == QXmlStreamReader::EndElement)
                        --depth;
                    else if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument)
                        return false;
                    // Nesting inside the hollow element is bounded too, counting the parents still
                    // open.
                    if (depth + int(open.size()) > TRecordFileReader::kMaxDepth)
                        return false;
                }
                // The hollow element is never pushed, so its own end tag was already consumed by
                // the loop above.
                break;
            }
            open.push_back(e);
            break;
        }
        case QXmlStreamReader::Characters:
            // Only non-whitespace text becomes a text node, text next to child elements included.
            if (!p.r.isWhitespace())
                open.back().appendChild(doc.createTextNode(p.r.text().toString()));
            break;
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            return false;
        default:
            break;
        }
    }
    return true;
}

// Looks only at the first child element of that name. QDomElement::text() joins all text below it.
// False only when the element is absent; empty text counts as found.
bool childText(const QDomElement &parent, const char *name, QString &out)
{
    const QDomElement e = parent.firstChildElement(QString::fromLatin1(name));
    if (e.isNull())
        return false;
    out = e.text();
    return true;
}

// Parses as a 64-bit integer after trimming, then checks T's range. For quint16, "70000" and "-1"
// are refused, and empty or non-numeric text fails the parse.
template <typename T>
bool number(const QString &text, T &out)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < qlonglong(std::numeric_limits<T>::min()) || v > qlonglong(std::numeric_limits<T>::max()))
        return false;
    out = T(v);
    return true;
}

// The header's values; false when a required part is missing or unreadable.
bool ParseHeader(const QDomElement &h, TRecordHeader &out, bool &oscilloscopeOn)
{
    // Version comes first. Local settings must load before any date, because ParseRecordDateTime
    // reads ls.
    if (!childText(h, "Version", out.Version))
        return false;
    if (!out.LocalSettings.LoadFromXmlElement(h.firstChildElement(QString::fromLatin1(TMyLocalSettingsInfo::XmlElementName))).Ok())
        return false;
    const TMyLocalSettingsInfo &ls = out.LocalSettings;
    const QDomElement ci = h.firstChildElement(QStringLiteral("CreationInfo"));
    if (ci.isNull()
        || !ParseRecordDateTime(ci.attribute(QStringLiteral("Date")), ci.attribute(QStringLiteral("Time")), ls, out.Creation))
        return false;

    // If DeviceDatas is missing, firstChildElement on the null element gives null children, so the
    // one condition below covers all three lookups.
    const QDomElement dd = h.firstChildElement(QStringLiteral("DeviceDatas"));
    const QDomElement fi = dd.firstChildElement(QStringLiteral("FactoryInfo"));
    const QDomElement ti = dd.firstChildElement(QStringLiteral("TypeInfo"));
    TRecordDeviceData &d = out.Device;
    if (dd.isNull() || fi.isNull() || ti.isNull() || !fi.hasAttribute(QStringLiteral("FactoryName"))
        || !ti.hasAttribute(QStringLiteral("TypeName")) || !number(fi.attribute(QStringLiteral("FactoryID")), d.FactoryID)
        || !number(ti.attribute(QStringLiteral("TypeID")), d.TypeID))
        return false;
    d.FactoryName = fi.attribute(QStringLiteral("FactoryName"));
    d.TypeName = ti.attribute(QStringLiteral("TypeName"));
    if (!childText(dd, "SerialNumber", d.SerialNumber))
        return false;
    // Tag, Descriptor and Messages are optional. When absent they keep the values of the freshly
    // reset header.
    childText(dd, "Tag", d.Tag);
    childText(dd, "Descriptor", d.Descriptor);
    childText(dd, "Messages", d.Messages);
    QString text;
    QDateTime date;
    // The device date carries no time, so midnight is supplied. A missing or unconvertible date
    // falls back to today at midnight.
    if (childText(dd, "Date", text) && ParseRecordDateTime(text, QStringLiteral("0:00:00"), ls, date))
        d.Date = date;
    else
        d.Date = QDateTime(QDate::currentDate(), QTime(0, 0));
    if (!childText(dd, "ShortAddress", text) || !number(text, d.ShortAddress))
        return false;

    const QDomElement ri = h.firstChildElement(QStringLiteral("RecordingInfo"));
    if (ri.isNull())
        return false;
    TRecordingFileInfo &info = out.Info;
    // Reset before Start and End are set, so moments that fail to convert stay unset.
    info.InitValues();
    for (const char *which : {"Start", "End"}) {
        if (!childText(ri, which, text) || !text.contains(QLatin1Char('@')))
            return false;
        // A moment with "@" whose halves do not convert stays unset; the header still loads.
        QDateTime moment;
        ParseRecordMomentText(text, ls, moment);
        // which is a C string pointer, so it is compared by content.
        if (qstrcmp(which, "Start") == 0)
            info.SetStartDateTime(moment);
        else
            info.SetEndDateTime(moment);
    }
    // quint16, so a TimeSlice outside 0..65535 fails the header.
    quint16 slice = 0;
    if (!childText(ri, "TimeSlice", text) || !number(text, slice))
        return false;
    info.SetTimeSlice(slice);
    const QDomElement options = ri.firstChildElement(QStringLiteral("Options"));
    if (options.isNull())
        return false;
    const QDomElement osc = options.firstChildElement(QStringLiteral("OscilloscopeOn"));
    // Records only whether the element exists, whatever its text.
    out.HasOptions = !osc.isNull();
    // A device without options leaves the element empty: no echo curves then.
    if (!osc.isNull() && osc.text() != QLatin1String("0") && osc.text() != QLatin1String("1"))
        return false;
    // Only the text "1" turns curves on. A missing element means no curves.
    oscilloscopeOn = !osc.isNull() && osc.text() == QLatin1String("1");
    info.SetOptions(oscilloscopeOn ? 1 : 0);
    if (childText(ri, "Comments", text))
        info.SetComments(text);
    // Negative block counts pass here. Load clamps them to 0 when it forms the progress total.
    int n = 0;
    if (!childText(ri, "ConfigurationBlocksNumber", text) || !number(text, n))
        return false;
    info.SetConfigBlocksNumber(n);
    if (!childText(ri, "DataBlocksNumber", text) || !number(text, n))
        return false;
    info.SetDataBlocksNumber(n);
    // The checksum element must exist but may be empty. Load reads empty text as an unfinished
    // recording.
    return childText(h, recfile::kCRCChecksum, out.Checksum);
}

// How often the bytes occur in the file.
int CountInFile(QFile &file, const QByteArray &needle)
{
    // Rereads the whole file from its start and returns -1 when the seek fails. -1 never equals a
    // block count, so Load then fails.
    if (!file.seek(0))
        return -1;
    int n = 0;
    QByteArray carry;
    while (!file.atEnd()) {
        // Reads 1 MiB at a time, with the tail of the previous read put in front.
        const QByteArray chunk = carry + file.read(1 << 20);
        // No new bytes came in, so the loop stops even if atEnd has not turned true.
        if (chunk.size() == carry.size())
            break;
        qsizetype at = 0;
        while ((at = chunk.indexOf(needle, at)) >= 0) {
            ++n;
            at += needle.size();
        }
        // Keeps needle.size() - 1 bytes so a needle split across two reads is still found. For
        // "</DataBlocksItem>" (17 bytes) that is 16 bytes, too few to hold a whole match, so no
        // match is counted twice.
        carry = chunk.right(needle.size() - 1);
    }
    return n;
}

// A configuration block held until all samples are read, with its raw Date and Time texts for the
// join.
struct PendingConfig {
    QString Date, Time;
    QDateTime When;
    std::unique_ptr<TRecordingOneConfigDataItem> Item;
};

} // namespace

TRecordLoadStatus TRecordFileReader::Load(const QString &fileName, TRecordHeader &header, TRecordingRecordItems &items,
                                          const TRecordLoadOptions &options)
{
    TRecordLoadStatus st;
    // Both outputs are emptied first, so nothing from an earlier load survives.
    items.DelAllItem();
    header = TRecordHeader();
    // Every failure also empties items. The header is cleared only on cancel, so other failures
    // may leave it partly filled.
    auto fail = [&st, &items](TRecordLoadResult result, const QString &detail = QString()) {
        st.Result = result;
        st.Detail = detail;
        items.DelAllItem();
        return st;
    };
    QString stepText;
    int blocksTotal = 0;
    // With no hook, loading always continues. The total never falls below done: if the header
    // names 3 blocks and 5 are read, the hook sees 5 of 5.
    auto progress = [&](const QString &text, int done) {
        stepText = text;
        return !options.Progress || options.Progress(text, done, std::max(done, blocksTotal));
    };
    auto cancelled = [&]() {
        header = TRecordHeader();
        return fail(TRecordLoadResult::rlr_Cancelled);
    };
    if (!progress(QStringLiteral("Loading recording file data..."), 0))
        return cancelled();

    QFile file;
    switch (const TFileReadResult opened = OpenBoundedFile(fileName, file, kMaxFileSize); opened.Error) {
    case TFileReadError::None: break;
    case TFileReadError::NotFound: return fail(TRecordLoadResult::rlr_FileError, QStringLiteral("The file does not exist."));
    case TFileReadError::NotRegular: return fail(TRecordLoadResult::rlr_FileError, QStringLiteral("Not a regular file."));
    case TFileReadError::TooLarge: return fail(TRecordLoadResult::rlr_FileError, QStringLiteral("The file is too large."));
    default: return fail(TRecordLoadResult::rlr_FileError, opened.Message);
    }

    // The first line must be an XML declaration.
    const QByteArray head = file.read(1024);
    const QString firstLine = QString::fromUtf8(head).section(QLatin1Char('\n'), 0, 0);
    if (!firstLine.contains(QLatin1String("<?xml")) || !firstLine.contains(QLatin1String("?>")))
        return fail(TRecordLoadResult::rlr_UnknownFormat);
    // Rewinds so the pump, and the checksum, start from the first byte.
    if (!file.seek(0))
        return fail(TRecordLoadResult::rlr_FileError, file.errorString());

    TokenPump p(&file);
    // Skips to the first start tag, which must be the root.
    while (!p.r.atEnd() && p.Next() != QXmlStreamReader::StartElement) {
    }
    if (!p.r.isStartElement() || p.r.name() != QLatin1String(recfile::kRoot))
        return fail(TRecordLoadResult::rlr_UnknownFormat);

    bool haveHeader = false;
    bool oscilloscopeOn = false;
    bool cut = false;
    TRecordLoadResult blockFailure = TRecordLoadResult::rlr_Ok;
    QString blockDetail;
    std::vector<PendingConfig> configs;
    QStringList sampleTexts; // "Date\nTime" of each sample, for the join
    // Filled only when the header parses. Blocks are read only after that, so readItem always sees
    // the file's settings.
    const TMyLocalSettingsInfo &ls = header.LocalSettings;

    // Keeps only the first block failure. Reading goes on so the checksum covers the whole file,
    // and a checksum error is reported before the block error.
    auto blockFail = [&](const QString &detail) {
        if (blockFailure == TRecordLoadResult::rlr_Ok) {
            blockFailure = TRecordLoadResult::rlr_BlockError;
            blockDetail = detail;
        }
    };
    // Items read up to their end tags. For a cut file these must equal how often the closing tags
    // occur in it.
    int completeData = 0, completeConfig = 0;
    bool userStop = false;
    // False means stop reading: the XML broke or the user cancelled. A block with bad content
    // still returns true, after recording the failure.
    auto readItem = [&](bool data) {
        QDomDocument doc;
        QDomElement e;
        // Curves that are not kept are only looked for here; their reader checks them.
        if (!ReadElement(p, doc, e, data && !options.KeepEchoCurves ? "OscilloData" : nullptr))
            return false;
        // Counted before the content checks, since the checksum and the cut test need every
        // complete item.
        ++(data ? completeData : completeConfig);
        // The hook is passed the last step text again, with the new count.
        if (!progress(stepText, completeData + completeConfig)) {
            userStop = true;
            return false;
        }
        if (blockFailure != TRecordLoadResult::rlr_Ok)
            return true; // only the checksum still counts
        int id = 0;
        QDateTime when;
        const QString date = e.attribute(QStringLiteral("Date")), time = e.attribute(QStringLiteral("Time"));
        // ID, Date and Time are required. A failure here gives a block error with no detail text.
        if (!number(e.attribute(QStringLiteral("ID")), id) || !ParseRecordDateTime(date, time, ls, when)) {
            blockFail(QString());
            return true;
        }
        const QChar sep = ls.DecimalSeparator();
        if (data) {
            // Bound of kMaxSamples = 2,000,000 samples.
            if (items.Count() >= kMaxSamples) {
                blockFail(QStringLiteral("Too many samples."));
                return true;
            }
            // The sample is added before its values load. A later failure sets blockFailure, and
            // fail then empties items.
            TRecordingRecordItem *item = items.AddNewItem(items.Count(), false, when);
            item->Data().SetID(id);
            // Added together with the item, so index i of sampleTexts belongs to item i.
            sampleTexts << date + QLatin1Char('\n') + time;
            if (!item->Data().MeasValues().LoadFromXml(e.firstChildElement(QStringLiteral("MeasureValues")), sep).Ok()) {
                blockFail(QStringLiteral("Not found meas values!"));
                return true;
            }
            if (oscilloscopeOn) {
                const QDomElement curve = e.firstChildElement(QStringLiteral("OscilloData"));
                // When curves are kept, the curve must load. Otherwise only the hollow element's
                // presence is required.
                if (options.KeepEchoCurves ? !item->Data().OscilloDatas().LoadFromXml(curve, sep).Ok() : curve.isNull()) {
                    blockFail(QStringLiteral("Not found oscilloscope data!"));
                    return true;
                }
            }
            // The result is ignored: the status markers are optional.
            item->Data().MarkersValues().LoadFromXml(e.firstChildElement(QStringLiteral("AdditionalStatusData")));
        } else {
            // Configuration blocks are only joined to samples once all samples are known, below.
            PendingConfig c{date, time, when, std::make_unique<TRecordingOneConfigDataItem>()};
            c.Item->SetID(id);
            if (!LoadParameterValues(c.Item->Parameters().Parameters(), e.firstChildElement(QStringLiteral("Parameters")),
                                     true, sep)
                     .Ok()) {
                blockFail(QStringLiteral("Not found parameters/settings data!"));
                return true;
            }
            c.Item->VMTItems().LoadValuesFromXmlNode(e.firstChildElement(QStringLiteral("VolumeMassTable")), sep);
            configs.push_back(std::move(c));
        }
        return true;
    };

    // The root's children, one at a time.
    bool rootEnded = false;
    while (!rootEnded && !p.r.atEnd()) {
        const QXmlStreamReader::TokenType t = p.Next();
        // Depth 0 right after an end tag means the root itself just ended.
        if (t == QXmlStreamReader::EndElement && p.Depth() == 0) {
            rootEnded = true;
        } else if (t == QXmlStreamReader::StartElement) {
            const QString name = p.r.name().toString();
            // Only the first header is parsed. A second one, and any block list seen before a
            // header, falls to the skip branch.
            if (name == QLatin1String(recfile::kHeader) && !haveHeader) {
                if (!progress(QStringLiteral("Load header..."), 0))
                    return cancelled();
                QDomDocument doc;
                QDomElement h;
                // XML broken inside the header: the loop stops and the checks after it report a
                // parse error.
                if (!ReadElement(p, doc, h))
                    break;
                if (!ParseHeader(h, header, oscilloscopeOn))
                    return fail(TRecordLoadResult::rlr_HeaderError, QStringLiteral("Header load error!"));
                haveHeader = true;
                // The checksum runs along with the blocks and is compared at their end.
                if (!progress(QStringLiteral("Load header...\r\nChecking file CRC checksum"), 0))
                    return cancelled();
                // Negative counts are taken as 0 for the progress total.
                blocksTotal = std::max(0, header.Info.ConfigBlocksNumber()) + std::max(0, header.Info.DataBlocksNumber());
                if (!progress(QStringLiteral("Header load ok!\r\nLoad and process recording file data..."), 0))
                    return cancelled();
            } else if (haveHeader && (name == QLatin1String(recfile::kConfigurationBlocks) || name == QLatin1String(recfile::kDataBlocks))) {
                const bool data = name == QLatin1String(recfile::kDataBlocks);
                bool broken = false;
                while (!broken) {
                    const QXmlStreamReader::TokenType u = p.Next();
                    // A child's end tag is consumed by readItem or ReadElement, so an end tag here
                    // is the list's own.
                    if (u == QXmlStreamReader::EndElement || u == QXmlStreamReader::Invalid || p.r.atEnd())
                        break;
                    if (u == QXmlStreamReader::StartElement) {
                        const bool known = p.r.name() == QLatin1String(data ? recfile::kDataBlocksItem : recfile::kConfigBlocksItem);
                        if (known) {
                            broken = !readItem(data);
                        } else {
                            // Unknown children are read and dropped, which still feeds the
                            // checksum.
                            QDomDocument scratch;
                            QDomElement skipped;
                            broken = !ReadElement(p, scratch, skipped);
                        }
                    }
                }
                // Stopping here leaves rootEnded false, which the checks after the loop handle.
                if (broken || p.r.hasError())
                    break;
            } else {
                QDomDocument scratch;
                QDomElement skipped;
                if (!ReadElement(p, scratch, skipped))
                    break;
            }
        } else if (t == QXmlStreamReader::Invalid) {
            break;
        }
    }
    // A user stop wins over every other outcome.
    if (userStop)
        return cancelled();
    // Without a header: a parse error if the XML broke or the root never ended, otherwise a header
    // error.
    if (!haveHeader)
        return fail(p.r.hasError() || !rootEnded ? TRecordLoadResult::rlr_ParseError : TRecordLoadResult::rlr_HeaderError,
                    p.r.hasError() || !rootEnded ? QStringLiteral("Load error!") : QStringLiteral("Header load error!"));
    if (!rootEnded) {
        // An overlong text is a format failure, never a cut recording.
        if (p.tooLong)
            return fail(TRecordLoadResult::rlr_ParseError, QStringLiteral("Load error!"));
        // A crash cuts a file only in its last block (the write that replaces the closing
        // tags): no complete block may follow the place where it breaks.
        if (CountInFile(file, "</DataBlocksItem>") != completeData
            || CountInFile(file, "</ConfigBlocksItem>") != completeConfig)
            return fail(TRecordLoadResult::rlr_ParseError, QStringLiteral("Load error!"));
        cut = true;
    } else {
        // Drains whatever follows the root. Any error other than a premature end fails the load.
        while (!p.r.atEnd())
            p.Next();
        if (p.r.hasError() && p.r.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            return fail(TRecordLoadResult::rlr_ParseError, QStringLiteral("Load error!"));
    }

    // The checksum.
    st.StoredChecksum = TCRC_Generator::HexToLongword(header.Checksum);
    st.ComputedChecksum = p.Checksum();
    // A cut file or an empty checksum text is not compared. It loads with a warning and Unfinished
    // set.
    if (cut || header.Checksum.trimmed().isEmpty()) {
        st.Unfinished = true;
        st.Warnings << QStringLiteral("The recording was not finished: the file has no checksum%1. Every complete sample was read.")
                           .arg(cut ? QStringLiteral(" and ends after its last complete block") : QString());
    } else if (VersionHasCheckedChecksum(header.Version)) {
        st.ChecksumChecked = true;
        if (st.StoredChecksum != st.ComputedChecksum)
            return fail(TRecordLoadResult::rlr_ChecksumError, QStringLiteral("Files CRC checksum error!"));
    }
    // Reported after the checksum test, so a checksum mismatch takes precedence.
    if (blockFailure != TRecordLoadResult::rlr_Ok)
        return fail(blockFailure, blockDetail);

    // Each configuration block goes with the first sample of its date and time after the
    // sample of the block before it: blocks are written in the order of their samples, and
    // two samples can share their texts (the hour repeated when clocks go back).
    int from = 0;
    // Example: samples 3 and 4 both read "01.11\n02:30". The first block with that text joins 3,
    // and from becomes 4, so the next such block joins 4.
    for (PendingConfig &c : configs) {
        const QString key = c.Date + QLatin1Char('\n') + c.Time;
        int found = -1;
        // Samples that already have configuration data are passed over.
        for (int i = from; i < items.Count() && found < 0; ++i)
            if (sampleTexts.at(i) == key && !items.Items(i)->ConfigDataIsPresent())
                found = i;
        if (found < 0) {
            // In a cut file the remaining blocks are dropped and the samples read are kept.
            if (cut)
                break; // its sample was lost with the cut end
            return fail(TRecordLoadResult::rlr_BlockError);
        }
        TRecordingRecordItem *item = items.Items(found);
        // The pending block's ID, parameters and volume-mass table are copied onto the sample's
        // own configuration part.
        TRecordingOneConfigDataItem *part = item->AddConfigData();
        part->SetID(c.Item->ID());
        part->Parameters().SetParameters(c.Item->Parameters().Parameters());
        part->VMTItems().Assign(c.Item->VMTItems());
        from = found + 1;
    }
    // Only a complete file is compared with the header's count.
    if (header.Info.DataBlocksNumber() != items.Count() && !cut)
        st.Warnings << QStringLiteral("The header names %1 data blocks, the file holds %2.")
                           .arg(header.Info.DataBlocksNumber())
                           .arg(items.Count());
    return st;
}

} // namespace orvex
