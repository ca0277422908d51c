/*
 * OLE is initialised for the constructing thread, and uninitialised at destruction only when that
 * initialisation succeeded.
 */
#include <windows.h>
#include <ole2.h>

#include "app/program_setup.h"

namespace lunvexa {

UiThreadComponents::UiThreadComponents() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}

UiThreadComponents::~UiThreadComponents() {
    if (initialised_) OleUninitialize();
}

}  // namespace lunvexa
