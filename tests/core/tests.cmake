# Two programs of their own, since each links a stand-in for a runtime function: scheduler/ runs on a tiny
# gb_dispatch that records what it executes, timing/ on a gb_tick that logs every call.
orlenvale_unit_tests(unit_core_scheduler ${_dir}/scheduler)
orlenvale_unit_tests(unit_core_timing ${_dir}/timing)
