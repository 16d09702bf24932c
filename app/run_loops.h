// The two run loops: the benchmark loop and the frame loop of windowed and headless runs.
#pragma once

struct GBContext;
struct GBRunSettings;

// Frames back to back with an unbounded budget and no front-end call between them.
void gb_run_benchmark_loop(GBContext* ctx, const GBRunSettings& settings);

// Frames with event pumping, presentation and pacing; long frames run in slices when smoothing is on.
void gb_run_frame_loop(GBContext* ctx, const GBRunSettings& settings);
