// SPDX-License-Identifier: GPL-3.0-or-later
// TParameters_Frame: a parameter list with a tick box per row and "Save" / "Load" buttons
// that write the ticked parameters to a file and load a file back into the list.
#pragma once

#include <QWidget>
#include <memory>

class QPushButton;
class QTreeWidget;

namespace orvex {

class TDeviceIdentData;
class TParameterHolder;
class TParameterSaveAndLoader;

class TParameters_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TParameters_Frame(QWidget *parent = nullptr);
    ~TParameters_Frame() override;

    // The list shown and the identity written into files (neither owned).
    void SetParameters(TParameterHolder *list, TDeviceIdentData *deviceInfo);
    void RefreshList();

    // "Save": only while a parameter is ticked; the ticked rows are saved.
    void SaveParameters();
    // "Load": the open dialog, then the file into the list.
    void LoadParameters();
    // The load itself with its messages: the number applied.
    int LoadParametersFrom(const QString &fileName);

    TParameterSaveAndLoader &Loader() { return *FLoader; }
    QTreeWidget *ListView() const { return FList; }
    QPushButton *SaveButton() const { return FSaveButton; }
    QPushButton *LoadButton() const { return FLoadButton; }

private:
    std::unique_ptr<TParameterSaveAndLoader> FLoader;
    TParameterHolder *FParams = nullptr;
    TDeviceIdentData *FDeviceInfo = nullptr;
    QTreeWidget *FList = nullptr;
    QPushButton *FSaveButton = nullptr;
    QPushButton *FLoadButton = nullptr;
};

} // namespace orvex
