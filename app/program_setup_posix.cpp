/*
 * Where there is no component system, construction and destruction do nothing.
 */
#include "app/program_setup.h"

namespace lunvexa {

UiThreadComponents::UiThreadComponents() = default;
UiThreadComponents::~UiThreadComponents() = default;

}  // namespace lunvexa
