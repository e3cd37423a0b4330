// SPDX-License-Identifier: GPL-3.0-or-later
// TDeviceParameterEditorForm: the parameter editor. It loads a parameter file into a
// temporary list, shows each loaded item's matching status, applies what passes to the
// device's list (which then waits for a download), and saves the device's list to a file.
// Windows that only need a file loaded or saved use it in quick mode.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QProgressDialog;
class QPushButton;
class QTreeWidget;

namespace orvex {

class TDeviceIdentData;
class TParameterHolder;
class TParameterItems;
class TParameterSaveAndLoader;

class TDeviceParameterEditorForm : public QDialog {
    Q_OBJECT
public:
    TDeviceParameterEditorForm(QWidget *parent, TParameterHolder *deviceList, TDeviceIdentData *deviceInfo);
    ~TDeviceParameterEditorForm() override;

    TParameterSaveAndLoader &Loader() { return *FLoader; }
    bool DownloadAllowed() const { return FDownloadAllowed; }
    void SetDownloadAllowed(bool on) { FDownloadAllowed = on; }
    // Loading on behalf of another window: no success message, and with downloading allowed
    // the download starts as soon as a set is loaded.
    bool QuickMode() const { return FQuickMode; }
    void SetQuickMode(bool on) { FQuickMode = on; }
    // Opened only to load a set: a successful apply closes the window with OK.
    void SetOpenedOnlyToLoad(bool on) { FOpenedOnlyToLoad = on; }
    // The download of the device's list (the device window's batch); none disables it.
    std::function<void()> OnDownload;

    // Loads a file (the open dialog without a name): the number of items applied.
    int LoadFromFile(const QString &fileName = QString());
    // Saving on behalf of another window: every item of the normal and information groups
    // that is not read-only is ticked, then the list is saved, replacing the file.
    int SaveToFile(const QString &fileName);
    // The "Save" button: the save dialog, then the save with its messages.
    void SaveWithDialog();
    // The "Apply" button.
    void ApplyParameters();
    bool SetLoaded() const { return FSetLoaded; }

    QTreeWidget *ListView() const { return FList; }
    QPushButton *LoadButton() const { return FLoadButton; }
    QPushButton *SaveButton() const { return FSaveButton; }
    QPushButton *ApplyButton() const { return FApplyButton; }
    QPushButton *DownloadButton() const { return FDownloadButton; }
    QLabel *TypeLabel() const { return FTypeLabel; }
    // The list the view shows: the device's or the loaded one.
    bool ShowsLoadedList() const { return FShowsLoaded; }

protected:
    // The save itself, with its messages: the number written.
    int SaveListWithMessages(const QString &fileName);
    // The view shows the loaded list (true) or the device's.
    void ShowList(bool loaded);
    // The error box of a load code ("The file format is unknown!...", "File load error (%d)!").
    void ShowLoadError(int code);

private:
    void ConnectLoader();
    void OpenProgress(const QString &title, bool cancel);
    void CloseProgress();
    void Download();

    std::unique_ptr<TParameterSaveAndLoader> FLoader;
    TParameterHolder *FDeviceList;
    QTreeWidget *FList = nullptr;
    QLabel *FTypeLabel = nullptr;
    QPushButton *FLoadButton = nullptr;
    QPushButton *FSaveButton = nullptr;
    QPushButton *FApplyButton = nullptr;
    QPushButton *FDownloadButton = nullptr;
    QProgressDialog *FProgress = nullptr;
    bool FDownloadAllowed = true;
    bool FQuickMode = false;
    bool FOpenedOnlyToLoad = false;
    bool FSetLoaded = false;
    bool FShowsLoaded = false;
};

} // namespace orvex
