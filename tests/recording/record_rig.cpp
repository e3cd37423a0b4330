// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_rig.h"

#include "base/crc_generator.h"
#include "params/builtin_param_lists.h"
#include "recording/recording_sampler.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <vector>

namespace recrig {

// A fresh device already holds a full state: the named built-in parameter list, a three-row table
// that no sample changes, and sample 0.
FakeDevice::FakeDevice()
{
    LoadBuiltInParameterList(params.Parameters(), QString::fromLatin1(kZR560ParameterListName));
    table.AddNewItem(0.0f, 0.0f);
    table.AddNewItem(1.5f, 2000.0f);
    table.AddNewItem(3.0f, 4100.5f);
    SetSample(0);
}

// Values come from n alone, so the same n replays the same state: n = 3 gives PV 1.28, TV 3,
// current 7 and percent 3, and n = 100 wraps PV back to 1.25.
void FakeDevice::SetSample(int n)
{
    meas.BeginUpdate();
    meas.SetPV(1.25f + 0.01f * float(n % 100));
    meas.SetSV(20.5f);
    meas.SetTV(float(n % 7));
    meas.SetQV(0.5f);
    meas.SetCurrent(4.0f + float(n % 16));
    meas.SetPercent(float(n % 101));
    meas.EndUpdate();
    // Bytes 0, 2 and 6 follow n's low bit, its bits 1 and 2, and n mod 3; for n = 2 they are 0, 1
    // and 2, while byte 5 stays 0x10.
    const quint8 bytes[7] = {quint8(n & 1), 0, quint8((n >> 1) & 3), 0, 0, 0x10, quint8(n % 3)};
    status.SetReceivedBytes(bytes, 7);
    echo.BeginTransfer(3);
    // The block count is appended as one byte to the fixed header prefix, and exactly that many
    // blocks follow, numbered from 1.
    echo.TakeHeaderAnswer(QByteArray::fromHex("000241200000400000003f000000") + QByteArray(1, char(echoBlocks)), 45,
                          QStringLiteral("m"), 1000.0f);
    for (int b = 1; b <= echoBlocks; ++b) {
        QByteArray points(22, 0);
        // Each byte mixes block number, position and n, masked to 8 bits: block 1 with n = 0 gives
        // 13, 20, 27 and onwards.
        for (int i = 0; i < 22; ++i)
            points[i] = char((b * 13 + i * 7 + n) & 0xFF);
        echo.TakeBlockAnswer(quint8(b), points);
    }
    echo.FinishTransfer(TPulsesInfo{}, TOtherParamInfo{});
}

// The source points into this device, so it is valid only while the device lives and shows
// whichever sample was set last; the two change times are copied.
TRecordSampleSource FakeDevice::Source()
{
    TRecordSampleSource s;
    s.MeasValues = &meas;
    s.Status = &status;
    s.EchoCurve = &echo;
    s.Parameters = &params.Parameters();
    s.Table = &table;
    s.ParametersChanged = paramsChanged;
    s.TableChanged = tableChanged;
    return s;
}

TMyLocalSettingsInfo TestLocalSettings(QChar decimal)
{
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    ls.InitDefaultLocalSettings();
    // The list separator is picked so it never equals the decimal one: ';' beside a decimal comma,
    // ',' otherwise.
    if (decimal != ls.DecimalSeparator())
        ls.SetNumberSeparators(decimal, decimal == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(','));
    ls.SetDateFormat(QStringLiteral("yyyy.mm.dd"));
    ls.SetTimeFormat(QStringLiteral("hh:mm:ss"));
    return ls;
}

TRecordHeader TestHeader(const QDateTime &start, bool echo)
{
    TRecordHeader h;
    h.Version = TRecordingSampler::RecordFileVersion();
    h.LocalSettings = TestLocalSettings();
    h.Creation = start;
    h.Device.FactoryID = 0x61;
    h.Device.FactoryName = QStringLiteral("Orvex");
    h.Device.TypeID = 0xE5;
    h.Device.TypeName = QStringLiteral("ZR560");
    h.Device.SerialNumber = QStringLiteral("123456");
    h.Device.Tag = QStringLiteral("TANK-7");
    h.Device.Descriptor = QStringLiteral("night run");
    // Holds <, & and quotes, which the XML writer has to escape.
    h.Device.Messages = QStringLiteral("<&> \"quoted\"");
    h.Device.Date = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    h.Device.ShortAddress = 3;
    h.Info.SetStartDateTime(start);
    h.Info.SetEndDateTime(start.addSecs(3600));
    h.Info.SetTimeSlice(1);
    h.Info.SetOptions(echo ? 1 : 0);
    h.Info.SetComments(QStringLiteral("tank 7, probe replaced"));
    return h;
}

// The header is taken by value because both block counts are overwritten from the samples; its
// checksum is written exactly as passed.
QByteArray OnePassDocument(TRecordHeader header, const QList<SampleRecord> &samples, bool echo)
{
    FakeDevice dev;
    const TMyLocalSettingsInfo &ls = header.LocalSettings;
    QByteArray body;
    QXmlStreamWriter w(&body);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(QString::fromLatin1(recfile::kRoot));
    int configs = 0;
    for (const SampleRecord &s : samples)
        configs += s.withConfig ? 1 : 0;
    header.Info.SetConfigBlocksNumber(configs);
    header.Info.SetDataBlocksNumber(int(samples.size()));
    WriteRecordHeaderElement(w, header);
    if (!samples.isEmpty()) {
        w.writeStartElement(QString::fromLatin1(recfile::kConfigurationBlocks));
        // IDs restart in each list: samples with withConfig true, false, true get configuration
        // IDs 0 and 1 but data IDs 0, 1 and 2.
        int id = 0;
        for (const SampleRecord &s : samples) {
            if (!s.withConfig)
                continue;
            dev.SetSample(s.n);
            WriteConfigBlockItem(w, id++, s.when, dev.Source(), ls, nullptr);
        }
        w.writeEndElement();
        w.writeStartElement(QString::fromLatin1(recfile::kDataBlocks));
        id = 0;
        for (const SampleRecord &s : samples) {
            dev.SetSample(s.n);
            WriteDataBlockItem(w, id++, s.when, dev.Source(), echo, ls, nullptr);
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    // Newlines before the root are dropped so the hand-written declaration line is followed
    // directly by the root element.
    while (body.startsWith('\n'))
        body.remove(0, 1);
    QByteArray doc("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    doc += body;
    if (!doc.endsWith('\n'))
        doc += '\n';
    return doc;
}

namespace {

// Each UTF-16 code unit goes in low byte first, through the reflected CRC-32 polynomial one bit at
// a time ('A' feeds 0x41, then 0x00); start value and final inversion are left to the caller.
quint32 bitwiseCrc(quint32 crc, const QString &text)
{
    for (QChar c : text) {
        const quint16 u = c.unicode();
        for (quint8 byte : {quint8(u & 0xFF), quint8(u >> 8)}) {
            crc ^= byte;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
        }
    }
    return crc;
}

} // namespace

quint32 IndependentChecksum(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    quint32 crc = 0xFFFFFFFFu;
    struct Open {
        QString name;
        bool children = false;
        QString text;
    };
    std::vector<Open> open;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            // Only the root starts while the stack is empty, so its attributes are never hashed.
            if (!open.empty()) {
                open.back().children = true;
                for (const QXmlStreamAttribute &a : r.attributes())
                    crc = bitwiseCrc(crc, a.value().toString());
            }
            open.push_back({r.name().toString(), false, QString()});
        } else if (r.isCharacters() && !open.empty()) {
            // Text pieces are joined so each leaf's text is hashed once, at its end tag, after the
            // attributes of its start tag.
            open.back().text += r.text();
        } else if (r.isEndElement()) {
            const Open &e = open.back();
            // Depth above one skips the root's text; skipping CRC_Checksum keeps the checksum from
            // covering itself.
            if (open.size() > 1 && !e.children && !e.text.trimmed().isEmpty() && e.name != QLatin1String("CRC_Checksum"))
                crc = bitwiseCrc(crc, e.text);
            open.pop_back();
        }
    }
    return ~crc;
}

// Because the checksum ignores CRC_Checksum's content, the old value, hex or empty, does not
// affect the new one.
QByteArray Reseal(const QByteArray &xml)
{
    const quint32 crc = IndependentChecksum(xml);
    QByteArray out = xml;
    static const QRegularExpression element(QStringLiteral("<CRC_Checksum>[0-9A-F]*</CRC_Checksum>|<CRC_Checksum/>"));
    QString text = QString::fromUtf8(out);
    text.replace(element, QStringLiteral("<CRC_Checksum>%1</CRC_Checksum>").arg(TCRC_Generator::LongwordToHex(crc)));
    return text.toUtf8();
}

// An unopenable file and an empty one both give an empty array.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace recrig
