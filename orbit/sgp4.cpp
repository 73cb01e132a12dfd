// SGP4/SDP4: propagates the mean elements of a two-line element set to a
// position and velocity in TEME (the true equator, mean equinox of date).
//
// The model follows the revision published as "Revisiting Spacetrack Report
// #3" (Vallado, Crawford, Hujsak and Kelso, AIAA 2006-6753), which corrects
// Spacetrack Report No. 3 (Hoots and Roehrich, 1980), in its improved mode:
// the sidereal angle of the epoch by the IAU 1982 formula from the epoch's
// Julian date (not the older one counted from 1950), and no shift of the
// node into [0, 2 pi) in the low-inclination periodics. In it: secular
// gravity and drag terms for every orbit; for orbits of 225 minutes and more,
// the lunar and solar secular and long-period terms and the geopotential
// resonances of 12 h and 24 h orbits, integrated in fixed half-day steps from
// the epoch. Units inside are Earth radii and minutes. The integrator restarts
// from the epoch on every call, so a propagation depends only on the state and
// the time (the steps fall on the same grid either way).
#include "orbit/sgp4.h"

#include "orbit/topo.h"

#include <math.h>
#include <string.h>

// WGS-72, the constants the element sets are fitted with.
static const double MU = 398600.8;        // km^3/s^2
static const double ER = 6378.135;        // Earth radius, km
static const double J2 = 0.001082616;
static const double J3 = -0.00000253881;
static const double J4 = -0.00000165597;
static const double J3OJ2 = J3 / J2;

static const double TWOPI = 2.0 * M_PI;
static const double X2O3 = 2.0 / 3.0;
static const double DEEP_PERIOD_MIN = 225.0;
static const double SIMPLE_PERIGEE_KM = 220.0;
static const double TINY = 1.5e-12;  // keeps 1 + cos i away from 0 at i = 180 deg

// Julian date of 1950 Jan 0.0; the lunar-solar terms count days from 1900
// Jan 0.5, this many days earlier.
static const double JD_1950 = 2433281.5;
static const double DAYS_1900_TO_1950 = 18261.5;

static const double XKE = 60.0 / sqrt(ER * ER * ER / MU);  // sqrt(mu) in Earth radii^1.5 per minute

static double wrap(double x) { return fmod(x, TWOPI); }

// ---- Lunar-solar terms (deep space) ----

// The geometry of one perturbing body (the sun or the moon) against the
// orbit: the coefficients the periodics and secular rates are built from.
struct body_terms {
    double s1, s2, s3, s4, s5, s6, s7;
    double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
};

struct body_frame {
    double cosg, sing, cosi, sini, cosh, sinh, cc;
};

struct orbit_angles {
    double em, emsq, betasq, rtemsq, sinim, cosim, sinomm, cosomm, nm;
};

static void body_coefficients(const body_frame *b, const orbit_angles *o, body_terms *s)
{
    double a1 = b->cosg * b->cosh + b->sing * b->cosi * b->sinh;
    double a3 = -b->sing * b->cosh + b->cosg * b->cosi * b->sinh;
    double a7 = -b->cosg * b->sinh + b->sing * b->cosi * b->cosh;
    double a8 = b->sing * b->sini;
    double a9 = b->sing * b->sinh + b->cosg * b->cosi * b->cosh;
    double a10 = b->cosg * b->sini;
    double a2 = o->cosim * a7 + o->sinim * a8;
    double a4 = o->cosim * a9 + o->sinim * a10;
    double a5 = -o->sinim * a7 + o->cosim * a8;
    double a6 = -o->sinim * a9 + o->cosim * a10;

    double x1 = a1 * o->cosomm + a2 * o->sinomm, x2 = a3 * o->cosomm + a4 * o->sinomm;
    double x3 = -a1 * o->sinomm + a2 * o->cosomm, x4 = -a3 * o->sinomm + a4 * o->cosomm;
    double x5 = a5 * o->sinomm, x6 = a6 * o->sinomm, x7 = a5 * o->cosomm, x8 = a6 * o->cosomm;
    double e2 = o->emsq;

    s->z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    s->z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    s->z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    s->z1 = 3.0 * (a1 * a1 + a2 * a2) + s->z31 * e2;
    s->z2 = 6.0 * (a1 * a3 + a2 * a4) + s->z32 * e2;
    s->z3 = 3.0 * (a3 * a3 + a4 * a4) + s->z33 * e2;
    s->z11 = -6.0 * a1 * a5 + e2 * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    s->z12 = -6.0 * (a1 * a6 + a3 * a5) + e2 * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    s->z13 = -6.0 * a3 * a6 + e2 * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    s->z21 = 6.0 * a2 * a5 + e2 * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    s->z22 = 6.0 * (a4 * a5 + a2 * a6) + e2 * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    s->z23 = 6.0 * a4 * a6 + e2 * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    s->z1 = s->z1 + s->z1 + o->betasq * s->z31;
    s->z2 = s->z2 + s->z2 + o->betasq * s->z32;
    s->z3 = s->z3 + s->z3 + o->betasq * s->z33;
    s->s3 = b->cc / o->nm;
    s->s2 = -0.5 * s->s3 / o->rtemsq;
    s->s4 = s->s3 * o->rtemsq;
    s->s1 = -15.0 * o->em * s->s4;
    s->s5 = x1 * x3 + x2 * x4;
    s->s6 = x2 * x3 + x1 * x4;
    s->s7 = x2 * x4 - x1 * x3;
}

