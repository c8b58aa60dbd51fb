#!/usr/bin/env python3
"""Writes the game's SVG art into assets/sprites/ (one file per sprite id).

The drawings are ours, kept as code so a palette change or a new variant is one edit. The
files are committed; run this again after changing it:  python3 assets/tools/make_sprites.py

Root attributes read by the front-end (platform/sdl):
  data-fit="slice" data-border="N"  nine-slice: the N view-box units at each edge keep their
                                    shape, the middle stretches (buttons, panels, boxes)
  data-fit="stretch"                fills the object's rectangle (backgrounds)
  data-raster-scale="F"             rasterised at F (0.1 .. 1) of the shown size and stretched
                                    smoothly: for soft drawings, where it saves most of the cost
  data-round="1"                    looks the same turned about its centre (a glow): drawn unturned
  (none)                            drawn whole, fitted and centred (icons, balls, cards)
Only shapes and gradients: the rasteriser has no text, filters or masks.
"""
import math
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sprites")
_gid = [0]


def gid(prefix="g"):
    _gid[0] += 1
    return f"{prefix}{_gid[0]}"


def svg(w, h, body, defs="", fit=None, border=None, raster_scale=None, round_=False):
    attrs = f'xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}"'
    if fit:
        attrs += f' data-fit="{fit}"'
    if border is not None:
        attrs += f' data-border="{border}"'
    if raster_scale is not None:
        attrs += f' data-raster-scale="{raster_scale}"'
    if round_:
        attrs += ' data-round="1"'
    d = f"<defs>{defs}</defs>" if defs else ""
    return f"<svg {attrs}>{d}{body}</svg>\n"


def lin(stops, x1=0, y1=0, x2=0, y2=1):
    i = gid("l")
    s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
    # Percentages: the rasteriser reads bare numbers as user units even for bounding boxes.
    return i, (f'<linearGradient id="{i}" x1="{x1*100:g}%" y1="{y1*100:g}%" x2="{x2*100:g}%" y2="{y2*100:g}%">'
               f'{s}</linearGradient>')


def rad(stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None):
    i = gid("r")
    fx = cx if fx is None else fx
    fy = cy if fy is None else fy
    s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
    return i, (f'<radialGradient id="{i}" cx="{cx*100:g}%" cy="{cy*100:g}%" r="{r*100:g}%" fx="{fx*100:g}%" '
               f'fy="{fy*100:g}%">{s}</radialGradient>')


def star_points(cx, cy, ro, ri, n=5, rot=-90):
    pts = []
    for k in range(2 * n):
        r = ro if k % 2 == 0 else ri
        a = math.radians(rot + k * 180 / n)
        pts.append(f"{cx + r * math.cos(a):.2f},{cy + r * math.sin(a):.2f}")
    return " ".join(pts)


def write(name, text):
    with open(os.path.join(OUT, name + ".svg"), "w") as f:
        f.write(text)


# ---- buttons and panels (nine-slice) ------------------------------------------------------

def glossy(name, top, bottom, edge, rim="#FFE08A", w=240, h=120, r=36, rim_w=3):
    body_id, body = lin([(0, top, 1), (1, bottom, 1)])
    gloss_id, gloss = lin([(0, "#FFFFFF", 0.45), (1, "#FFFFFF", 0.0)])
    b = (f'<rect x="2" y="8" width="{w-4}" height="{h-10}" rx="{r}" fill="{edge}"/>'
         f'<rect x="2" y="2" width="{w-4}" height="{h-10}" rx="{r}" fill="url(#{body_id})" stroke="{rim}" stroke-width="{rim_w}" stroke-opacity="0.9"/>'
         f'<rect x="{r*0.45:.1f}" y="7" width="{w-r*0.9:.1f}" height="{(h-10)*0.36:.1f}" rx="{r*0.7:.1f}" fill="url(#{gloss_id})"/>')
    write(name, svg(w, h, b, body + gloss, "slice", r + 8))


def panel(name, top, bottom, rim="#F5C542", rim_w=5, w=300, h=300, r=40, inner=True, extra=""):
    body_id, body = lin([(0, top, 1), (1, bottom, 1)])
    b = f'<rect x="{rim_w/2+1}" y="{rim_w/2+1}" width="{w-rim_w-2}" height="{h-rim_w-2}" rx="{r}" fill="url(#{body_id})" stroke="{rim}" stroke-width="{rim_w}"/>'
    if inner:
        b += f'<rect x="{rim_w+7}" y="{rim_w+7}" width="{w-2*rim_w-14}" height="{h-2*rim_w-14}" rx="{r-8}" fill="none" stroke="#FFFFFF" stroke-opacity="0.12" stroke-width="2"/>'
    b += extra
    write(name, svg(w, h, b, body, "slice", r + 10))


