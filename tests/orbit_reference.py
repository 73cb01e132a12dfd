#!/usr/bin/python3
"""Reference values for the orbit tests, from Debian's python3-sgp4 and
python3-skyfield (builtin timescale data, nothing downloaded).

  orbit_reference.py sgp4 FILE T...              catalog t error x y z vx vy vz (TEME, km, km/s)
  orbit_reference.py look FILE LAT LON ALT U...  catalog unix ut1-utc az el range
  orbit_reference.py passes FILE LAT LON ALT START HOURS MIN_EL
                                                 catalog kind unix  (kind 0 rise, 1 culminate, 2 set)
  orbit_reference.py check                       one verdict per pair of lines on stdin: ok or bad
  orbit_reference.py omm-export FILE json|csv|xml [NORAD]
                                                 the sets of FILE as an OMM document (NORAD: every
                                                 set's catalogue number replaced by this one)
  orbit_reference.py omm OMMFILE T...            as sgp4, the sets read by python3-sgp4's omm module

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


OMM_FIELDS = ['OBJECT_NAME', 'OBJECT_ID', 'EPOCH', 'MEAN_MOTION', 'ECCENTRICITY', 'INCLINATION',
              'RA_OF_ASC_NODE', 'ARG_OF_PERICENTER', 'MEAN_ANOMALY', 'EPHEMERIS_TYPE', 'CLASSIFICATION_TYPE',
              'NORAD_CAT_ID', 'ELEMENT_SET_NO', 'REV_AT_EPOCH', 'BSTAR', 'MEAN_MOTION_DOT', 'MEAN_MOTION_DDOT']


def packed(text):
    """The TLE's " 28098-4" (decimal point assumed in front) as a float."""
    text = text.strip() or '0-0'
    sign = -1.0 if text[0] == '-' else 1.0
    text = text.lstrip('+-')
    return sign * float('0.' + text[:-2] + 'e' + text[-2:])


def omm_fields(name, l1, l2, norad):
    """A set's OMM fields, each from its own columns of the two lines."""
    from datetime import datetime, timedelta
    yy, day = int(l1[18:20]), float(l1[20:32])
    epoch = datetime(2000 + yy if yy < 57 else 1900 + yy, 1, 1) + timedelta(days=day - 1)
    desig = l1[9:17].strip()
    launch = ('19' if int(desig[:2]) >= 57 else '20') + desig[:2] + '-' + desig[2:] if desig else ''
    return {
        'OBJECT_NAME': name, 'OBJECT_ID': launch, 'EPOCH': epoch.strftime('%Y-%m-%dT%H:%M:%S.%f'),
        'MEAN_MOTION': float(l2[52:63]), 'ECCENTRICITY': float('0.' + l2[26:33]),
        'INCLINATION': float(l2[8:16]), 'RA_OF_ASC_NODE': float(l2[17:25]),
        'ARG_OF_PERICENTER': float(l2[34:42]), 'MEAN_ANOMALY': float(l2[43:51]),
        'EPHEMERIS_TYPE': int(l1[62].strip() or 0), 'CLASSIFICATION_TYPE': l1[7],
        'NORAD_CAT_ID': int(norad) if norad else int(l1[2:7]), 'ELEMENT_SET_NO': int(l1[64:68].strip() or 0),
        'REV_AT_EPOCH': int(l2[63:68].strip() or 0), 'BSTAR': packed(l1[53:61]),
        'MEAN_MOTION_DOT': float(l1[33:43]), 'MEAN_MOTION_DDOT': packed(l1[44:52]),
    }


def omm_xml(records):
    from xml.sax.saxutils import escape
    meta = ['OBJECT_NAME', 'OBJECT_ID']
    mean = ['EPOCH', 'MEAN_MOTION', 'ECCENTRICITY', 'INCLINATION', 'RA_OF_ASC_NODE', 'ARG_OF_PERICENTER',
            'MEAN_ANOMALY']
    tle = [f for f in OMM_FIELDS if f not in meta and f not in mean]
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<ndm xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">']
    for r in records:
        tags = lambda names: ''.join('<%s>%s</%s>' % (n, escape(str(r[n])), n) for n in names)
        out += ['<omm id="CCSDS_OMM_VERS" version="2.0">', '<header><CREATION_DATE/><ORIGINATOR/></header>',
                '<body><segment>',
                '<metadata>' + tags(meta) + '<CENTER_NAME>EARTH</CENTER_NAME><REF_FRAME>TEME</REF_FRAME>'
                '<TIME_SYSTEM>UTC</TIME_SYSTEM><MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY></metadata>',
                '<data><meanElements>' + tags(mean) + '</meanElements>',
                '<tleParameters>' + tags(tle) + '</tleParameters></data>', '</segment></body></omm>']
    return '\n'.join(out + ['</ndm>']) + '\n'


def cmd_omm_export(path, layout, norad=None):
    import csv
    import json
    records = [omm_fields(name, l1, l2, norad) for name, l1, l2 in read_sets(path)]
    if layout == 'json':
        print(json.dumps(records, indent=1))
    elif layout == 'csv':
        w = csv.DictWriter(sys.stdout, OMM_FIELDS, lineterminator='\r\n')
        w.writeheader()
        w.writerows(records)
    else:
        sys.stdout.write(omm_xml(records))


def cmd_omm(path, times):
    import json
    from sgp4 import omm
    from sgp4.api import Satrec
    with open(path) as f:
        text = f.read()
        f.seek(0)
        if text.lstrip().startswith('['):
            records = json.load(f)
        elif text.lstrip().startswith('<'):
            records = list(omm.parse_xml(f))
        else:
            records = list(omm.parse_csv(f))
    for fields in records:
        fields = {k: '' if v is None else v for k, v in fields.items()}  # an empty XML element reads as None
        sat = Satrec()
        omm.initialize(sat, fields)
        for t in times:
            e, r, v = sat.sgp4_tsince(float(t))
            print(sat.satnum, t, e, *('%.10f' % x for x in r + v))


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
    elif cmd == 'omm-export':
        cmd_omm_export(*args)
    elif cmd == 'omm':
        cmd_omm(args[0], args[1:])
