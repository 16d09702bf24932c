;; Orlenvale start-up code, cartridge header, interrupt handlers, bank trampoline and the
;; routines copied to high RAM and work RAM.

	.module crt0

	.globl _main
	.globl _st_title, _st_play, _st_pause, _st_ending
	.globl _snd_tick
	.globl _frame_count, _vblank_flag, _joy_irq
	.globl _sh_scx, _sh_scy, _sh_bgp, _sh_obp0, _sh_obp1, _sh_wy, _sh_wx
	.globl _raster_lyc, _raster_end, _raster_base_scx
	.globl _stat_hook, _vblank_hook
	.globl _vq_buf, _vq_ready
	.globl _fc_src, _fc_dst, _fc_len
	.globl _game_state
	.globl _water_frames, _water_dst
	.globl s__INITIALIZER, l__INITIALIZER, s__INITIALIZED

	.globl _cur_bank, _shadow_oam
	.globl _far_call, _far_copy, _run_state
	.globl _raster_wobble, _raster_wave, _anim_water

_shadow_oam = 0xC000		; OAM DMA copies page 0xC0
RAM_ROUTINE = 0xC0A0		; work-RAM copy of ram_routine
HRAM_DMA = 0xFF80		; high-RAM copy of dma_routine
BANK_SOUND = 5

;; ---------------------------------------------------------------- vectors and header
	.area _HEADER (ABS)

	.org 0x0000
	jp start		; a jump to 0 restarts the game
	.org 0x0008
	ret
	.org 0x0010
	ret
	.org 0x0018
	ret
	.org 0x0020
	ret
	.org 0x0028
	ret
	.org 0x0030
	ret
	.org 0x0038
	jp panic		; 0xFF bytes execute RST 38

	.org 0x0040
	jp vblank_isr
	.org 0x0048
	jp stat_isr
	.org 0x0050
	jp timer_isr
	.org 0x0058
	reti
	.org 0x0060
	jp joypad_isr

	.org 0x0100
	nop
	jp start

	.org 0x0104		; boot logo every cartridge carries
	.db 0xCE,0xED,0x66,0x66,0xCC,0x0D,0x00,0x0B,0x03,0x73,0x00,0x83,0x00,0x0C,0x00,0x0D
	.db 0x00,0x08,0x11,0x1F,0x88,0x89,0x00,0x0E,0xDC,0xCC,0x6E,0xE6,0xDD,0xDD,0xD9,0x99
	.db 0xBB,0xBB,0x67,0x63,0x6E,0x0E,0xEC,0xCC,0xDD,0xDC,0x99,0x9F,0xBB,0xB9,0x33,0x3E
	.org 0x0134
	.ascii "ORLENVALE"
	.db 0,0,0,0,0,0
	.org 0x0143
	.db 0x00		; monochrome only
	.db 0x30,0x30		; licensee "00"
	.db 0x00		; no SGB functions
	.db 0x10		; MBC3 + clock + RAM + battery
	.db 0x02		; 128 KiB ROM
	.db 0x02		; 8 KiB RAM
	.db 0x01		; destination
	.db 0x00		; old licensee
	.db 0x00		; version
	.db 0x00		; header checksum, filled in by makebin
	.dw 0x0000		; global checksum, filled in by makebin