def capsule(name, top, bottom, rim, w=300, h=100, r=None, rim_w=4, extra=""):
    r = h / 2 if r is None else r
    body_id, body = lin([(0, top, 1), (1, bottom, 1)])
    gloss_id, gloss = lin([(0, "#FFFFFF", 0.25), (1, "#FFFFFF", 0)])
    b = (f'<rect x="{rim_w/2}" y="{rim_w/2}" width="{w-rim_w}" height="{h-rim_w}" rx="{r-rim_w/2}" fill="url(#{body_id})" stroke="{rim}" stroke-width="{rim_w}"/>'
         f'<rect x="{r*0.5}" y="{rim_w+2}" width="{w-r}" height="{h*0.38}" rx="{h*0.19}" fill="url(#{gloss_id})"/>' + extra)
    write(name, svg(w, h, b, body + gloss, "slice", r))


def buttons():
    glossy("button_green", "#4CD98A", "#1E9A55", "#0F5E33")
    glossy("button_red", "#F26B6B", "#B82E2E", "#6E1616")
    glossy("button_blue", "#6AA6F5", "#2D63C4", "#183A7A")
    glossy("button_purple", "#A07CF0", "#5C34B8", "#34196E")
    glossy("button_dark", "#34498A", "#1B2A5C", "#0D1736", rim="#5873C4")
    glossy("button_double", "#B48CFF", "#6A36D0", "#3A1878", rim="#F5C542", rim_w=4)
    glossy("button_maxbet", "#FFE27A", "#F0A91E", "#9A6206", rim="#FFF5C8")
    glossy("button_video", "#4CD98A", "#1E9A55", "#0F5E33", rim="#FFFFFF")
    glossy("button_bet_chip", "#4F8BEA", "#2450A8", "#142F66", rim="#DDE8FF", r=30)
    glossy("start_hold", "#5BE596", "#1C9950", "#0C5A2E", rim="#F5C542", w=270, h=160, r=48, rim_w=5)
    glossy("start_auto", "#FFC45A", "#E5661E", "#8A3206", rim="#FFF1B0", w=270, h=160, r=48, rim_w=5)
    glossy("tab_active", "#5B97F0", "#2C5FC0", "#1A3D80", rim="#9CC3FF", w=200, h=70, r=35, rim_w=2)


def panels():
    panel("panel", "#2C4290", "#17244F")
    panel("popup_paytable", "#2C4290", "#17244F")
    panel("popup_tutorial", "#30488F", "#1A2858", rim="#8FB0FF", rim_w=4)
    sparkle = "".join(
        f'<polygon points="{star_points(x, y, 14, 5, 4, -90)}" fill="#FFE9A0" fill-opacity="0.9"/>'
        for x, y in ((28, 28), (272, 28), (28, 272), (272, 272)))
    panel("popup_levelup", "#8A5BEA", "#3E1E8C", extra=sparkle)
    panel("paytable_panel", "#1F3068", "#141F47", rim="#3E5BA8", rim_w=3, r=30)
    panel("history_row", "#2A3F7C", "#1D2D5E", rim="#4A66B4", rim_w=2, w=200, h=100, r=18, inner=False)
    write("panel_outline", svg(200, 200,
        '<rect x="4" y="4" width="192" height="192" rx="36" fill="none" stroke="#FFE28A" stroke-width="8"/>'
        '<rect x="10" y="10" width="180" height="180" rx="30" fill="none" stroke="#FFFFFF" stroke-opacity="0.6" stroke-width="2"/>',
        fit="slice", border=44))
    hl_id, hl = lin([(0, "#FFE9A0", 1), (0.5, "#F5C542", 1), (1, "#E39A12", 1)])
    write("row_highlight", svg(200, 60,
        f'<rect x="1" y="1" width="198" height="58" rx="14" fill="url(#{hl_id})" stroke="#FFF6D0" stroke-width="2"/>',
        hl, "slice", 18))
    fill_id, fill = lin([(0, "#7CF0A8", 1), (1, "#1FA65A", 1)])
    write("xp_bar_fill", svg(200, 36,
        f'<rect x="0" y="0" width="200" height="36" rx="18" fill="url(#{fill_id})"/>'
        '<rect x="10" y="4" width="180" height="10" rx="5" fill="#FFFFFF" fill-opacity="0.35"/>',
        fill, "slice", 18))
    # The ticket behind each block of 40 numbers: a dark card with a gold edge.
    t_id, t = lin([(0, "#1A2B5E", 1), (1, "#101C42", 1)])
    holes = "".join(f'<circle cx="{x}" cy="3" r="0"/>' for x in ())
    write("ticket", svg(200, 200,
        f'<rect x="2" y="2" width="196" height="196" rx="10" fill="url(#{t_id})" stroke="#F5C542" stroke-opacity="0.75" stroke-width="3"/>'
        '<rect x="6" y="6" width="188" height="188" rx="7" fill="none" stroke="#6D8BE0" stroke-opacity="0.35" stroke-width="2" stroke-dasharray="6 6"/>' + holes,
        t, "slice", 16))
    capsule("credits_box", "#0E1838", "#172654", "#F5C542")
    bulbs = "".join(f'<circle cx="{x}" cy="{y}" r="5" fill="#FFF3B0"/>' for x, y in ((18, 50), (282, 50)))
    capsule("jackpot_box", "#9B6BFF", "#4B23A8", "#F5C542", r=34, rim_w=5, extra=bulbs)
    # The win display shares the jackpot display's place, so it wears the same frame.
    capsule("win_box", "#4CD98A", "#1B8A4A", "#F5C542", r=34, rim_w=5, extra=bulbs)
    # The flask the balls fall into: a glass tube.
    g_id, g = lin([(0, "#9CC3FF", 0.28), (0.55, "#3B5DB0", 0.22), (1, "#1A2C66", 0.55)])
    shine_id, shine = lin([(0, "#FFFFFF", 0.5), (1, "#FFFFFF", 0)])
    write("flask", svg(400, 200,
        f'<rect x="3" y="3" width="394" height="194" rx="90" fill="url(#{g_id})" stroke="#CFE2FF" stroke-opacity="0.85" stroke-width="5"/>'
        f'<rect x="60" y="14" width="280" height="34" rx="17" fill="url(#{shine_id})"/>'
        '<rect x="40" y="170" width="320" height="8" rx="4" fill="#FFFFFF" fill-opacity="0.12"/>',
        g + shine, "slice", 96))