// Long-period coefficients of one body: e, i, l, g, h in that order of the
// sun's (se, si, sl, sgh, sh) or the moon's (ee, xi, xl, xgh, xh) names.
static void body_periodics(const body_terms *s, double emsq, double zecc, double out[12])
{
    out[0] = 2.0 * s->s1 * s->s6;
    out[1] = 2.0 * s->s1 * s->s7;
    out[2] = 2.0 * s->s2 * s->z12;
    out[3] = 2.0 * s->s2 * (s->z13 - s->z11);
    out[4] = -2.0 * s->s3 * s->z2;
    out[5] = -2.0 * s->s3 * (s->z3 - s->z1);
    out[6] = -2.0 * s->s3 * (-21.0 - 9.0 * emsq) * zecc;
    out[7] = 2.0 * s->s4 * s->z32;
    out[8] = 2.0 * s->s4 * (s->z33 - s->z31);
    out[9] = -18.0 * s->s4 * zecc;
    out[10] = -2.0 * s->s2 * s->z22;
    out[11] = -2.0 * s->s2 * (s->z23 - s->z21);
}

// The sun and the moon as the lunar-solar terms see them, named as the
// model names them (s the sun, l the moon).
static const double ZES = 0.01675, ZEL = 0.05490;  // eccentricities of the sun's and moon's orbits
static const double ZNS = 1.19459e-5, ZNL = 1.5835218e-4;  // their mean motions, rad/min
static const double C1SS = 2.9864797e-6, C1L = 4.7968065e-7;  // the strength of each body's pull
static const double ZCOSIS = 0.91744867, ZSINIS = 0.39785416;  // the ecliptic against the equator
static const double ZCOSGS = 0.1945905, ZSINGS = -0.98088458;  // the sun's argument of perigee
// The moon's orbit, in radians, with rates per day from 1900 Jan 0.5: its
// node on the ecliptic, its inclination to the equator (cosine and the
// node's share of it), its perigee and its mean longitude; the sun's mean anomaly.
static const double MOON_NODE_1900 = 4.5236020, MOON_NODE_RATE = 9.2422029e-4;
static const double MOON_COS_INCL_MEAN = 0.91375164, MOON_COS_INCL_SWING = 0.03568096;
static const double MOON_SIN_NODE_SWING = 0.089683511;
static const double MOON_PERIGEE_1900 = 5.8351514, MOON_PERIGEE_RATE = 0.0019443680;
static const double MOON_LONGITUDE_1900 = 4.7199672, MOON_LONGITUDE_RATE = 0.22997150;
static const double SUN_ANOMALY_1900 = 6.2565837, SUN_ANOMALY_RATE = 0.017201977;

// The sun's and moon's terms at the epoch; fills the periodics of `ds` and
// answers the geometry for the secular rates.
static void deep_common(const sgp4_state *st, const orbit_angles *o, sgp4_deep *ds, body_terms *sun,
                        body_terms *moon)
{
    double day = st->el.epoch_jd - JD_1950 + st->el.epoch_fraction + DAYS_1900_TO_1950;
    double xnodce = wrap(MOON_NODE_1900 - MOON_NODE_RATE * day);
    double stem = sin(xnodce), ctem = cos(xnodce);
    double zcosil = MOON_COS_INCL_MEAN - MOON_COS_INCL_SWING * ctem;
    double zsinil = sqrt(1.0 - zcosil * zcosil);
    double zsinhl = MOON_SIN_NODE_SWING * stem / zsinil;
    double zcoshl = sqrt(1.0 - zsinhl * zsinhl);
    double gam = MOON_PERIGEE_1900 + MOON_PERIGEE_RATE * day;
    double zx = atan2(ZSINIS * stem / zsinil, zcoshl * ctem + ZCOSIS * zsinhl * stem);
    zx = gam + zx - xnodce;
    double snodm = sin(st->el.raan), cnodm = cos(st->el.raan);

    const body_frame sb = {ZCOSGS, ZSINGS, ZCOSIS, ZSINIS, cnodm, snodm, C1SS};
    const body_frame mb = {cos(zx), sin(zx), zcosil, zsinil, zcoshl * cnodm + zsinhl * snodm,
                           snodm * zcoshl - cnodm * zsinhl, C1L};
    body_coefficients(&sb, o, sun);
    body_coefficients(&mb, o, moon);
    ds->zmol = wrap(MOON_LONGITUDE_1900 + MOON_LONGITUDE_RATE * day - gam);
    ds->zmos = wrap(SUN_ANOMALY_1900 + SUN_ANOMALY_RATE * day);

    double p[12];
    body_periodics(sun, o->emsq, ZES, p);
    ds->se2 = p[0], ds->se3 = p[1], ds->si2 = p[2], ds->si3 = p[3], ds->sl2 = p[4], ds->sl3 = p[5];
    ds->sl4 = p[6], ds->sgh2 = p[7], ds->sgh3 = p[8], ds->sgh4 = p[9], ds->sh2 = p[10], ds->sh3 = p[11];
    body_periodics(moon, o->emsq, ZEL, p);
    ds->ee2 = p[0], ds->e3 = p[1], ds->xi2 = p[2], ds->xi3 = p[3], ds->xl2 = p[4], ds->xl3 = p[5];
    ds->xl4 = p[6], ds->xgh2 = p[7], ds->xgh3 = p[8], ds->xgh4 = p[9], ds->xh2 = p[10], ds->xh3 = p[11];
}

