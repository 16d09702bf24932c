// The settings menu and the performance overlay.
#include "platform/frontend.h"

// Placeholder until the settings menu and overlay land: the picture is shown plainly.
void render_gui_layer(void) {}
