// The sky plot as a display list for the station page: the same geometry the
// dialog's painter draws (console/skyplot.h), written as JSON drawing items
// that the page's canvas draws one by one.
//
// Items, each an object with "k" naming its kind (pixels of the plot's
// surface, colours "#rrggbb", texts UTF-8 with their top-left at x, y):
//   {"k":"line","c":C,"w":W,"p":[x0,y0,x1,y1,...]}        a polyline
//   {"k":"ellipse","c":C,"fill":C|null,"box":[l,t,r,b]}   outline and fill
//   {"k":"region","fill":C,"p":[...]}   a filled outline merged (OR) into what is below
//   {"k":"text","c":C,"bg":C|null,"px":N,"bold":0|1,"x":X,"y":Y,"t":T}
//   {"k":"rose","box":[x,y,w,h],"c":C,"t":["S","V","J","Z"]}  the compass rose
//   {"k":"strip","x":X,"step":2,"top":T,"bottom":B,"pens":"0120...","c":[C0,C1,C2,C3]}
//       the reception strip, newest second first at x, each next one `step`
//       pixels to the left; pens index the colours
//   {"k":"blink","c":[C,C],"box":[l,t,r,b],"w":W,"pen":C}  the satellite marker,
//       drawn in the two colours on alternate refreshes
#pragma once

#include "page/json.h"

// Gives the plot its geometry from the dialog's control when no widget has
// set one yet (the headless console has none). UI thread.
void http_scene_ensure_geometry(void);

// The layers that stay while the program runs (background, axes, rings, the
// elevation limit region, the labels, the compass rose) as
// {"w":W,"h":H,"items":[...]}. UI thread.
void http_scene_static_json(json_buf *b);

// The layers that follow the station (tracks, markers, position texts, the
// safe-mode badge, the strip) as a JSON array of items; the future track is
// drawn from its first point above the horizon, so that a coming pass shows
// during its lead-in, where the dialog waits for the satellite to rise. UI thread.
void http_scene_live_json(json_buf *b);
