// SPDX-License-Identifier: GPL-3.0-or-later
// TParameterHolder: owns a device's parameter list and moves it to and from the
// parameter list document (a stream or a file) and the compact value element of record
// data files.
#pragma once

#include "params/param_items.h"
#include "params/param_list_document.h"
#include "params/param_value_element.h"

#include <QDateTime>
#include <QString>
#include <functional>

class QDomElement;
class QIODevice;

namespace orvex {

class TParameterHolder {
public:
    TParameterHolder();
    ~TParameterHolder();
    TParameterHolder(const TParameterHolder &) = delete;
    TParameterHolder &operator=(const TParameterHolder &) = delete;

    TParameterItems &Parameters() { return FParameters; }
    const TParameterItems &Parameters() const { return FParameters; }
    // Copies the other list's items.
    void SetParameters(const TParameterItems &source) { FParameters.Assign(source); }

    bool LoadDefaultValueATInit() const { return FInitLoadToDefault; }
    void SetLoadDefaultValueATInit(bool on) { FInitLoadToDefault = on; }
    std::function<void(TParameterHolder *sender)> OnLoadInitDefaultValueComplete;

    // After the holder was set up: with LoadDefaultValueATInit every value goes to its
    // default and is confirmed, then OnLoadInitDefaultValueComplete.
    void Loaded();

    // Writes the list document; returns the number of items written, 0 (nothing
    // written) without a stream, for an empty list or when writing fails. A null
    // creation time means now.
    int SaveToStream(QIODevice *aStream, const TParamListTextForm &form = TParamListTextForm::User(),
                     const QDateTime &creation = QDateTime()) const;
    // The same into a file, written beside it and renamed over it. Only when the name is
    // not empty and the file does not exist or IfFileExitOwerride is set; 0 otherwise,
    // with the reason in errorText when given.
    int SaveToFile(const QString &File_Name, bool IfFileExitOwerride,
                   const TParamListTextForm &form = TParamListTextForm::User(),
                   const QDateTime &creation = QDateTime(), QString *errorText = nullptr) const;
    TParamListLoadStatus LoadFromStream(QIODevice *aStream, const TParamListTextForm &form = TParamListTextForm::User());
    // Loads when the name is not empty and the file exists (plr_NoStream otherwise).
    TParamListLoadStatus LoadFromFile(const QString &File_Name,
                                      const TParamListTextForm &form = TParamListTextForm::User());

    bool GetParameterValuesInXmlNode(QDomElement &aXmlRootItem, quint8 aSecurityLevel,
                                     QChar decimalSeparator = QLatin1Char('.')) const;
    bool LoadParameterValuesFromXmlNode(const QDomElement &aXmlRootItem, bool aCreateNotExistItem,
                                        QChar decimalSeparator = QLatin1Char('.'));

private:
    bool FInitLoadToDefault = false;
    TParameterItems FParameters;
};

} // namespace orvex
