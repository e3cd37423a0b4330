// SPDX-License-Identifier: GPL-3.0-or-later
// TDeviceParameterEditorViewerForm: the parameter file editor and viewer of the main window.
// It works without a device: a parameter file of any of the four formats is read and shown
// with its device identity and items; the ticked items can be saved to another file (in
// another format too). Nothing reaches a device from here.
#pragma once

#include "app/param_editor_form.h"

#include <memory>

namespace orvex {

class TDeviceParameterEditorViewerForm : public TDeviceParameterEditorForm {
    Q_OBJECT
public:
    explicit TDeviceParameterEditorViewerForm(QWidget *parent);
    ~TDeviceParameterEditorViewerForm() override;

    // Reads a file (the open dialog without a name) and shows it: the number of items read.
    int ViewFile(const QString &fileName = QString());

private:
    // The identity of the file shown: a file saved from here names the same device.
    std::unique_ptr<TDeviceIdentData> FFileIdentity;
};

} // namespace orvex
