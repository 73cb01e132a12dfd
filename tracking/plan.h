// Planned pointing (/L): the rotator's azimuth speed learned from its moves,
// where each axis comes to rest against its target, the tracking program's
// track step learned from its records, and the seam plan: when a pass crosses
// 0/360 while it can be worked, the rotator (0 to 360, no overlap) must make a
// full turn somewhere, and the plan chooses where
// that costs the least beam time: before AOS, where the satellite is lowest, or
// not at all, the antenna holding at the end of its range while the satellite
// stays in the beam. The pass geometry asks it where the antenna should hold
// and moves each new lead target to the side of 0/360 the plan is on.
#pragma once

#include <stdint.h>

#include "base/station.h"

enum {
    PLAN_STEP_MAX_S = 3600,  // a learned track step beyond this is not believed
};

// A pass as the plan sees it: the satellite now and its predicted track.
struct plan_pass {
    double sat_az, sat_el;              // degrees
    track_point track[TRACK_POINTS];    // thousandths of a degree, as the record carries them
    double step_s;                      // seconds between track points, > 0
    double antenna_az;                  // degrees, 0 to 360
    double speed;                       // the rotator's azimuth speed, degrees a second; 0: unknown
    double beam;                        // degrees from the beam's axis that still count as in the beam
};

enum plan_kind {
    PLAN_NO_SEAM = 0,  // nothing workable lies across 0/360: the antenna follows as ever
    PLAN_TURN = 1,     // the full turn begins turn_in_s from now (0: at once, e.g. before AOS)
    PLAN_HOLD = 2,     // no turn: the antenna holds at the end of its range while the satellite is across
};

struct plan_choice {
    int kind;             // enum plan_kind
    double turn_in_s;     // PLAN_TURN: seconds from now
    double lost_s;        // beam time the choice loses while the satellite is workable
    int frame_before;     // the turns of 360 degrees taken off the unwrapped azimuth before the turn
    int frame_after;      // and after it
};

// Chooses for `p`, with the elevation limit in force. Unknown speed: the turn
// is weighed as if it took no time, so the antenna holds at the seam while the
// satellite stays in the beam and turns when it leaves. Never fails.
void plan_choose(const plan_pass *p, plan_choice *out);

// A status block was decoded at `now`: while an azimuth output stays on, the
// measured positions give the rotator's speed; where an axis comes to rest
// after its output went off gives its stop (plan_stop_short). No movement for
// seconds with an output on makes the learned speed unusable; the plan then
// goes on without a speed and the log says so once (until a speed is learned
// again).
void plan_status(uint32_t now);

enum plan_axis { PLAN_AZ = 0, PLAN_EL = 1, PLAN_AXES = 2 };

// How far short of its wanted position the rotator brings an axis to rest, in
// tenths along the move (negative: past it): the RCU2 switches the relay off
// inside its band and the axis coasts on. Learned by plan_status from where
// the axis comes to rest after each move whose wanted position stayed; 0
// before one is known.
double plan_stop_short(int axis);

// The receiver took a tracking record with a satellite at `now`: its track
// against the last one's gives the seconds between track points.
void plan_record(uint32_t now);

// Before the lead target, in the idle pass state: follows the satellite across
// 0/360 (its unwrapped azimuth) and, after a new record, plans the seam again.
// Network clients carry no track: no plan for them.
void plan_update(uint32_t now);

// Where the antenna keeps a direction at azimuth `azimuth` (degrees, near the
// satellite's) under the seam plan: the azimuth itself on the plan's side of
// 0/360, or the end of the range it holds at when the direction lies across.
// Answers 1 with it (0 to 360) while a plan holds or turns, 0 without a plan.
int plan_map(double azimuth, double *mapped);

// While the satellite is still below the horizon and its track rises within
// sight: answers 1 with the azimuth (degrees, 0 to 360) at which it rises,
// where the antenna waits for it instead of following it under the horizon.
int plan_rise(double *azimuth);

// A lead azimuth in tenths moved to the side of 0/360 the plan is on (held at
// the end of the range when it lies across); unchanged without a plan.
int16_t plan_place(int16_t lead_azim);

// The tick at which the plan next changes what the antenna should do (its turn)
// when that is still to come: answers 1 with it, 0 when nothing is due.
int plan_next_due(uint32_t now, uint32_t *due);

// The speed the plan works with: /V, else the learned one, else 0.
double plan_speed(void);
// The learned track step in seconds, 0 before one is known.
double plan_step(void);

// Forgets everything learned and planned; for start-up and tests.
void plan_reset(void);
