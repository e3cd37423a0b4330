// SPDX-License-Identifier: GPL-3.0-or-later
// THART_GenericMeasBlock: the latest measured values of one device (PV, SV, TV, QV with
// their units and classifications, loop current, percent of range) with begin-update,
// end-update and change notifications, and their "MeasureValues" XML form.
#pragma once

#include "base/event_links.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

class QDomElement;
class QXmlStreamWriter;

namespace orvex {

class THART_GenericMeasBlock;

// A listener's subscription to a block. The listener creates the record, fills the
// handlers it needs, registers it, and unregisters it before freeing it.
class TMeasBlockEventsLink {
public:
    using TNotifyEvent = std::function<void(THART_GenericMeasBlock *sender)>;
    TNotifyEvent OnBeginUpdate;
    TNotifyEvent OnEndUpdate;
    TNotifyEvent OnChanged;
};

// Outcome of reading the values back from XML.
enum class TMeasXmlLoadResult {
    mxl_Ok,
    mxl_NoElement,        // the element given is null
    mxl_MissingElement,   // one of the six children is missing
    mxl_MissingAttribute, // "Value", "Unit" or "UnitCode" is missing
    mxl_BadNumber,        // a number that does not convert (or does not fit a single)
};

struct TMeasXmlLoadStatus {
    TMeasXmlLoadResult Result = TMeasXmlLoadResult::mxl_Ok;
    QString Element;   // the child that failed ("PV" ... "Percent")
    QString Attribute; // the attribute that failed
    bool Ok() const { return Result == TMeasXmlLoadResult::mxl_Ok; }
    // A sentence for logs and messages, e.g. "Not a number in \"TV\" attribute \"Value\"".
    QString Text() const;
};

class THART_GenericMeasBlock {
public:
    // The element record data files keep one block's values in.
    static constexpr const char *MeasureValuesElementName = "MeasureValues";

    // Empty link list, values reset. A subclass resets its own values in its constructor.
    THART_GenericMeasBlock();
    virtual ~THART_GenericMeasBlock();
    THART_GenericMeasBlock(const THART_GenericMeasBlock &) = delete;
    THART_GenericMeasBlock &operator=(const THART_GenericMeasBlock &) = delete;

    // The block's own handlers, raised after every registered link.
    TMeasBlockEventsLink::TNotifyEvent OnBeginUpdate;
    TMeasBlockEventsLink::TNotifyEvent OnEndUpdate;
    TMeasBlockEventsLink::TNotifyEvent OnChanged;

    // Brackets nest. Inside one, changes only mark the block changed; the outermost
    // EndUpdate raises end-update and then one change notification if anything changed.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdatingProgress() const { return FUpdateCount != 0; }

    // Keeps a bracket open for one scope, so EndUpdate runs on every exit.
    class TUpdateScope {
    public:
        explicit TUpdateScope(THART_GenericMeasBlock &block) : m_block(block) { m_block.BeginUpdate(); }
        ~TUpdateScope() { m_block.EndUpdate(); }
        TUpdateScope(const TUpdateScope &) = delete;
        TUpdateScope &operator=(const TUpdateScope &) = delete;

    private:
        THART_GenericMeasBlock &m_block;
    };

    // A link is listed at most once; unregistering an unlisted link does nothing.
    void RegisterLink(TMeasBlockEventsLink *link) { FEventLinks.RegisterLink(link); }
    void UnRegisterLink(TMeasBlockEventsLink *link) { FEventLinks.UnRegisterLink(link); }
    int LinkCount() const { return FEventLinks.Count(); }

    // Values, units and codes back to 0 and empty, not valid; raises nothing. Links and
    // the last update time stay.
    virtual void ResetValues();

    // Setters notify only a real change (floats compared as singles, texts exactly).
    virtual void SetPV(float new_value);
    void SetSV(float new_value);
    void SetTV(float new_value);
    void SetQV(float new_value);
    void SetCurrent(float new_value);
    void SetPercent(float new_value);
    void SetPVUnit(const QString &new_unit);
    void SetSVUnit(const QString &new_unit);
    void SetTVUnit(const QString &new_unit);
    void SetQVUnit(const QString &new_unit);
    virtual void SetPVUnitCode(uint8_t code);
    virtual void SetSVUnitCode(uint8_t code);
    virtual void SetTVUnitCode(uint8_t code);
    virtual void SetQVUnitCode(uint8_t code);
    // The unit text, then the code through the variable's own code setter.
    void SetPVUnitANDUnitCode(const QString &new_unit, uint8_t new_unit_code);
    void SetSVUnitANDUnitCode(const QString &new_unit, uint8_t new_unit_code);
    void SetTVUnitANDUnitCode(const QString &new_unit, uint8_t new_unit_code);
    void SetQVUnitANDUnitCode(const QString &new_unit, uint8_t new_unit_code);
    void SetPVClass(uint8_t aClass);
    void SetSVClass(uint8_t aClass);
    void SetTVClass(uint8_t aClass);
    void SetQVClass(uint8_t aClass);
    // Stores the validity mark without notifying anyone.
    void SetValidState(bool aValid) { FValid = aValid; }