// Secular rates of e, i, M, argument of perigee and node from both bodies.
static void deep_secular(const sgp4_state *st, const orbit_angles *o, const body_terms *sun,
                         const body_terms *moon, sgp4_deep *ds)
{
    const double near_equatorial = 5.2359877e-2;  // 3 degrees
    double incl = st->el.inclination;
    int flat = incl < near_equatorial || incl > M_PI - near_equatorial;

    double ses = sun->s1 * ZNS * sun->s5;
    double sis = sun->s2 * ZNS * (sun->z11 + sun->z13);
    double sls = -ZNS * sun->s3 * (sun->z1 + sun->z3 - 14.0 - 6.0 * o->emsq);
    double sghs = sun->s4 * ZNS * (sun->z31 + sun->z33 - 6.0);
    double shs = flat ? 0.0 : -ZNS * sun->s2 * (sun->z21 + sun->z23);
    if (o->sinim != 0.0)
        shs /= o->sinim;
    double sgs = sghs - o->cosim * shs;

    ds->dedt = ses + moon->s1 * ZNL * moon->s5;
    ds->didt = sis + moon->s2 * ZNL * (moon->z11 + moon->z13);
    ds->dmdt = sls - ZNL * moon->s3 * (moon->z1 + moon->z3 - 14.0 - 6.0 * o->emsq);
    double sghl = moon->s4 * ZNL * (moon->z31 + moon->z33 - 6.0);
    double shll = flat ? 0.0 : -ZNL * moon->s2 * (moon->z21 + moon->z23);
    ds->domdt = sgs + sghl;
    ds->dnodt = shs;
    if (o->sinim != 0.0) {
        ds->domdt -= o->cosim / o->sinim * shll;
        ds->dnodt += shll / o->sinim;
    }
}

// ---- Resonances ----

static const double RPTIM = 4.37526908801129966e-3;  // Earth's rotation, rad/min

// The resonant bands, by the Brouwer mean motion (rad/min): a synchronous
// orbit makes 0.8 to 1.2 revolutions a day; a half-day one 1.893 to 2.117
// and is eccentric.
static const double SYNCHRONOUS_NO_MIN = 0.0034906585, SYNCHRONOUS_NO_MAX = 0.0052359877;
static const double HALF_DAY_NO_MIN = 8.26e-3, HALF_DAY_NO_MAX = 9.24e-3, HALF_DAY_ECC_MIN = 0.5;
// The half-day resonance's eccentricity functions are fitted in two pieces
// each, split at these eccentricities (G520 in three).
static const double HALF_DAY_G_ECC_SPLIT = 0.65, HALF_DAY_G520_ECC_SPLIT = 0.715;
static const double HALF_DAY_G5_ECC_SPLIT = 0.7;

// The eccentricity functions G of the half-day resonance, by eccentricity band.
static void half_day_g(double e, double g[8])
{
    double e2 = e * e, e3 = e2 * e;
    g[0] = -0.306 - (e - 0.64) * 0.440;  // g201
    if (e <= HALF_DAY_G_ECC_SPLIT) {
        g[1] = 3.616 - 13.2470 * e + 16.2900 * e2;                           // g211
        g[2] = -19.302 + 117.3900 * e - 228.4190 * e2 + 156.5910 * e3;       // g310
        g[3] = -18.9068 + 109.7927 * e - 214.6334 * e2 + 146.5816 * e3;      // g322
        g[4] = -41.122 + 242.6940 * e - 471.0940 * e2 + 313.9530 * e3;       // g410
        g[5] = -146.407 + 841.8800 * e - 1629.014 * e2 + 1083.4350 * e3;     // g422
        g[6] = -532.114 + 3017.977 * e - 5740.032 * e2 + 3708.2760 * e3;     // g520
    } else {
        g[1] = -72.099 + 331.819 * e - 508.738 * e2 + 266.724 * e3;
        g[2] = -346.844 + 1582.851 * e - 2415.925 * e2 + 1246.113 * e3;
        g[3] = -342.585 + 1554.908 * e - 2366.899 * e2 + 1215.972 * e3;
        g[4] = -1052.797 + 4758.686 * e - 7193.992 * e2 + 3651.957 * e3;
        g[5] = -3581.690 + 16178.110 * e - 24462.770 * e2 + 12422.520 * e3;
        g[6] = e > HALF_DAY_G520_ECC_SPLIT ? -5149.66 + 29936.92 * e - 54087.36 * e2 + 31324.56 * e3
                         : 1464.74 - 4664.75 * e + 3763.64 * e2;
    }
    g[7] = 0;
}

// g533, g521, g532 of the half-day resonance.
static void half_day_g5(double e, double g[3])
{
    double e2 = e * e, e3 = e2 * e;
    if (e < HALF_DAY_G5_ECC_SPLIT) {
        g[0] = -919.22770 + 4988.6100 * e - 9064.7700 * e2 + 5542.21 * e3;
        g[1] = -822.71072 + 4568.6173 * e - 8491.4146 * e2 + 5337.524 * e3;
        g[2] = -853.66600 + 4690.2500 * e - 8624.7700 * e2 + 5341.4 * e3;
    } else {
        g[0] = -37995.780 + 161616.52 * e - 229838.20 * e2 + 109377.94 * e3;
        g[1] = -51752.104 + 218913.95 * e - 309468.16 * e2 + 146349.42 * e3;
        g[2] = -40023.880 + 170470.89 * e - 242699.48 * e2 + 115605.82 * e3;
    }
}