# ---- the board ----------------------------------------------------------------------------

def board():
    u_id, u = lin([(0, "#34539A", 1), (1, "#1C2E63", 1)])
    write("cell_unselected", svg(120, 100,
        f'<rect x="2" y="2" width="116" height="96" rx="18" fill="url(#{u_id})" stroke="#5677C4" stroke-width="2"/>'
        '<rect x="6" y="5" width="108" height="30" rx="14" fill="#FFFFFF" fill-opacity="0.06"/>',
        u, "slice", 26))
    s_id, s = lin([(0, "#FFB23F", 1), (1, "#E0481F", 1)])
    write("cell_selected", svg(120, 100,
        f'<rect x="2" y="2" width="116" height="96" rx="18" fill="url(#{s_id})" stroke="#FFE08A" stroke-width="4"/>'
        '<rect x="7" y="6" width="106" height="30" rx="14" fill="#FFFFFF" fill-opacity="0.22"/>',
        s, "slice", 26))
    # A drawn number that is not a spot: a ring (round).
    d_id, d = rad([(0, "#FFFFFF", 1), (1, "#9CC3FF", 1)], 0.4, 0.35, 0.7)
    # Both marks leave the middle free: the cell's number stays readable inside them.
    write("mark_drawn", svg(100, 100,
        f'<circle cx="50" cy="50" r="42" fill="#0A1A40" fill-opacity="0.35"/>'
        f'<circle cx="50" cy="50" r="42" fill="none" stroke="url(#{d_id})" stroke-width="7"/>', d))
    # A hit: a gold ring with a star on its shoulder, so it differs from a drawn number by shape
    # as well as colour.
    st_id, st = lin([(0, "#FFFFFF", 1), (0.5, "#FFF0A0", 1), (1, "#FFC21A", 1)])
    write("mark_star", svg(100, 100,
        f'<circle cx="50" cy="50" r="40" fill="none" stroke="url(#{st_id})" stroke-width="7"/>'
        f'<polygon points="{star_points(80, 22, 21, 9)}" fill="#5A1A00" fill-opacity="0.45" transform="translate(1 2)"/>'
        f'<polygon points="{star_points(80, 21, 20, 8.5)}" fill="url(#{st_id})" stroke="#7A2600" stroke-width="3" stroke-linejoin="round"/>',
        st))


def ball(name, light, dark, plate="circle", size=100):
    b_id, b = rad([(0, light, 1), (1, dark, 1)], 0.38, 0.32, 0.75)
    g_id, g = rad([(0, "#FFFFFF", 0.85), (1, "#FFFFFF", 0)], 0.5, 0.5, 0.5)
    if plate == "circle":
        p = '<circle cx="50" cy="52" r="29" fill="#FFFFFF"/>'
    else:  # a hit ball carries a burst-shaped plate
        p = f'<polygon points="{star_points(50, 52, 34, 26, 12)}" fill="#FFFFFF"/>'
    write(name, svg(100, 100,
        f'<circle cx="50" cy="50" r="47" fill="url(#{b_id})" stroke="#000000" stroke-opacity="0.25" stroke-width="2"/>' + p +
        f'<ellipse cx="36" cy="24" rx="18" ry="10" fill="url(#{g_id})"/>', b + g))