;; ---------------------------------------------------------------- area order
;; _CODE (sdas's first area) is based at 0x0150; the rest of the home bank follows it.
	.area _CODE
	.area _HOME
	.area _INITIALIZER
	.area _GSINIT
	.area _GSFINAL
	.area _DATA
	.area _INITIALIZED
	.area _BSEG
	.area _BSS
	.area _HEAP

	.area _GSINIT
gsinit::
	.area _GSFINAL
	ret

;; ---------------------------------------------------------------- start-up
	.area _CODE

start:
	di
	ld sp,#0xE000
	; the LCD may only be switched off during VBlank
	ldh a,(0x40)
	bit 7,a
	jr z,2$
1$:	ldh a,(0x44)
	cp #144
	jr c,1$
	xor a
	ldh (0x40),a
2$:	xor a
	ldh (0xFF),a
	ldh (0x0F),a
	; clear work RAM and high RAM so every start is the same
	ld hl,#0xC000
	ld bc,#0x2000
3$:	xor a
	ld (hl+),a
	dec bc
	ld a,b
	or c
	jr nz,3$
	ld hl,#0xFF80
	ld c,#0x7F
4$:	ld (hl+),a
	dec c
	jr nz,4$
	ld de,#s__INITIALIZER
	ld hl,#s__INITIALIZED
	ld bc,#l__INITIALIZER
	call copy_bc
	ld de,#dma_routine
	ld hl,#HRAM_DMA
	ld bc,#dma_routine_end - dma_routine
	call copy_bc
	ld de,#ram_routine
	ld hl,#RAM_ROUTINE
	ld bc,#ram_routine_end - ram_routine
	call copy_bc
	ld a,#1
	ld (_cur_bank),a
	ld (0x2000),a
	call gsinit
	jp _main

;; DE source, HL destination, BC count (0 copies nothing)
copy_bc:
	inc b
	inc c
	jr 2$
1$:	ld a,(de)
	ld (hl+),a
	inc de
2$:	dec c
	jr nz,1$
	dec b
	jr nz,1$
	ret

panic:
	di
1$:	halt
	jr 1$

;; ---------------------------------------------------------------- interrupts
vblank_isr:
	push af
	push bc
	push de
	push hl
	call HRAM_DMA
	ld a,(_sh_scx)
	ldh (0x43),a
	ld a,(_sh_scy)
	ldh (0x42),a
	ld a,(_sh_bgp)
	ldh (0x47),a
	ld a,(_sh_obp0)
	ldh (0x48),a
	ld a,(_sh_obp1)
	ldh (0x49),a
	ld a,(_sh_wy)
	ldh (0x4A),a
	ld a,(_sh_wx)
	ldh (0x4B),a
	ld a,(_raster_lyc)
	ldh (0x45),a
	; queued VRAM writes: count, address low, address high, bytes... ending with count 0
	ld a,(_vq_ready)
	or a
	jr z,5$
	ld hl,#_vq_buf
1$:	ld a,(hl+)
	or a
	jr z,4$
	ld c,a
	ld a,(hl+)
	ld e,a
	ld a,(hl+)
	ld d,a
2$:	ld a,(hl+)
	ld (de),a
	inc de
	dec c
	jr nz,2$
	jr 1$
4$:	xor a
	ld (_vq_ready),a
5$:	ld hl,#_vblank_hook
	ld a,(hl+)
	ld h,(hl)
	ld l,a
	or h
	call nz,jp_hl
	ld hl,#_frame_count
	inc (hl)
	ld a,#1
	ld (_vblank_flag),a
	pop hl
	pop de
	pop bc
	pop af
	reti

stat_isr:
	push af
	push hl
	ld hl,#_stat_hook
	ld a,(hl+)
	ld h,(hl)
	ld l,a
	or h
	call nz,jp_hl
	pop hl
	pop af
	reti

;; Music runs at 64 Hz from the timer. Interrupts are enabled again at once so the raster
;; and VBlank handlers are not held up; the sound bank is mapped around the driver.
timer_isr:
	push af
	push bc
	push de
	push hl
	ei
	ld a,(_cur_bank)
	push af
	ld a,#BANK_SOUND
	ld (_cur_bank),a
	ld (0x2000),a
	call _snd_tick
	pop af
	ld (_cur_bank),a
	ld (0x2000),a
	pop hl
	pop de
	pop bc
	pop af
	reti

joypad_isr:
	push af
	ld a,#1
	ld (_joy_irq),a
	pop af
	reti

;; ---------------------------------------------------------------- raster hooks (STAT, LYC)
;; Called at LY == LYC inside the band: wait for this line's HBlank, set SCX for the next
;; line from a 32-entry table, then move LYC on. At the band's end SCX returns to its base
;; and LYC to the band start for the next frame. Preserve everything but AF and HL.
_raster_wave::
	push de
	ld de,#wave_table
	jr raster_common
_raster_wobble::
	push de
	ld de,#wobble_table
raster_common:
1$:	ldh a,(0x41)
	and #3
	jr nz,1$
	ldh a,(0x44)
	inc a
	ld l,a
	ld a,(_raster_end)
	cp l
	jr z,3$
	jr c,3$
	ld a,(_frame_count)
	add a,l
	and #0x1F
	add a,e
	ld e,a
	jr nc,2$
	inc d
2$:	ld a,(de)
	ld h,a
	ld a,(_raster_base_scx)
	add a,h
	ldh (0x43),a
	ld a,l
	ldh (0x45),a
	pop de
	ret
3$:	ld a,(_raster_base_scx)
	ldh (0x43),a
	ld a,(_raster_lyc)
	ldh (0x45),a
	pop de
	ret

wobble_table:
	.db 0,0,1,1,1,2,2,2,2,2,1,1,1,0,0,0
	.db 0,0,0xFF,0xFF,0xFF,0xFE,0xFE,0xFE,0xFE,0xFE,0xFF,0xFF,0xFF,0,0,0
wave_table:
	.db 0,1,2,3,4,5,5,6,6,6,5,5,4,3,2,1
	.db 0,0xFF,0xFE,0xFD,0xFC,0xFB,0xFB,0xFA,0xFA,0xFA,0xFB,0xFB,0xFC,0xFD,0xFE,0xFF

;; ---------------------------------------------------------------- VBlank hook
;; Water animation: each VBlank one of the four water tiles gets the current frame's
;; picture from _water_frames (two frames of four tiles, switching every 16 VBlanks).
_anim_water::
	ld a,(_frame_count)
	and #3
	swap a
	ld c,a
	ld a,(_frame_count)
	and #0x10
	add a,a
	add a,a
	add a,c
	ld e,a
	ld d,#0
	ld hl,#_water_frames
	add hl,de
	ld d,h
	ld e,l
	ld a,(_water_dst)
	ld l,a
	ld a,(_water_dst+1)
	ld h,a
	ld b,#0
	add hl,bc
	ld c,#16
1$:	ld a,(de)
	ld (hl+),a
	inc de
	dec c
	jr nz,1$
	ret

;; ---------------------------------------------------------------- banking
;; far_call(bank in A, routine in DE) -> routine's A. The bank shadow is always written
;; before the controller, so an interrupt that saves and restores the bank in between
;; restores the right one.
_far_call::
	ld l,a
	ld a,(_cur_bank)
	push af
	ld a,l
	ld (_cur_bank),a
	ld (0x2000),a
	ld h,d
	ld l,e
	call jp_hl
	ld e,a
	pop af
	ld (_cur_bank),a
	ld (0x2000),a
	ld a,e
	ret

jp_hl:
	jp (hl)

;; far_copy(bank in A): runs from work RAM so it may switch the bank under itself.
_far_copy::
	jp RAM_ROUTINE

;; The game's state machine: one handler per state through a jump table.
_run_state::
	ld a,(_game_state)
	and #3
	add a,a
	ld e,a
	ld d,#0
	ld hl,#state_table
	add hl,de
	ld a,(hl+)
	ld h,(hl)
	ld l,a
	jp (hl)

state_table:
	.dw _st_title, _st_play, _st_pause, _st_ending

;; ---------------------------------------------------------------- copied routines
;; Standard OAM-DMA routine, run from high RAM while the DMA owns the bus.
dma_routine:
	ld a,#0xC0
	ldh (0x46),a
	ld a,#0x28
1$:	dec a
	jr nz,1$
	ret
dma_routine_end:

;; Copies _fc_len bytes from _fc_src in bank A to _fc_dst and restores the bank. It runs from
;; work RAM because it maps another bank under itself; the copy loop is the home bank's.
ram_routine:
	ld l,a
	ld a,(_cur_bank)
	push af
	ld a,l
	ld (_cur_bank),a
	ld (0x2000),a
	ld a,(_fc_src)
	ld e,a
	ld a,(_fc_src+1)
	ld d,a
	ld a,(_fc_dst)
	ld l,a
	ld a,(_fc_dst+1)
	ld h,a
	ld a,(_fc_len)
	ld c,a
	ld a,(_fc_len+1)
	ld b,a
	call copy_bc
	pop af
	ld (_cur_bank),a
	ld (0x2000),a
	ret
ram_routine_end:

;; ---------------------------------------------------------------- variables
	.area _DATA
_cur_bank::
	.ds 1