static void half_day_resonance(const sgp4_state *st, double aonv, double theta, sgp4_deep *ds)
{
    const double root22 = 1.7891679e-6, root32 = 3.7393792e-7, root44 = 7.3636953e-9;
    const double root52 = 1.1428639e-7, root54 = 2.1765803e-9;
    double g[8], g5[3];
    half_day_g(st->el.eccentricity, g);
    half_day_g5(st->el.eccentricity, g5);
    double ci = st->cosio, si = st->sinio, ci2 = ci * ci, si2 = si * si;
    double f220 = 0.75 * (1.0 + 2.0 * ci + ci2);
    double f221 = 1.5 * si2;
    double f321 = 1.875 * si * (1.0 - 2.0 * ci - 3.0 * ci2);
    double f322 = -1.875 * si * (1.0 + 2.0 * ci - 3.0 * ci2);
    double f441 = 35.0 * si2 * f220;
    double f442 = 39.3750 * si2 * si2;
    double f522 = 9.84375 * si * (si2 * (1.0 - 2.0 * ci - 5.0 * ci2) + 0.33333333 * (-2.0 + 4.0 * ci + 6.0 * ci2));
    double f523 = si * (4.92187512 * si2 * (-2.0 - 4.0 * ci + 10.0 * ci2) + 6.56250012 * (1.0 + 2.0 * ci - 3.0 * ci2));
    double f542 = 29.53125 * si * (2.0 - 8.0 * ci + ci2 * (-12.0 + 8.0 * ci + 10.0 * ci2));
    double f543 = 29.53125 * si * (-2.0 - 8.0 * ci + ci2 * (12.0 + 8.0 * ci - 10.0 * ci2));

    double temp1 = 3.0 * st->no * st->no * aonv * aonv;
    double temp = temp1 * root22;
    ds->d2201 = temp * f220 * g[0];
    ds->d2211 = temp * f221 * g[1];
    temp1 *= aonv;
    temp = temp1 * root32;
    ds->d3210 = temp * f321 * g[2];
    ds->d3222 = temp * f322 * g[3];
    temp1 *= aonv;
    temp = 2.0 * temp1 * root44;
    ds->d4410 = temp * f441 * g[4];
    ds->d4422 = temp * f442 * g[5];
    temp1 *= aonv;
    temp = temp1 * root52;
    ds->d5220 = temp * f522 * g[6];
    ds->d5232 = temp * f523 * g5[2];
    temp = 2.0 * temp1 * root54;
    ds->d5421 = temp * f542 * g5[1];
    ds->d5433 = temp * f543 * g5[0];
    ds->xlamo = wrap(st->el.mean_anomaly + st->el.raan + st->el.raan - theta - theta);
    ds->xfact = st->mdot + ds->dmdt + 2.0 * (st->nodedot + ds->dnodt - RPTIM) - st->no;
}

static void synchronous_resonance(const sgp4_state *st, double aonv, double theta, sgp4_deep *ds)
{
    const double q22 = 1.7891679e-6, q31 = 2.1460748e-6, q33 = 2.2123015e-7;
    double e2 = st->el.eccentricity * st->el.eccentricity, ci = st->cosio, si = st->sinio;
    double g200 = 1.0 + e2 * (-2.5 + 0.8125 * e2);
    double g310 = 1.0 + 2.0 * e2;
    double g300 = 1.0 + e2 * (-6.0 + 6.60937 * e2);
    double f220 = 0.75 * (1.0 + ci) * (1.0 + ci);
    double f311 = 0.9375 * si * si * (1.0 + 3.0 * ci) - 0.75 * (1.0 + ci);
    double f330 = 1.875 * (1.0 + ci) * (1.0 + ci) * (1.0 + ci);
    double del1 = 3.0 * st->no * st->no * aonv * aonv;
    ds->del2 = 2.0 * del1 * f220 * g200 * q22;
    ds->del3 = 3.0 * del1 * f330 * g300 * q33 * aonv;
    ds->del1 = del1 * f311 * g310 * q31 * aonv;
    ds->xlamo = wrap(st->el.mean_anomaly + st->el.raan + st->el.arg_perigee - theta);
    ds->xfact = st->mdot + (st->argpdot + st->nodedot) - RPTIM + ds->dmdt + ds->domdt + ds->dnodt - st->no;
}

static void deep_init(sgp4_state *st)
{
    sgp4_deep *ds = &st->ds;
    orbit_angles o;
    o.em = st->el.eccentricity;
    o.emsq = o.em * o.em;
    o.betasq = 1.0 - o.emsq;
    o.rtemsq = sqrt(o.betasq);
    o.sinim = st->sinio, o.cosim = st->cosio;
    o.sinomm = sin(st->el.arg_perigee), o.cosomm = cos(st->el.arg_perigee);
    o.nm = st->no;
    body_terms sun, moon;
    deep_common(st, &o, ds, &sun, &moon);
    deep_secular(st, &o, &sun, &moon, ds);

    ds->irez = SGP4_RESONANCE_NONE;
    if (st->no < SYNCHRONOUS_NO_MAX && st->no > SYNCHRONOUS_NO_MIN)
        ds->irez = SGP4_RESONANCE_SYNCHRONOUS;
    if (st->no >= HALF_DAY_NO_MIN && st->no <= HALF_DAY_NO_MAX && o.em >= HALF_DAY_ECC_MIN)
        ds->irez = SGP4_RESONANCE_HALF_DAY;
    double aonv = pow(st->no / XKE, X2O3);
    if (ds->irez == SGP4_RESONANCE_HALF_DAY)
        half_day_resonance(st, aonv, st->gsto, ds);
    else if (ds->irez == SGP4_RESONANCE_SYNCHRONOUS)
        synchronous_resonance(st, aonv, st->gsto, ds);
}

// ---- Initialisation ----

// Recovers the Brouwer mean motion and the semi-major axis from the Kozai one.
static void init_mean_motion(sgp4_state *st)
{
    double e2 = st->el.eccentricity * st->el.eccentricity;
    double omeosq = 1.0 - e2, rteosq = sqrt(omeosq);
    double cosio2 = st->cosio * st->cosio;
    double ak = pow(XKE / st->el.mean_motion, X2O3);
    double d1 = 0.75 * J2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    st->no = st->el.mean_motion / (1.0 + del);
    st->a = pow(st->no / XKE, -X2O3);
    st->alta = st->a * (1.0 + st->el.eccentricity) - 1.0;
    st->altp = st->a * (1.0 - st->el.eccentricity) - 1.0;
    st->con41 = 3.0 * cosio2 - 1.0;
    st->x1mth2 = 1.0 - cosio2;
    st->x7thm1 = 7.0 * cosio2 - 1.0;
    st->gsto = topo_gmst(st->el.epoch_jd + st->el.epoch_fraction);
}