def balls():
    ball("ball", "#8CC0FF", "#1C4BB0")
    ball("ball_hit", "#FFD86A", "#D9361C", plate="burst")
    ball("ball_history", "#8CC0FF", "#1C4BB0")
    ball("ball_history_hit", "#FFD86A", "#D9361C", plate="burst")


# ---- icons --------------------------------------------------------------------------------

def badge(name, glyph, top="#3A68CC", bottom="#182B66", extra_defs=""):
    b_id, b = lin([(0, top, 1), (1, bottom, 1)])
    write(name, svg(100, 100,
        f'<circle cx="50" cy="52" r="46" fill="#000000" fill-opacity="0.3"/>'
        f'<circle cx="50" cy="50" r="45" fill="url(#{b_id})" stroke="#F5C542" stroke-width="4"/>'
        '<ellipse cx="50" cy="26" rx="30" ry="13" fill="#FFFFFF" fill-opacity="0.12"/>' + glyph, b + extra_defs))


def gear(cx, cy, ro, ri, teeth, hole):
    pts = []
    for k in range(teeth * 4):
        a = 2 * math.pi * k / (teeth * 4)
        r = ro if (k % 4) in (1, 2) else ri
        pts.append(f"{cx + r * math.cos(a):.2f},{cy + r * math.sin(a):.2f}")
    return (f'<polygon points="{" ".join(pts)}" fill="#FFFFFF"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{hole}" fill="#203A80"/>')


def icons():
    W = 'fill="#FFFFFF"'
    badge("icon_home", f'<polygon points="50,22 78,47 70,47 70,74 56,74 56,58 44,58 44,74 30,74 30,47 22,47" {W}/>')
    badge("icon_free",
          f'<rect x="27" y="44" width="46" height="32" rx="3" {W}/>'
          '<rect x="24" y="36" width="52" height="12" rx="3" fill="#FFE28A"/>'
          '<rect x="46" y="36" width="8" height="40" fill="#E0481F"/>'
          '<path d="M50 36 C40 22 28 30 38 36 Z M50 36 C60 22 72 30 62 36 Z" fill="#FFE28A"/>')
    badge("icon_leaderboard",
          f'<rect x="24" y="46" width="16" height="28" rx="2" {W}/>'
          '<rect x="42" y="32" width="16" height="42" rx="2" fill="#FFE28A"/>'
          f'<rect x="60" y="54" width="16" height="20" rx="2" {W}/>')
    badge("icon_tournament",
          '<path d="M33 26 L67 26 L65 46 C63 56 56 60 50 60 C44 60 37 56 35 46 Z" fill="#FFE28A"/>'
          '<path d="M33 30 C22 30 22 46 36 48 M67 30 C78 30 78 46 64 48" fill="none" stroke="#FFE28A" stroke-width="4"/>'
          f'<rect x="46" y="58" width="8" height="10" {W}/><rect x="36" y="68" width="28" height="7" rx="2" {W}/>')
    badge("icon_settings", gear(50, 50, 27, 20, 8, 9))
    badge("icon_video",
          f'<rect x="22" y="30" width="56" height="40" rx="8" {W}/>'
          '<polygon points="44,39 44,61 62,50" fill="#2FB86B"/>')
    badge("tutorial_speed",
          '<path d="M24 64 A28 28 0 1 1 76 64" fill="none" stroke="#FFFFFF" stroke-width="7" stroke-linecap="round"/>'
          '<line x1="50" y1="58" x2="68" y2="36" stroke="#FFE28A" stroke-width="6" stroke-linecap="round"/>'
          '<circle cx="50" cy="58" r="6" fill="#FFE28A"/>')
    badge("tutorial_hold",
          '<circle cx="50" cy="50" r="26" fill="none" stroke="#FFFFFF" stroke-opacity="0.3" stroke-width="7"/>'
          '<path d="M50 24 A26 26 0 1 1 24 50" fill="none" stroke="#FFE28A" stroke-width="7" stroke-linecap="round"/>'
          '<polygon points="44,40 44,60 60,50" fill="#FFFFFF"/>')
    c_id, c = rad([(0, "#FFF3B0", 1), (0.7, "#F5C542", 1), (1, "#C88A0E", 1)], 0.4, 0.35, 0.7)
    write("coin", svg(100, 100,
        f'<circle cx="50" cy="50" r="46" fill="url(#{c_id})" stroke="#8A5A00" stroke-width="4"/>'
        '<circle cx="50" cy="50" r="35" fill="none" stroke="#B07A08" stroke-width="3"/>'
        f'<polygon points="{star_points(50, 52, 24, 10)}" fill="#FFFBE0" stroke="#B07A08" stroke-width="2"/>', c))
    s_id, s = lin([(0, "#FFF8C8", 1), (1, "#F2A712", 1)])
    write("level_star", svg(100, 100,
        f'<polygon points="{star_points(50, 54, 48, 21)}" fill="#6A3A00" fill-opacity="0.35" transform="translate(2 3)"/>'
        f'<polygon points="{star_points(50, 52, 47, 20)}" fill="url(#{s_id})" stroke="#FFFFFF" stroke-width="3" stroke-linejoin="round"/>', s))
    write("row_double", svg(60, 60,
          '<circle cx="30" cy="30" r="27" fill="#7B4FD6" stroke="#F5C542" stroke-width="3"/>'
          '<polygon points="16,18 30,30 16,42" fill="#FFFFFF"/><polygon points="30,18 44,30 30,42" fill="#FFE28A"/>'))
    write("row_jackpot", svg(60, 60,
          '<circle cx="30" cy="30" r="27" fill="#2A1A5C" stroke="#F5C542" stroke-width="3"/>'
          '<polygon points="14,40 16,20 24,30 30,16 36,30 44,20 46,40" fill="#FFE28A"/>'
          '<rect x="14" y="40" width="32" height="6" rx="2" fill="#F5C542"/>'))
    write("particle", svg(40, 40,
          f'<polygon points="{star_points(20, 20, 19, 4, 4)}" fill="#FFFFFF"/><circle cx="20" cy="20" r="4" fill="#FFFFFF"/>'))


