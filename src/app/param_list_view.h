// SPDX-License-Identifier: GPL-3.0-or-later
// What the parameter windows share: a parameter list shown in a tree widget (number, name,
// value, unit, status, with a tick box per row), the texts of the item statuses, and the
// file dialogs' filters and messages of loading and saving parameter files.
#pragma once

#include <QString>

class QTreeWidget;
class QWidget;

namespace orvex {

class TParameterItem;
class TParameterItems;

// The columns of a parameter list view.
enum TParamListColumn { plcNumber, plcName, plcValue, plcUnit, plcStatus, plcCount };

// A tree widget set up with the columns of a parameter list.
QTreeWidget *NewParamListView();
// Fills the view from the used items of the list (tick box = Checked). Returns the rows.
int FillParamListView(QTreeWidget *view, const TParameterItems *items);
// The name a window shows for a parameter: the built-in lists keep their names (files and
// other programs rely on them), a few cut or untranslated ones are shown in plain English.
QString ParamCaption(const TParameterItem &item);
// Takes the tick boxes of the view back into the list's Checked flags.
void TakeParamListChecks(const QTreeWidget *view, TParameterItems *items);
// "Ok", "Not found", "Too low", ... ("" for none).
QString ParamStatusText(int statusIndex);

// Texts and filters of the parameter file dialogs.
extern const char *const kParamLoadTitle;       // "Load parameters from file..."
extern const char *const kParamSaveTitle;       // "Save parameters to file..."
extern const char *const kParamEditorOpenFilter; // with "All supported file"
extern const char *const kParamFrameOpenFilter;
extern const char *const kParamSaveFilter;
extern const char *const kFileExistsOverwrite;  // "The file already exists!\r\nOverwrite?"

// Asks for a file to save parameters to: the chosen filter forces ".par", ".txt" or ".csv"
// (any other ".par"); an existing file asks to overwrite (Cancel asks again). Empty when
// the user cancelled.
QString AskParamSaveFileName(QWidget *parent);

} // namespace orvex
