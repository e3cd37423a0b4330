// SPDX-License-Identifier: GPL-3.0-or-later
// TQorGenericParameterFiles: the parameter files of the maker's transmitters other than
// the ZR560, through the same loader and formats as the ZR560's. The device object keeps
// P00 to P99 as the device answered them; the slot's parameter list
// ("DevQorGeneric_ParameterList") is what a file is written from and matched against, and
// what a loaded set waits in (validated and ticked) until it is given to the device object
// for its parameter write.
#pragma once

#include "params/param_save_loader.h"

#include <QList>
#include <memory>

namespace orvex {

class THART_QorGeneric;
class TParameterHolder;
class TParameterItems;

class TQorGenericParameterFiles {
public:
    TQorGenericParameterFiles(THART_QorGeneric &device, TParameterHolder &list);
    ~TQorGenericParameterFiles();
    TQorGenericParameterFiles(const TQorGenericParameterFiles &) = delete;
    TQorGenericParameterFiles &operator=(const TQorGenericParameterFiles &) = delete;

    TParameterSaveAndLoader &Loader() { return *FLoader; }

    // The parameters the device answered, with their units, become the list's confirmed
    // values, those that are not read-only ticked (the rest unticked): the number copied.
    // Run it after a read of them.
    int DeviceToList();
    // Saves what the device answered, read-only parameters left out (DeviceToList first),
    // to a file of the loader's
    // formats, replacing an existing one only when the new one is complete: the number of
    // items written, 0 on failure (the loader's save code tells why; also 0 with -503
    // when the device answered none).
    int SaveToFile(const QString &fileName);
    // Reads a file into the loader's temporary list and matches it against the list,
    // applying nothing: the number of items read; matched tells whether every one passed.
    int ReadAndMatch(const QString &fileName, bool *matched = nullptr);
    // Applies the ticked items of the temporary list (apply check first): the number
    // applied, 0 when the check failed.
    int ApplyMatched();
    // Reads, matches and applies a file as the parameter editor does (DeviceToList first):
    // the number of items applied to the list.
    int LoadFromFile(const QString &fileName);

    // The list's applied items (validated and ticked) whose value the device does not hold
    // as last answered: given to the device object as the values of its next parameter
    // write, ticked there (every other parameter unticked). Their numbers, ascending.
    QList<int> ListToDevice();

private:
    TParameterItems &Params() const;

    THART_QorGeneric &FDevice;
    TParameterHolder &FList;
    std::unique_ptr<TParameterSaveAndLoader> FLoader;
};

} // namespace orvex