// The atmosphere's density parameters s and (q0 - s)^4, lowered for a low perigee.
static void init_density(const sgp4_state *st, double *sfour, double *qzms24)
{
    double perigee = st->altp * ER;
    double s = 78.0;
    if (perigee < 156.0)
        s = perigee < 98.0 ? 20.0 : perigee - 78.0;
    double q = (120.0 - s) / ER;
    *qzms24 = q * q * q * q;
    *sfour = s / ER + 1.0;
}

// Drag (C1..C5) and secular gravity rates.
static void init_secular(sgp4_state *st, double *tsi_out, double *sfour_out)
{
    const sgp4_elements *el = &st->el;
    double ecc = el->eccentricity, omeosq = 1.0 - ecc * ecc, rteosq = sqrt(omeosq);
    double ao = st->a, cosio2 = st->cosio * st->cosio, posq = ao * omeosq * ao * omeosq;
    double sfour, qzms24;
    init_density(st, &sfour, &qzms24);
    double pinvsq = 1.0 / posq, tsi = 1.0 / (ao - sfour);
    st->eta = ao * ecc * tsi;
    double etasq = st->eta * st->eta, eeta = ecc * st->eta, psisq = fabs(1.0 - etasq);
    double coef = qzms24 * pow(tsi, 4.0), coef1 = coef / pow(psisq, 3.5);
    double cc2 = coef1 * st->no * (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                                   0.375 * J2 * tsi / psisq * st->con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    st->cc1 = el->bstar * cc2;
    double cc3 = ecc > 1.0e-4 ? -2.0 * coef * tsi * J3OJ2 * st->no * st->sinio / ecc : 0.0;
    st->cc4 = 2.0 * st->no * coef1 * ao * omeosq *
              (st->eta * (2.0 + 0.5 * etasq) + ecc * (0.5 + 2.0 * etasq) -
               J2 * tsi / (ao * psisq) *
                   (-3.0 * st->con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                    0.75 * st->x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * cos(2.0 * el->arg_perigee)));
    st->cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);

    double cosio4 = cosio2 * cosio2;
    double temp1 = 1.5 * J2 * pinvsq * st->no, temp2 = 0.5 * temp1 * J2 * pinvsq;
    double temp3 = -0.46875 * J4 * pinvsq * pinvsq * st->no;
    st->mdot = st->no + 0.5 * temp1 * rteosq * st->con41 +
               0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    st->argpdot = -0.5 * temp1 * (1.0 - 5.0 * cosio2) + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                  temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    double xhdot1 = -temp1 * st->cosio;
    st->nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * st->cosio;
    st->omgcof = el->bstar * cc3 * cos(el->arg_perigee);
    st->xmcof = ecc > 1.0e-4 ? -X2O3 * coef * el->bstar / eeta : 0.0;
    st->nodecf = 3.5 * omeosq * xhdot1 * st->cc1;
    st->t2cof = 1.5 * st->cc1;
    *tsi_out = tsi;
    *sfour_out = sfour;
}

// Long-period J3 coefficients at an inclination.
static void long_period_coefficients(double sini, double cosi, double *xlcof, double *aycof)
{
    double den = fabs(cosi + 1.0) > TINY ? 1.0 + cosi : TINY;
    *xlcof = -0.25 * J3OJ2 * sini * (3.0 + 5.0 * cosi) / den;
    *aycof = -0.5 * J3OJ2 * sini;
}

// The higher drag terms of the full (not simplified) near-Earth model.
static void init_drag_powers(sgp4_state *st, double tsi, double sfour)
{
    double ao = st->a, cc1 = st->cc1, cc1sq = cc1 * cc1;
    st->d2 = 4.0 * ao * tsi * cc1sq;
    double temp = st->d2 * tsi * cc1 / 3.0;
    st->d3 = (17.0 * ao + sfour) * temp;
    st->d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * cc1;
    st->t3cof = st->d2 + 2.0 * cc1sq;
    st->t4cof = 0.25 * (3.0 * st->d3 + cc1 * (12.0 * st->d2 + 10.0 * cc1sq));
    st->t5cof = 0.2 * (3.0 * st->d4 + 12.0 * cc1 * st->d3 + 6.0 * st->d2 * st->d2 +
                       15.0 * cc1sq * (2.0 * st->d2 + cc1sq));
}

static int elements_finite(const sgp4_elements *el)
{
    const double v[] = {el->epoch_jd, el->epoch_fraction, el->bstar, el->eccentricity, el->inclination,
                        el->raan, el->arg_perigee, el->mean_anomaly, el->mean_motion};
    for (double x : v)
        if (!isfinite(x))
            return 0;
    return 1;
}

int sgp4_init(const sgp4_elements *el, sgp4_state *st)
{
    memset(st, 0, sizeof *st);
    st->el = *el;
    if (!elements_finite(el)) {
        st->error = SGP4_ERR_INPUT;
        return 0;
    }
    if (!(el->mean_motion > 0.0) || el->eccentricity >= 1.0 || el->eccentricity < 0.0) {
        st->error = el->mean_motion > 0.0 ? SGP4_ERR_ECCENTRICITY : SGP4_ERR_MEAN_MOTION;
        return 0;
    }
    st->cosio = cos(el->inclination);
    st->sinio = sin(el->inclination);
    init_mean_motion(st);
    double tsi, sfour;
    init_secular(st, &tsi, &sfour);
    st->simple = st->altp * ER < SIMPLE_PERIGEE_KM;
    long_period_coefficients(st->sinio, st->cosio, &st->xlcof, &st->aycof);
    double dm = 1.0 + st->eta * cos(el->mean_anomaly);
    st->delmo = dm * dm * dm;
    st->sinmao = sin(el->mean_anomaly);
    if (TWOPI / st->no >= DEEP_PERIOD_MIN) {
        st->deep = 1;
        st->simple = 1;
        deep_init(st);
    }
    if (!st->simple)
        init_drag_powers(st, tsi, sfour);
    double r[3], v[3];
    int error = SGP4_OK;
    sgp4_propagate(st, 0.0, r, v, &error);
    st->error = error;
    return error == SGP4_OK;
}

