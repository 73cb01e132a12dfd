#!/usr/bin/python3
"""Reference values for the orbit tests, from Debian's python3-sgp4 and
python3-skyfield (builtin timescale data, nothing downloaded).

  orbit_reference.py sgp4 FILE T...              catalog t error x y z vx vy vz (TEME, km, km/s)
  orbit_reference.py look FILE LAT LON ALT U...  catalog unix ut1-utc az el range
  orbit_reference.py passes FILE LAT LON ALT START HOURS MIN_EL
                                                 catalog kind unix  (kind 0 rise, 1 culminate, 2 set)
  orbit_reference.py check                       one verdict per pair of lines on stdin: ok or bad

FILE holds element sets, each optionally after a name line; '#' lines are comments.
Several files are given as one argument, separated by commas.
"""
import sys


def read_sets(paths):
    lines = [l.rstrip('\r\n') for path in paths.split(',') for l in open(path)]
    lines = [l for l in lines if l.strip() and not l.startswith('#')]
    sets, name = [], ''
    i = 0
    while i < len(lines):
        if lines[i].startswith('1 ') and i + 1 < len(lines):
            sets.append((name, lines[i], lines[i + 1]))
            name, i = '', i + 2
        else:
            name, i = lines[i].strip(), i + 1
    return sets


def cmd_sgp4(path, times):
    from sgp4.api import Satrec
    for _, l1, l2 in read_sets(path):
        sat = Satrec.twoline2rv(l1, l2)
        for t in times:
            e, r, v = sat.sgp4_tsince(float(t))
            print(sat.satnum, t, e, *('%.10f' % x for x in r + v))


def observer(lat, lon, alt):
    from skyfield.api import load, wgs84
    return load.timescale(builtin=True), wgs84.latlon(float(lat), float(lon), elevation_m=float(alt))


def utc_of(ts, unix):
    from datetime import datetime, timezone
    return ts.from_datetime(datetime.fromtimestamp(float(unix), tz=timezone.utc))


def cmd_look(path, lat, lon, alt, stamps):
    from skyfield.api import EarthSatellite
    ts, place = observer(lat, lon, alt)
    for _, l1, l2 in read_sets(path):
        sat = EarthSatellite(l1, l2, ts=ts)
        for u in stamps:
            t = utc_of(ts, u)
            el, az, dist = (sat - place).at(t).altaz()
            print(sat.model.satnum, u, '%.6f' % float(t.dut1), '%.8f %.8f %.8f' % (az.degrees, el.degrees, dist.km))


def pin(sat, place, ts, t, kind, min_el, span, count):
    """The event near `t` on `count` samples of skyfield's own elevation over
    +-`span` seconds: the crossing interpolated, or the peak of a parabola."""
    import numpy
    offsets = numpy.linspace(-span, span, count)
    step = offsets[1] - offsets[0]
    el = (sat - place).at(ts.tt_jd(t.tt + offsets / 86400.0)).altaz()[0].degrees
    if kind == 1:
        i = min(max(int(numpy.argmax(el)), 1), len(el) - 2)
        a, b, c = el[i - 1], el[i], el[i + 1]
        return offsets[i] + (0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0) * step
    above = el >= min_el
    edges = numpy.nonzero(above[1:] != above[:-1])[0]
    if len(edges) == 0:
        return None
    i = edges[numpy.argmin(abs(offsets[edges]))]
    return offsets[i] + (min_el - el[i]) / (el[i + 1] - el[i]) * step


def refine(sat, place, ts, t, kind, min_el):
    """Skyfield's event times are good to a few seconds; this pins one down on
    skyfield's own elevation, coarsely and then within the coarse step."""
    coarse = pin(sat, place, ts, t, kind, min_el, 60.0 if kind == 1 else 20.0, 61)
    if coarse is None:
        return None
    t = ts.tt_jd(t.tt + coarse / 86400.0)
    fine = pin(sat, place, ts, t, kind, min_el, 2.0, 201)
    if fine is None:
        return None
    return t.utc_datetime().timestamp() + fine


def cmd_passes(path, lat, lon, alt, start, hours, min_el):
    from skyfield.api import EarthSatellite
    ts, place = observer(lat, lon, alt)
    t0 = utc_of(ts, start)
    t1 = utc_of(ts, float(start) + float(hours) * 3600)
    for _, l1, l2 in read_sets(path):
        sat = EarthSatellite(l1, l2, ts=ts)
        times, kinds = sat.find_events(place, t0, t1, altitude_degrees=float(min_el))
        for t, k in zip(times, kinds):
            unix = refine(sat, place, ts, t, k, float(min_el))
            if unix is not None:
                print(sat.model.satnum, k, '%.4f' % unix)


def cmd_check():
    from sgp4.api import Satrec
    from sgp4.io import verify_checksum
    lines = [l.rstrip('\n') for l in sys.stdin]
    for l1, l2 in zip(lines[0::2], lines[1::2]):
        try:
            verify_checksum(l1, l2)
            Satrec.twoline2rv(l1, l2)
            print('ok')
        except Exception:  # ValueError, or a TypeError on absurd numbers
            print('bad')


if __name__ == '__main__':
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == 'sgp4':
        cmd_sgp4(args[0], args[1:])
    elif cmd == 'look':
        cmd_look(args[0], args[1], args[2], args[3], args[4:])
    elif cmd == 'passes':
        cmd_passes(*args)
    elif cmd == 'check':
        cmd_check()