# ---- win pop-ups --------------------------------------------------------------------------

TIERS = {"basic": ("#3BD37F", "#137A42"), "jackpot": ("#A07CF0", "#43208F"), "big": ("#5AA0FF", "#1C4DB0"),
         "huge": ("#FF6A5A", "#A81E28"), "mega": ("#FFB04A", "#C2470F")}


def win_popups():
    rays = []
    n = 18
    r_id, r = rad([(0, "#FFF2B0", 0.95), (0.6, "#F5C542", 0.45), (1, "#F5C542", 0)])
    for k in range(n):
        a0 = 2 * math.pi * k / n
        a1 = a0 + math.pi / n
        rays.append(f'<polygon points="200,200 {200 + 200 * math.cos(a0):.1f},{200 + 200 * math.sin(a0):.1f} '
                    f'{200 + 200 * math.cos(a1):.1f},{200 + 200 * math.sin(a1):.1f}" fill="url(#{r_id})"/>')
    write("win_rays", svg(400, 400, "".join(rays), r))
    for tier, (light, dark) in TIERS.items():
        g_id, g = rad([(0, light, 0.9), (0.5, light, 0.35), (1, light, 0)])
        write(f"win_glow_{tier}", svg(200, 200, f'<circle cx="100" cy="100" r="100" fill="url(#{g_id})"/>', g,
                                      round_=True))
        studs = "".join(f'<circle cx="{x}" cy="{y}" r="6" fill="#FFF3B0" stroke="#B07A08" stroke-width="2"/>'
                        for x, y in ((26, 26), (274, 26), (26, 274), (274, 274)))
        panel(f"popup_win_{tier}", light, dark, rim="#F5C542", rim_w=8, r=48, extra=studs)


# ---- bonus games --------------------------------------------------------------------------

RANKS = {
    "A": "M4 58 L20 2 L36 58 M10 38 L30 38",
    "2": "M6 16 C6 2 34 2 34 17 C34 30 6 42 6 58 L36 58",
    "3": "M6 9 C13 0 34 1 34 15 C34 26 25 29 17 29 C27 29 36 34 36 44 C36 60 12 62 5 52",
    "4": "M28 58 L28 2 L4 42 L38 42",
    "5": "M34 4 L9 4 L7 28 C15 22 36 22 36 40 C36 58 12 62 5 52",
    "6": "M32 7 C20 -1 6 9 6 36 C6 54 14 58 21 58 C30 58 36 52 36 42 C36 31 29 26 21 26 C13 26 6 31 6 40",
    "7": "M4 4 L36 4 L15 58",
    "8": "M20 30 C9 30 7 22 7 16 C7 7 14 3 20 3 C26 3 33 7 33 16 C33 22 31 30 20 30 C8 30 5 38 5 45 C5 54 12 58 20 58 C28 58 35 54 35 45 C35 38 32 30 20 30 Z",
    "9": "M8 54 C20 61 34 50 34 24 C34 7 25 3 19 3 C10 3 5 10 5 19 C5 29 12 34 19 34 C26 34 34 30 34 22",
    "10": "M2 12 L10 4 L10 58 M30 3 C20 3 18 18 18 31 C18 44 20 58 30 58 C40 58 42 44 42 31 C42 18 40 3 30 3 Z",
    "J": "M30 4 L30 44 C30 56 22 58 16 58 C8 58 4 52 4 46",
    "Q": "M20 3 C6 3 4 20 4 30 C4 42 8 57 20 57 C32 57 36 42 36 30 C36 20 34 3 20 3 Z M24 46 L38 60",
    "K": "M6 4 L6 58 M34 4 L8 36 M16 27 L36 58",
}


