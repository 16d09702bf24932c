# A fresh scratch folder for one run of a program: its own save folder and home (the front end keeps its
# preferences there), and SDL's dummy drivers.
macro(orlenvale_fresh_scratch dir)
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}/home")
  set(ENV{HOME} "${dir}/home")
  set(ENV{XDG_DATA_HOME} "${dir}/home")
  set(ENV{SDL_VIDEODRIVER} dummy)
  set(ENV{SDL_AUDIODRIVER} dummy)
endmacro()
