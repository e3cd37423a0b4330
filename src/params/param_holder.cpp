// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/param_holder.h"

#include "base/safe_file.h"

#include <QFile>
#include <QIODevice>

namespace orvex {

TParameterHolder::TParameterHolder() : FParameters(this) {}

TParameterHolder::~TParameterHolder() = default;

void TParameterHolder::Loaded()
{
    // Without LoadDefaultValueATInit, Loaded does nothing and the callback is not called.
    if (!FInitLoadToDefault)
        return;
    FParameters.ResetValueToDefault();
    // The reset values are confirmed straight away, before the callback runs.
    FParameters.ValuesChangedOK();
    if (OnLoadInitDefaultValueComplete)
        OnLoadInitDefaultValueComplete(this);
}

int TParameterHolder::SaveToStream(QIODevice *aStream, const TParamListTextForm &form, const QDateTime &creation) const
{
    // A missing or read-only stream, or an empty list, writes nothing and returns 0.
    if (!aStream || !aStream->isWritable() || FParameters.Count() == 0)
        return 0;
    const QByteArray doc = ParameterListDocument(FParameters, form, creation);
    // A short write counts as failure, so the result is all or nothing, but bytes already written
    // stay in the stream.
    return aStream->write(doc) == doc.size() ? FParameters.Count() : 0;
}

int TParameterHolder::SaveToFile(const QString &File_Name, bool IfFileExitOwerride, const TParamListTextForm &form,
                                 const QDateTime &creation, QString *errorText) const
{
    // Each failure stores its reason when errorText is given and yields 0.
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return 0;
    };
    if (File_Name.isEmpty())
        return fail(QStringLiteral("no file name"));
    // The existence test comes before the empty-list test. An existing file without override is
    // therefore reported even for an empty list.
    if (QFile::exists(File_Name) && !IfFileExitOwerride)
        return fail(QStringLiteral("the file exists"));
    if (FParameters.Count() == 0)
        return fail(QStringLiteral("the list is empty"));
    QString why;
    // SaveWholeFile reports its own reason through why, which is passed on unchanged.
    if (!SaveWholeFile(File_Name, ParameterListDocument(FParameters, form, creation), &why))
        return fail(why);
    return FParameters.Count();
}

TParamListLoadStatus TParameterHolder::LoadFromStream(QIODevice *aStream, const TParamListTextForm &form)
{
    // Checks on the stream are left to LoadParameterListDocument.
    return LoadParameterListDocument(FParameters, aStream, form);
}

TParamListLoadStatus TParameterHolder::LoadFromFile(const QString &File_Name, const TParamListTextForm &form)
{
    QFile file;
    // OpenBoundedFile both opens the file and limits its size. A too-large file maps to
    // plr_TooLarge, and every other failure (no name, no file, no access) maps to plr_NoStream.
    // The helper's message becomes the error text.
    if (const TFileReadResult r = OpenBoundedFile(File_Name, file); !r.Ok()) {
        TParamListLoadStatus st;
        st.Result = r.Error == TFileReadError::TooLarge ? TParamListLoadResult::plr_TooLarge
                                                       : TParamListLoadResult::plr_NoStream;
        st.ErrorText = r.Message;
        return st;
    }
    return LoadParameterListDocument(FParameters, &file, form);
}

bool TParameterHolder::GetParameterValuesInXmlNode(QDomElement &aXmlRootItem, quint8 aSecurityLevel,
                                                   QChar decimalSeparator) const
{
    // The qualified name calls the free function on the list, not this member.
    return orvex::GetParameterValuesInXmlNode(FParameters, aXmlRootItem, aSecurityLevel, decimalSeparator);
}

bool TParameterHolder::LoadParameterValuesFromXmlNode(const QDomElement &aXmlRootItem, bool aCreateNotExistItem,
                                                      QChar decimalSeparator)
{
    return orvex::LoadParameterValuesFromXmlNode(FParameters, aXmlRootItem, aCreateNotExistItem, decimalSeparator);
}

} // namespace orvex
