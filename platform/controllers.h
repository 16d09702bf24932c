// The one active game controller and the label family its type or name suggests. Main thread only.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/bindings.h"

// The open controller (null when none), its name, SDL type and label family.
SDL_GameController* active_controller(void);
const std::string& controller_name(void);
SDL_GameControllerType controller_type(void);
GBControllerLabelProfile controller_label_profile(void);

bool open_controller_index(int device_index);
void open_first_available_controller(void);
void clear_controller_state(void);
void refresh_controller_profile(void);
const char* controller_type_name(int type);
SDL_JoystickID active_controller_instance_id(void);
// By SDL game-controller type; for unknown, virtual or newer types by the name.
GBControllerLabelProfile controller_label_profile_for(int type, const char* name);

// Both non-null and non-empty; compared after converting both to lower case.
bool string_contains_case_insensitive(const char* text, const char* word);
