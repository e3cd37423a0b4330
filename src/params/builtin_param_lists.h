// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter lists built into the program (one document per device class, compiled in
// as resources and looked up by name without regard to case), and the translation of
// their item texts through the program's translation service.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace orvex {

class TParameterItems;
struct TParamListLoadStatus;

// The list names the device classes use.
constexpr const char *kGenericParameterListName = "DevQorGeneric_ParameterList";
constexpr const char *kZR560ParameterListName = "DevQorZR560_ParameterList";

// The error of a device class whose list the program does not carry.
constexpr const char *kParametersResourceNotFound = "Parameters data Resource not found!";

// The names of the lists the program carries ("DEVQORGENERIC_PARAMETERLIST", ...).
QStringList BuiltInParameterListNames();
// The document of a list; found is false (and the result empty) for an unknown name.
QByteArray BuiltInParameterListDocument(const QString &listName, bool *found = nullptr);

// Fills the list from the built-in document of that name. Its numbers are read with a
// point as the decimal separator, whatever the user's locale. False, with
// kParametersResourceNotFound or the document's own error in errorText, when the list
// cannot be loaded; an unknown name leaves the list as it was.
bool LoadBuiltInParameterList(TParameterItems &items, const QString &listName, QString *errorText = nullptr,
                              TParamListLoadStatus *status = nullptr);

// The translation service: the translated text of a key, or an empty text when it has
// none (or the program runs in its native language).
using TParamTranslator = std::function<QString(const QString &key)>;

// "DevQorZR560_ParameterList.P05_": the key prefix of one item's texts.
QString ParamTranslationKeyPrefix(const QString &listName, int number);

// Gives every numbered item the translations of its prefix + "Name" and prefix +
// "Description" where they are not empty (inside the item's update). Run after loading
// and again when the program language changes. Returns the number of items changed.
int TranslateParameterList(TParameterItems &items, const QString &listName, const TParamTranslator &translate);
inline int RefreshResourceStringValues(TParameterItems &items, const QString &listName,
                                       const TParamTranslator &translate)
{
    return TranslateParameterList(items, listName, translate);
}

} // namespace orvex