// ---- Propagation ----

// Mean elements at a time, as the secular terms and the resonances leave them.
struct mean_state {
    double em, inclm, argpm, nodem, mm, nm;
};

// Advances the resonance integrator from the epoch to `t` in half-day steps.
// Answers the mean motion and mean longitude there.
static void resonance_integrate(const sgp4_state *st, double t, double *nm_out, double *xl_out)
{
    const double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087;
    const double g22 = 5.7686396, g32 = 0.95240898, g44 = 1.8014998, g52 = 1.0508330, g54 = 4.4108898;
    const double stepp = 720.0, step2 = 259200.0;
    const sgp4_deep *ds = &st->ds;
    double delt = t > 0 ? stepp : -stepp;
    double atime = 0.0, xni = st->no, xli = ds->xlamo, xndt, xldot, xnddt, ft;
    for (;;) {
        if (ds->irez != SGP4_RESONANCE_HALF_DAY) {
            xndt = ds->del1 * sin(xli - fasx2) + ds->del2 * sin(2.0 * (xli - fasx4)) +
                   ds->del3 * sin(3.0 * (xli - fasx6));
            xnddt = ds->del1 * cos(xli - fasx2) + 2.0 * ds->del2 * cos(2.0 * (xli - fasx4)) +
                    3.0 * ds->del3 * cos(3.0 * (xli - fasx6));
        } else {
            double xomi = st->el.arg_perigee + st->argpdot * atime, x2omi = xomi + xomi, x2li = xli + xli;
            xndt = ds->d2201 * sin(x2omi + xli - g22) + ds->d2211 * sin(xli - g22) +
                   ds->d3210 * sin(xomi + xli - g32) + ds->d3222 * sin(-xomi + xli - g32) +
                   ds->d4410 * sin(x2omi + x2li - g44) + ds->d4422 * sin(x2li - g44) +
                   ds->d5220 * sin(xomi + xli - g52) + ds->d5232 * sin(-xomi + xli - g52) +
                   ds->d5421 * sin(xomi + x2li - g54) + ds->d5433 * sin(-xomi + x2li - g54);
            xnddt = ds->d2201 * cos(x2omi + xli - g22) + ds->d2211 * cos(xli - g22) +
                    ds->d3210 * cos(xomi + xli - g32) + ds->d3222 * cos(-xomi + xli - g32) +
                    ds->d5220 * cos(xomi + xli - g52) + ds->d5232 * cos(-xomi + xli - g52) +
                    2.0 * (ds->d4410 * cos(x2omi + x2li - g44) + ds->d4422 * cos(x2li - g44) +
                           ds->d5421 * cos(xomi + x2li - g54) + ds->d5433 * cos(-xomi + x2li - g54));
        }
        xldot = xni + ds->xfact;
        xnddt *= xldot;
        if (fabs(t - atime) < stepp) {
            ft = t - atime;
            break;
        }
        xli = xli + xldot * delt + xndt * step2;
        xni = xni + xndt * delt + xnddt * step2;
        atime += delt;
    }
    *nm_out = xni + xndt * ft + xnddt * ft * ft * 0.5;
    *xl_out = xli + xldot * ft + xndt * ft * ft * 0.5;
}

static void deep_secular_at(const sgp4_state *st, double t, mean_state *m)
{
    const sgp4_deep *ds = &st->ds;
    m->em += ds->dedt * t;
    m->inclm += ds->didt * t;
    m->argpm += ds->domdt * t;
    m->nodem += ds->dnodt * t;
    m->mm += ds->dmdt * t;
    if (ds->irez == SGP4_RESONANCE_NONE)
        return;
    double theta = wrap(st->gsto + t * RPTIM), xl;
    resonance_integrate(st, t, &m->nm, &xl);
    if (ds->irez == SGP4_RESONANCE_SYNCHRONOUS)
        m->mm = xl - m->nodem - m->argpm + theta;
    else
        m->mm = xl - 2.0 * m->nodem + 2.0 * theta;
}

// Osculating elements after the lunar-solar periodics.
struct osc_elements {
    double ep, inclp, nodep, argpp, mp;
};