def cards():
    red = "#C8202E"
    for rank, path in RANKS.items():
        w = 44 if rank == "10" else 40
        big = f'<g transform="translate({70 - w * 0.9:.1f} 44) scale(1.8)"><path d="{path}" fill="none" stroke="{red}" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/></g>'
        small = f'<path d="{path}" fill="none" stroke="{red}" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>'
        corner = f'<g transform="translate(12 12) scale(0.42)">{small}</g>'
        corner2 = f'<g transform="translate(128 188) rotate(180) scale(0.42)">{small}</g>'
        pip = '<polygon points="70,166 80,180 70,194 60,180" fill="#C8202E"/>'
        pip = '<polygon points="70,158 82,172 70,186 58,172" fill="#C8202E"/>'
        write(f"card_{rank}", svg(140, 200,
            '<rect x="2" y="2" width="136" height="196" rx="14" fill="#FFFFFF" stroke="#C9CFDB" stroke-width="3"/>'
            '<rect x="9" y="9" width="122" height="182" rx="9" fill="none" stroke="#C8202E" stroke-opacity="0.25" stroke-width="2"/>'
            + big + corner + corner2 + pip))
    lattice = "".join(f'<path d="M{x} 10 L{x + 60} 190 M{x + 60} 10 L{x} 190" stroke="#FFFFFF" stroke-opacity="0.18" stroke-width="3"/>'
                      for x in range(-40, 160, 20))
    b_id, b = lin([(0, "#3B6FD8", 1), (1, "#1A3580", 1)])
    write("card_back", svg(140, 200,
        f'<rect x="2" y="2" width="136" height="196" rx="14" fill="url(#{b_id})" stroke="#FFFFFF" stroke-width="4"/>'
        + lattice + '<rect x="12" y="12" width="116" height="176" rx="9" fill="none" stroke="#F5C542" stroke-width="3"/>'
        f'<polygon points="{star_points(70, 100, 26, 11)}" fill="#F5C542"/>', b))
    # The bonus coin's two faces.
    for face, glyph in (("coin_heads", f'<polygon points="{star_points(50, 52, 24, 10)}" fill="#FFFBE0" stroke="#B07A08" stroke-width="2"/>'),
                        ("coin_tails", '<circle cx="50" cy="50" r="18" fill="none" stroke="#FFFBE0" stroke-width="7"/>')):
        c_id, c = rad([(0, "#FFF3B0", 1), (0.7, "#F5C542", 1), (1, "#C88A0E", 1)], 0.4, 0.35, 0.7)
        write(face, svg(100, 100,
            f'<circle cx="50" cy="50" r="46" fill="url(#{c_id})" stroke="#8A5A00" stroke-width="4"/>'
            '<circle cx="50" cy="50" r="35" fill="none" stroke="#B07A08" stroke-width="3"/>' + glyph, c))


SUITS = {
    "diamond": ("#C8202E", '<polygon points="0,-14 11,0 0,14 -11,0"/>'),
    "heart": ("#C8202E", '<path d="M0 12 C-16 0 -12 -12 -6 -12 C-2 -12 0 -9 0 -6 C0 -9 2 -12 6 -12 C12 -12 16 0 0 12 Z"/>'),
    "spade": ("#1A1A2E", '<path d="M0 -14 C-16 -2 -12 8 -6 8 C-3 8 -1 6 0 4 L-4 14 L4 14 L0 4 C1 6 3 8 6 8 C12 8 16 -2 0 -14 Z"/>'),
    "club": ("#1A1A2E", '<circle cx="0" cy="-7" r="6"/><circle cx="-7" cy="3" r="6"/><circle cx="7" cy="3" r="6"/>'
                        '<polygon points="-4,14 4,14 0,2"/>'),
}


