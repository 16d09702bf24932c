// Port-module hooks. No module is ever attached, so they give fixed answers.
#pragma once

#include <cstdint>

struct GBContext;

struct GBPortInputEvent {
    uint32_t id;
    uint8_t pressed;
    uint8_t reserved[3];
};
static_assert(sizeof(GBPortInputEvent) == 8);

struct GBPortSnapshot {
    uint8_t reserved0[8];
    uint64_t input_events;
    uint8_t reserved1[32];
    uint8_t capturing_input;
    uint8_t reserved2[7];
};
static_assert(sizeof(GBPortSnapshot) == 56);

int vexa_port_input(GBContext* ctx, const GBPortInputEvent* event);
GBPortSnapshot* vexa_port_snapshot(GBPortSnapshot* out, GBContext* ctx);
void vexa_port_detach(GBContext* ctx);