static void deep_periodics(const sgp4_deep *ds, double t, osc_elements *p)
{
    double zm = ds->zmos + ZNS * t;
    double zf = zm + 2.0 * ZES * sin(zm), sinzf = sin(zf);
    double f2 = 0.5 * sinzf * sinzf - 0.25, f3 = -0.5 * sinzf * cos(zf);
    double ses = ds->se2 * f2 + ds->se3 * f3, sis = ds->si2 * f2 + ds->si3 * f3;
    double sls = ds->sl2 * f2 + ds->sl3 * f3 + ds->sl4 * sinzf;
    double sghs = ds->sgh2 * f2 + ds->sgh3 * f3 + ds->sgh4 * sinzf, shs = ds->sh2 * f2 + ds->sh3 * f3;
    zm = ds->zmol + ZNL * t;
    zf = zm + 2.0 * ZEL * sin(zm), sinzf = sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25, f3 = -0.5 * sinzf * cos(zf);
    double pe = ses + ds->ee2 * f2 + ds->e3 * f3;
    double pinc = sis + ds->xi2 * f2 + ds->xi3 * f3;
    double pl = sls + ds->xl2 * f2 + ds->xl3 * f3 + ds->xl4 * sinzf;
    double pgh = sghs + ds->xgh2 * f2 + ds->xgh3 * f3 + ds->xgh4 * sinzf;
    double ph = shs + ds->xh2 * f2 + ds->xh3 * f3;

    p->inclp += pinc;
    p->ep += pe;
    double sinip = sin(p->inclp), cosip = cos(p->inclp);
    if (p->inclp >= 0.2) {
        ph /= sinip;
        p->argpp += pgh - cosip * ph;
        p->nodep += ph;
        p->mp += pl;
        return;
    }
    // Low inclination: the node and perigee are ill-defined, so the periodics
    // are applied to the components of the inclination vector instead.
    double sinop = sin(p->nodep), cosop = cos(p->nodep);
    double alfdp = sinip * sinop + ph * cosop + pinc * cosip * sinop;
    double betdp = sinip * cosop - ph * sinop + pinc * cosip * cosop;
    p->nodep = fmod(p->nodep, TWOPI);
    double xls = p->mp + p->argpp + cosip * p->nodep + pl + pgh - pinc * p->nodep * sinip;
    double xnoh = p->nodep;
    p->nodep = atan2(alfdp, betdp);
    if (fabs(xnoh - p->nodep) > M_PI)
        p->nodep += p->nodep < xnoh ? TWOPI : -TWOPI;
    p->mp += pl;
    p->argpp = xls - p->mp - cosip * p->nodep;
}

static void set_nan(double r[3], double v[3])
{
    for (int i = 0; i < 3; i++)
        r[i] = v[i] = NAN;
}

// Secular gravity and drag: the mean elements and semi-major axis at `t`.
static int secular_at(const sgp4_state *st, double t, mean_state *m, double *am, double *templ_out)
{
    const sgp4_elements *el = &st->el;
    double xmdf = el->mean_anomaly + st->mdot * t, argpdf = el->arg_perigee + st->argpdot * t;
    double t2 = t * t;
    m->argpm = argpdf;
    m->mm = xmdf;
    m->nodem = el->raan + st->nodedot * t + st->nodecf * t2;
    double tempa = 1.0 - st->cc1 * t, tempe = el->bstar * st->cc4 * t, templ = st->t2cof * t2;
    if (!st->simple) {
        double delomg = st->omgcof * t, dm = 1.0 + st->eta * cos(xmdf);
        double temp = delomg + st->xmcof * (dm * dm * dm - st->delmo);
        m->mm = xmdf + temp;
        m->argpm = argpdf - temp;
        double t3 = t2 * t, t4 = t3 * t;
        tempa = tempa - st->d2 * t2 - st->d3 * t3 - st->d4 * t4;
        tempe += el->bstar * st->cc5 * (sin(m->mm) - st->sinmao);
        templ += st->t3cof * t3 + t4 * (st->t4cof + t * st->t5cof);
    }
    m->nm = st->no;
    m->em = el->eccentricity;
    m->inclm = el->inclination;
    if (st->deep)
        deep_secular_at(st, t, m);
    if (m->nm <= 0.0)
        return SGP4_ERR_MEAN_MOTION;
    *am = pow(XKE / m->nm, X2O3) * tempa * tempa;
    m->nm = XKE / pow(*am, 1.5);
    m->em -= tempe;
    if (m->em >= 1.0 || m->em < -0.001)
        return SGP4_ERR_ECCENTRICITY;
    if (m->em < 1.0e-6)
        m->em = 1.0e-6;
    *templ_out = templ;
    return SGP4_OK;
}

// Solves Kepler's equation for the eccentric longitude, at most 10 steps.
static void kepler(double u, double axnl, double aynl, double *sineo1, double *coseo1)
{
    double eo1 = u, tem5 = 9999.9;
    for (int k = 0; k < 10 && fabs(tem5) >= 1.0e-12; k++) {
        *sineo1 = sin(eo1);
        *coseo1 = cos(eo1);
        tem5 = (u - aynl * *coseo1 + axnl * *sineo1 - eo1) / (1.0 - *coseo1 * axnl - *sineo1 * aynl);
        if (fabs(tem5) >= 0.95)
            tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 += tem5;
    }
}

struct geometry {
    double con41, x1mth2, x7thm1, xlcof, aycof;
};

// Short-period terms and the position and velocity; answers the error.
static int position_velocity(const osc_elements *p, const geometry *g, double am, double nm, double r[3],
                             double v[3])
{
    double axnl = p->ep * cos(p->argpp), temp = 1.0 / (am * (1.0 - p->ep * p->ep));
    double aynl = p->ep * sin(p->argpp) + temp * g->aycof;
    double xl = p->mp + p->argpp + p->nodep + temp * g->xlcof * axnl;
    double sineo1 = 0.0, coseo1 = 1.0;
    kepler(fmod(xl - p->nodep, TWOPI), axnl, aynl, &sineo1, &coseo1);
    double ecose = axnl * coseo1 + aynl * sineo1, esine = axnl * sineo1 - aynl * coseo1;
    double el2 = axnl * axnl + aynl * aynl, pl = am * (1.0 - el2);
    if (pl < 0.0)
        return SGP4_ERR_SEMI_LATUS;
    double rl = am * (1.0 - ecose), rdotl = sqrt(am) * esine / rl, rvdotl = sqrt(pl) / rl;
    double betal = sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    double sinu = am / rl * (sineo1 - aynl - axnl * temp), cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = atan2(sinu, cosu), sin2u = (cosu + cosu) * sinu, cos2u = 1.0 - 2.0 * sinu * sinu;
    double temp1 = 0.5 * J2 / pl, temp2 = temp1 / pl;
    double sinip = sin(p->inclp), cosip = cos(p->inclp);

    double mrt = rl * (1.0 - 1.5 * temp2 * betal * g->con41) + 0.5 * temp1 * g->x1mth2 * cos2u;
    su -= 0.25 * temp2 * g->x7thm1 * sin2u;
    double xnode = p->nodep + 1.5 * temp2 * cosip * sin2u;
    double xinc = p->inclp + 1.5 * temp2 * cosip * sinip * cos2u;
    double mvt = rdotl - nm * temp1 * g->x1mth2 * sin2u / XKE;
    double rvdot = rvdotl + nm * temp1 * (g->x1mth2 * cos2u + 1.5 * g->con41) / XKE;

    double sinsu = sin(su), cossu = cos(su), snod = sin(xnode), cnod = cos(xnode);
    double sini = sin(xinc), cosi = cos(xinc), xmx = -snod * cosi, xmy = cnod * cosi;
    double u[3] = {xmx * sinsu + cnod * cossu, xmy * sinsu + snod * cossu, sini * sinsu};
    double w[3] = {xmx * cossu - cnod * sinsu, xmy * cossu - snod * sinsu, sini * cossu};
    double vkmpersec = ER * XKE / 60.0;
    for (int i = 0; i < 3; i++) {
        r[i] = mrt * u[i] * ER;
        v[i] = (mvt * u[i] + rvdot * w[i]) * vkmpersec;
    }
    return mrt < 1.0 ? SGP4_ERR_DECAYED : SGP4_OK;
}

