// The process entry point. SDL's own entry routine is not used: the arguments arrive as UTF-8 already.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "app/orlenvale_main.h"

int main(int argc, char** argv) {
    SDL_SetMainReady();
    return Orlenvale_main(argc, argv);
}
