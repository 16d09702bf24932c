// The binding editor: one section of the settings menu per device and action group.
#pragma once

#include "platform/bindings.h"

// The editor for actions first .. end - 1 of one device's table; draws with the current GUI frame.
void render_binding_editor(const char* title, GBBindingCaptureDevice device, const GBBindingTable& table,
                           GBInputAction first, GBInputAction end);