def suited_cards():
    # The card game's full deck: each rank in each suit's colour with the suit's pip.
    for suit, (color, pip) in SUITS.items():
        for rank, path in RANKS.items():
            w = 44 if rank == "10" else 40
            big = (f'<g transform="translate({70 - w * 0.9:.1f} 40) scale(1.8)"><path d="{path}" fill="none" '
                   f'stroke="{color}" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/></g>')
            small = (f'<path d="{path}" fill="none" stroke="{color}" stroke-width="7" stroke-linecap="round" '
                     'stroke-linejoin="round"/>')
            corner = f'<g transform="translate(12 12) scale(0.42)">{small}</g>'
            corner2 = f'<g transform="translate(128 188) rotate(180) scale(0.42)">{small}</g>'
            pips = (f'<g fill="{color}" transform="translate(70 170) scale(1.1)">{pip}</g>'
                    f'<g fill="{color}" transform="translate(22 50) scale(0.6)">{pip}</g>'
                    f'<g fill="{color}" transform="translate(118 150) rotate(180) scale(0.6)">{pip}</g>')
            write(f"card_{rank}_{suit}", svg(140, 200,
                '<rect x="2" y="2" width="136" height="196" rx="14" fill="#FFFFFF" stroke="#C9CFDB" stroke-width="3"/>'
                f'<rect x="9" y="9" width="122" height="182" rx="9" fill="none" stroke="{color}" stroke-opacity="0.25" stroke-width="2"/>'
                + big + corner + corner2 + pips))


def wheel():
    colors = ["#E0481F", "#F5C542", "#2FB86B", "#3B7DDD", "#7B4FD6", "#FF7AA8"]
    n = 12
    parts = ['<circle cx="200" cy="200" r="196" fill="#5A3A0A"/>', '<circle cx="200" cy="200" r="188" fill="#F5C542"/>']
    for k in range(n):
        a0 = 2 * math.pi * k / n - math.pi / 2 - math.pi / n
        a1 = a0 + 2 * math.pi / n
        parts.append(f'<path d="M200 200 L{200 + 172 * math.cos(a0):.1f} {200 + 172 * math.sin(a0):.1f} '
                     f'A172 172 0 0 1 {200 + 172 * math.cos(a1):.1f} {200 + 172 * math.sin(a1):.1f} Z" '
                     f'fill="{colors[k % len(colors)]}" stroke="#FFF3D0" stroke-width="3"/>')
    for k in range(n * 2):
        a = 2 * math.pi * k / (n * 2)
        parts.append(f'<circle cx="{200 + 181 * math.cos(a):.1f}" cy="{200 + 181 * math.sin(a):.1f}" r="5" fill="#FFFFFF"/>')
    h_id, h = rad([(0, "#FFF3B0", 1), (1, "#C88A0E", 1)], 0.4, 0.35, 0.7)
    parts.append(f'<circle cx="200" cy="200" r="34" fill="url(#{h_id})" stroke="#8A5A00" stroke-width="4"/>')
    write("wheel", svg(400, 400, "".join(parts), h))
    wheel_of(8)
    write("wheel_pointer", svg(80, 100,
        '<polygon points="40,96 8,14 72,14" fill="#D94141" stroke="#FFFFFF" stroke-width="5" stroke-linejoin="round"/>'
        '<circle cx="40" cy="22" r="9" fill="#F5C542"/>'))


def wheel_of(n):
    # The main menu's fortune wheel: sector k is centred k + 1 steps clockwise from the top, where
    # it stops when the wheel has turned that many steps anticlockwise.
    colors = ["#E0481F", "#F5C542", "#2FB86B", "#3B7DDD", "#7B4FD6", "#FF7AA8", "#19B3B3", "#F08A24"]
    parts = ['<circle cx="200" cy="200" r="196" fill="#5A3A0A"/>', '<circle cx="200" cy="200" r="188" fill="#F5C542"/>']
    for k in range(n):
        mid = 2 * math.pi * (k + 1) / n - math.pi / 2
        a0, a1 = mid - math.pi / n, mid + math.pi / n
        parts.append(f'<path d="M200 200 L{200 + 172 * math.cos(a0):.1f} {200 + 172 * math.sin(a0):.1f} '
                     f'A172 172 0 0 1 {200 + 172 * math.cos(a1):.1f} {200 + 172 * math.sin(a1):.1f} Z" '
                     f'fill="{colors[k % len(colors)]}" stroke="#FFF3D0" stroke-width="3"/>')
    for k in range(n * 2):
        a = 2 * math.pi * k / (n * 2) - math.pi / 2 + math.pi / n
        parts.append(f'<circle cx="{200 + 181 * math.cos(a):.1f}" cy="{200 + 181 * math.sin(a):.1f}" r="5" fill="#FFFFFF"/>')
    h_id, h = rad([(0, "#FFF3B0", 1), (1, "#C88A0E", 1)], 0.4, 0.35, 0.7)
    parts.append(f'<circle cx="200" cy="200" r="34" fill="url(#{h_id})" stroke="#8A5A00" stroke-width="4"/>')
    write(f"wheel_{n}", svg(400, 400, "".join(parts), h))