    bool Valid() const { return FValid; }
    float PV() const { return FPV; }
    QString PVUnit() const { return FPVUnit; }
    uint8_t PVUnitCode() const { return FPVUnitCode; }
    float SV() const { return FSV; }
    QString SVUnit() const { return FSVUnit; }
    uint8_t SVUnitCode() const { return FSVUnitCode; }
    float TV() const { return FTV; }
    QString TVUnit() const { return FTVUnit; }
    uint8_t TVUnitCode() const { return FTVUnitCode; }
    float QV() const { return FQV; }
    QString QVUnit() const { return FQVUnit; }
    uint8_t QPVUnitCode() const { return FQVUnitCode; } // the QV unit code
    float Current() const { return FCurrent; }
    float Percent() const { return FPercent; }
    QString ModeStateInStr() const { return GetModeStateInStr(); }
    QString ShortModeStateInStr() const { return GetShortModeStateInStr(); }
    QString StatusStateInStr() const { return GetStatusStateInStr(); }
    QString ShortStatusStateInStr() const { return GetShortStatusStateInStr(); }
    uint8_t PVClass() const { return FPVClass; }
    uint8_t SVClass() const { return FSVClass; }
    uint8_t TVClass() const { return FTVClass; }
    uint8_t QVClass() const { return FQVClass; }
    // Local time at which the last outermost update ended; null before the first one.
    QDateTime LastUpdateTime() const { return FLastUpdateTime; }

    // Device classes with a mode or status of their own describe it here; empty by default.
    virtual QString GetModeStateInStr() const;
    virtual QString GetShortModeStateInStr() const;
    virtual QString GetStatusStateInStr() const;
    virtual QString GetShortStatusStateInStr() const;

    // Writes "PV", "SV", "TV", "QV", "Current" and "Percent" into the element the writer
    // has open, each with its attributes in the file's order ("Value", "Unit", "UnitCode",
    // "ClassCode"), so the same block always gives the same bytes. Values are written with
    // the given decimal separator (the file's own). False when the writer has failed.
    virtual bool GetMeasValuesInXmlNode(QXmlStreamWriter &writer, QChar decimalSeparator = QLatin1Char('.')) const;
    // Reads the six children back in one bracket; Valid becomes true, after the
    // notifications, only when all six were read. Values read before a failing child stay.
    virtual bool LoadMeasValuesFromXmlNode(const QDomElement &aXmlRootItem,
                                           QChar decimalSeparator = QLatin1Char('.'));
    // The same load, telling what failed.
    TMeasXmlLoadStatus LoadFromXml(const QDomElement &aXmlRootItem,
                                   QChar decimalSeparator = QLatin1Char('.'));

    // Writes a "MeasureValues" element with the six values; false on failure.
    bool AppendMeasureValuesElement(QXmlStreamWriter &writer, QChar decimalSeparator = QLatin1Char('.')) const;

protected:
    // Marks the block changed; outside a bracket every link hears OnChanged at once.
    void DoChanged();
    void DoBeginUpdate();
    void DoEndUpdate();

    // Store a value and notify when it really changed; for the setters of subclasses.
    void StoreValue(float &field, float new_value);
    void StoreText(QString &field, const QString &new_value);
    void StoreByte(uint8_t &field, uint8_t new_value);

private:
    template <typename Member>
    void CallLinks(Member member);

    int FUpdateCount = 0;
    bool FChanged = false;
    bool FValid = false;
    TEventLinkList<TMeasBlockEventsLink> FEventLinks;
    QDateTime FLastUpdateTime;
    float FPV = 0, FSV = 0, FTV = 0, FQV = 0;
    QString FPVUnit, FSVUnit, FTVUnit, FQVUnit;
    uint8_t FPVUnitCode = 0, FSVUnitCode = 0, FTVUnitCode = 0, FQVUnitCode = 0;
    float FCurrent = 0;
    float FPercent = 0;
    uint8_t FPVClass = 0, FSVClass = 0, FTVClass = 0, FQVClass = 0;
};

} // namespace orvex