// The osculating elements and the inclination-dependent coefficients at `t`.
static int osculating_at(const sgp4_state *st, double t, const mean_state *m, osc_elements *p, geometry *g)
{
    p->ep = m->em, p->inclp = m->inclm, p->argpp = m->argpm, p->nodep = m->nodem, p->mp = m->mm;
    g->con41 = st->con41, g->x1mth2 = st->x1mth2, g->x7thm1 = st->x7thm1;
    g->xlcof = st->xlcof, g->aycof = st->aycof;
    if (!st->deep)
        return SGP4_OK;
    deep_periodics(&st->ds, t, p);
    if (p->inclp < 0.0) {
        p->inclp = -p->inclp;
        p->nodep += M_PI;
        p->argpp -= M_PI;
    }
    if (p->ep < 0.0 || p->ep > 1.0)
        return SGP4_ERR_PERTURBED;
    double sinip = sin(p->inclp), cosip = cos(p->inclp), c2 = cosip * cosip;
    long_period_coefficients(sinip, cosip, &g->xlcof, &g->aycof);
    g->con41 = 3.0 * c2 - 1.0;
    g->x1mth2 = 1.0 - c2;
    g->x7thm1 = 7.0 * c2 - 1.0;
    return SGP4_OK;
}

int sgp4_propagate(const sgp4_state *st, double minutes, double r[3], double v[3], int *error)
{
    set_nan(r, v);
    if (!(st->no > 0.0)) {  // elements that sgp4_init refused
        *error = st->error != SGP4_OK ? st->error : SGP4_ERR_INPUT;
        return 0;
    }
    if (!isfinite(minutes) || fabs(minutes) > SGP4_MAX_MINUTES) {
        *error = SGP4_ERR_INPUT;
        return 0;
    }
    mean_state m;
    double am = 0, templ = 0;
    int e = secular_at(st, minutes, &m, &am, &templ);
    if (e == SGP4_OK) {
        m.mm += st->no * templ;
        double xlm = fmod(m.mm + m.argpm + m.nodem, TWOPI);
        m.nodem = fmod(m.nodem, TWOPI);
        m.argpm = fmod(m.argpm, TWOPI);
        m.mm = fmod(xlm - m.argpm - m.nodem, TWOPI);
        osc_elements p;
        geometry g;
        e = osculating_at(st, minutes, &m, &p, &g);
        if (e == SGP4_OK)
            e = position_velocity(&p, &g, am, m.nm, r, v);
    }
    // Absurd elements (a drag term of 1e308) overflow on the way without
    // tripping any of the algorithm's own checks.
    if ((e == SGP4_OK || e == SGP4_ERR_DECAYED) && !(isfinite(r[0] + r[1] + r[2]) && isfinite(v[0] + v[1] + v[2])))
        e = SGP4_ERR_NOT_FINITE;
    if (e != SGP4_OK && e != SGP4_ERR_DECAYED)
        set_nan(r, v);
    *error = e;
    return e == SGP4_OK;
}

int sgp4_usable(const sgp4_elements *el, int *error)
{
    sgp4_state st;
    if (!sgp4_init(el, &st)) {
        *error = st.error;
        return 0;
    }
    double r[3], v[3];
    if (!sgp4_propagate(&st, TWOPI / st.no, r, v, error) && *error != SGP4_ERR_DECAYED)
        return 0;
    *error = SGP4_OK;
    return 1;
}

double sgp4_epoch_days(const sgp4_elements *el) { return (el->epoch_jd - TOPO_JD_1970) + el->epoch_fraction; }

double sgp4_minutes_at(const sgp4_state *st, double unix_s)
{
    return (unix_s / 86400.0 - sgp4_epoch_days(&st->el)) * 1440.0;
}

const char *sgp4_error_text(int error)
{
    switch (error) {
    case SGP4_OK: return "no error";
    case SGP4_ERR_ECCENTRICITY: return "mean eccentricity out of range";
    case SGP4_ERR_MEAN_MOTION: return "mean motion not positive";
    case SGP4_ERR_PERTURBED: return "perturbed eccentricity out of range";
    case SGP4_ERR_SEMI_LATUS: return "semi-latus rectum negative";
    case SGP4_ERR_DECAYED: return "satellite has decayed";
    case SGP4_ERR_INPUT: return "element or time not usable";
    case SGP4_ERR_NOT_FINITE: return "position or velocity not a finite number";
    }
    return "unknown error";
}