def tournament_icons():
    W = 'fill="#FFFFFF"'
    # The way from a tournament back to the normal game: four balls of a ticket.
    badge("icon_normal_game",
          f'<circle cx="37" cy="37" r="11" {W}/><circle cx="63" cy="37" r="11" fill="#FFE28A"/>'
          f'<circle cx="37" cy="63" r="11" fill="#FFE28A"/><circle cx="63" cy="63" r="11" {W}/>')
    # Platforms of the leaderboard rows: a fruit-like round shape and a small robot head.
    badge("platform_ios",
          f'<circle cx="50" cy="56" r="20" {W}/><ellipse cx="56" cy="30" rx="5" ry="9" fill="#FFE28A" transform="rotate(35 56 30)"/>',
          top="#5A5A6A", bottom="#202028")
    badge("platform_android",
          f'<path d="M28 58 A22 22 0 0 1 72 58 Z" {W}/><circle cx="41" cy="49" r="3" fill="#2FB86B"/>'
          f'<circle cx="59" cy="49" r="3" fill="#2FB86B"/><rect x="28" y="61" width="44" height="14" rx="3" {W}/>',
          top="#3FD07E", bottom="#1C7A45")
    write("badge_vip", svg(60, 60,
          '<circle cx="30" cy="30" r="27" fill="#7B4FD6" stroke="#F5C542" stroke-width="3"/>'
          '<polygon points="14,40 16,20 24,30 30,16 36,30 44,20 46,40" fill="#FFE28A"/>'
          '<rect x="14" y="40" width="32" height="6" rx="2" fill="#F5C542"/>'))


def background():
    g_id, g = lin([(0, "#22357A", 1), (0.45, "#101B48", 1), (1, "#1C0F46", 1)])
    glow_id, glow = rad([(0, "#6C8CFF", 0.35), (1, "#6C8CFF", 0)], 0.5, 0.5, 0.5)
    beams = "".join(f'<polygon points="{x},0 {x + 160},0 {x - 420},1920 {x - 580},1920" fill="#FFFFFF" fill-opacity="0.025"/>'
                    for x in (300, 760, 1220))
    dots = "".join(f'<circle cx="{(k * 397) % 1080}" cy="{(k * 811) % 1920}" r="{2 + k % 3}" fill="#FFFFFF" fill-opacity="0.08"/>'
                   for k in range(60))
    write("background", svg(1080, 1920,
        f'<rect width="1080" height="1920" fill="url(#{g_id})"/>'
        f'<ellipse cx="540" cy="380" rx="760" ry="520" fill="url(#{glow_id})"/>' + beams + dots,
        g + glow, "stretch", raster_scale=0.25))


def shell():
    # Switches of the settings panel: a track with its knob at the off (left) or on (right) end.
    for name, top, bottom, knob_x in (("switch_off", "#56607E", "#323A55", 50), ("switch_on", "#4CD98A", "#1E9A55", 150)):
        t_id, t = lin([(0, top, 1), (1, bottom, 1)])
        k_id, k = lin([(0, "#FFFFFF", 1), (1, "#D5DCEC", 1)])
        write(name, svg(200, 100,
            f'<rect x="3" y="3" width="194" height="94" rx="47" fill="url(#{t_id})" stroke="#FFFFFF" stroke-opacity="0.35" stroke-width="3"/>'
            f'<circle cx="{knob_x}" cy="53" r="38" fill="#000000" fill-opacity="0.25"/>'
            f'<circle cx="{knob_x}" cy="50" r="38" fill="url(#{k_id})"/>', t + k))
    # The profile's avatar: a gold ring around a blue disc (the letter is drawn over it).
    d_id, d = lin([(0, "#4F8BEA", 1), (1, "#1E3F8F", 1)])
    write("avatar", svg(200, 200,
        f'<circle cx="100" cy="100" r="94" fill="#F5C542"/><circle cx="100" cy="100" r="84" fill="url(#{d_id})"/>', d))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    buttons()
    panels()
    board()
    balls()
    icons()
    win_popups()
    cards()
    suited_cards()
    wheel()
    background()
    shell()
    tournament_icons()
    print(len([f for f in os.listdir(OUT) if f.endswith(".svg")]), "sprites in", os.path.normpath(OUT))
