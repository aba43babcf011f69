// The process-wide SfxState record and the installed DriverActions table.
#include "driver/sfx_state.h"
#include "driver/driver_actions.h"
#include "support/memory.h"

namespace vuk {

SfxState sfx = {};

namespace {
const DriverActions* installedActions = nullptr;
}

void resetSfxState() {
  release(sfx.commentText);
  release(sfx.displayText);
  release(sfx.licenseText);
  fillBytes(&sfx, 0, sizeof(sfx));
}

void setDriverActions(const DriverActions* actions) { installedActions = actions; }
const DriverActions& driverActions() { return *installedActions; }

}  // namespace vuk
