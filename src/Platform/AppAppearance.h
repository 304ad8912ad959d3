#pragma once

// Window-system settings of the application as a whole. Activation policy and automatic
// window tabbing have no meaning on Linux: the calls are kept, and do nothing, so the
// start-up reads the same as on other systems. The light appearance is real: the
// application's palette is set to a fixed light one, whatever the desktop theme.
namespace AppAppearance {

void setRegularActivationPolicy();
void setAllowsAutomaticWindowTabbing(bool allow);
void forceLightAppearance();
bool isLightAppearanceForced();

} // namespace AppAppearance
