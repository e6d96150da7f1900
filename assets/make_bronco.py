#!/usr/bin/env python3
"""Writes bronco.obj and bronco.mtl beside this script: a boxy two-door off-road wagon.

Metres, y up, the vehicle's length along z with its front at +z and its width along x, so the
viewer's quarter turn about y shows it from the side. Each kind of part is a group of its own
with its material. Parts meant to look smooth (tyres, rims, arch lips) share vertices within one
surface; every flat panel has vertices of its own, so the normal smoothing keeps its edges
crisp. Faces are wound counter-clockwise seen from outside. The output is deterministic.
"""

import math
import os

SEGMENTS = 96  # around a wheel; divisible by 4 for the tread lugs


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def newell(points):
    """The area-weighted normal of a polygon, good for quads that are not quite planar."""
    n = [0.0, 0.0, 0.0]
    for i, p in enumerate(points):
        q = points[(i + 1) % len(points)]
        n[0] += (p[1] - q[1]) * (p[2] + q[2])
        n[1] += (p[2] - q[2]) * (p[0] + q[0])
        n[2] += (p[0] - q[0]) * (p[1] + q[1])
    return n


class Mesh:
    def __init__(self):
        self.vertices = []
        self.groups = {}  # name: (material, faces), in the order the parts are built
        self.faces = None
        self.shared = {}

    def group(self, name, material):
        """Makes the group current; parts built at different times may share one."""
        entry = self.groups.setdefault(name, (material, []))
        assert entry[0] == material, name
        self.faces = entry[1]

    def surface(self):
        """Starts a smooth surface: its faces share vertices, and so their normals average."""
        self.shared = {}

    def vertex(self, p):
        key = tuple(round(c, 4) + 0.0 for c in p)
        if key not in self.shared:
            self.vertices.append(key)
            self.shared[key] = len(self.vertices)
        return self.shared[key]

    def face(self, points, outward):
        """Adds a polygon, turned so that its normal points along outward."""
        keys = []
        for p in points:
            key = tuple(round(c, 4) + 0.0 for c in p)
            if not keys or key != keys[-1]:
                keys.append(key)
        if len(keys) > 1 and keys[0] == keys[-1]:
            keys.pop()
        normal = newell(keys)
        if len(keys) < 3 or dot(normal, normal) < 1e-14:
            return
        if dot(normal, outward) < 0:
            keys.reverse()
        self.faces.append([self.vertex(k) for k in keys])

    def panel(self, points, outward):
        """A flat face with vertices of its own."""
        self.surface()
        self.face(points, outward)
        self.surface()


def box(mesh, x0, x1, y0, y1, z0, z1):
    corners = {(i, j, k): ((x0, x1)[i], (y0, y1)[j], (z0, z1)[k])
               for i in (0, 1) for j in (0, 1) for k in (0, 1)}
    for axis in range(3):
        for side in (0, 1):
            quad = []
            for a, b in ((0, 0), (1, 0), (1, 1), (0, 1)):
                index = [a, b]
                index.insert(axis, side)
                quad.append(corners[tuple(index)])
            outward = [0, 0, 0]
            outward[axis] = 1 if side else -1
            mesh.panel(quad, outward)


def mirrored(build):
    """Builds a part on both sides of the vehicle: side -1 is the left, +1 the right."""
    for side in (-1, 1):
        build(side)


def revolve(mesh, profile, centre, axis, u, v, lug=None):
    """A surface of revolution about axis through centre. profile lists (along, radius) pairs;
    drawn with the radius across and the axis up, its outside lies to the right of the walk.
    lug(k, j) adds to the radius of profile point j at angle step k."""
    mesh.surface()
    rings = []
    for k in range(SEGMENTS):
        angle = 2 * math.pi * k / SEGMENTS
        c, s = math.cos(angle), math.sin(angle)
        ring = []
        for j, (along, radius) in enumerate(profile):
            r = radius + (lug(k, j) if lug else 0.0)
            ring.append(tuple(centre[i] + axis[i] * along + r * (c * u[i] + s * v[i])
                              for i in range(3)))
        rings.append(ring)
    for k in range(SEGMENTS):
        ring, after = rings[k], rings[(k + 1) % SEGMENTS]
        angle = 2 * math.pi * (k + 0.5) / SEGMENTS
        radial = tuple(math.cos(angle) * u[i] + math.sin(angle) * v[i] for i in range(3))
        for j in range(len(profile) - 1):
            da = profile[j + 1][0] - profile[j][0]
            dr = profile[j + 1][1] - profile[j][1]
            outward = tuple(da * radial[i] - dr * axis[i] for i in range(3))
            mesh.face([ring[j], ring[j + 1], after[j + 1], after[j]], outward)
    mesh.surface()


def wheel_frame(axis):
    """Two unit vectors that span the plane of a wheel turning about axis."""
    up = (0.0, 1.0, 0.0) if abs(axis[1]) < 0.9 else (1.0, 0.0, 0.0)
    u = (axis[1] * up[2] - axis[2] * up[1], axis[2] * up[0] - axis[0] * up[2],
         axis[0] * up[1] - axis[1] * up[0])
    length = math.sqrt(dot(u, u))
    u = tuple(c / length for c in u)
    v = (axis[1] * u[2] - axis[2] * u[1], axis[2] * u[0] - axis[0] * u[2],
         axis[0] * u[1] - axis[1] * u[0])
    return u, v


TYRE_RADIUS = 0.40
RIM_RADIUS = 0.24
TYRE_PROFILE = [(-0.13, RIM_RADIUS), (-0.145, 0.30), (-0.15, 0.345), (-0.145, 0.375),
                (-0.13, 0.392), (-0.10, 0.40), (-0.05, 0.40), (0.0, 0.40), (0.05, 0.40),
                (0.10, 0.40), (0.13, 0.392), (0.145, 0.375), (0.15, 0.345), (0.145, 0.30),
                (0.13, RIM_RADIUS)]
TREAD = range(5, 10)
SHOULDERS = (3, 4, 10, 11)

RIM_PROFILE = [(0.125, RIM_RADIUS - 0.02), (0.135, RIM_RADIUS), (0.14, RIM_RADIUS - 0.012),
               (0.13, RIM_RADIUS - 0.03), (0.10, 0.17), (0.09, 0.12), (0.105, 0.10),
               (0.125, 0.085), (0.14, 0.06), (0.15, 0.03), (0.152, 0.0)]


def tread_lug(k, j):
    """Knobby tread: blocks on every other pair of angle steps, stepped shoulders."""
    if (k % 4) >= 2:
        return 0.0
    if j in TREAD:
        return 0.018
    if j in SHOULDERS:
        return 0.01
    return 0.0


def wheel(mesh, centre, axis):
    """A tyre and its rim about axis, the rim's face towards +axis."""
    u, v = wheel_frame(axis)
    mesh.group("tyres" if centre[1] < 0.5 else "spare", "rubber")
    revolve(mesh, TYRE_PROFILE, centre, axis, u, v, tread_lug)
    mesh.group("rims", "steel")
    revolve(mesh, RIM_PROFILE, centre, axis, u, v)
    for n in range(5):
        angle = 2 * math.pi * (n + 0.5) / 5
        at = tuple(centre[i] + 0.07 * (math.cos(angle) * u[i] + math.sin(angle) * v[i])
                   for i in range(3))
        lug_nut(mesh, at, axis, u, v)


def lug_nut(mesh, at, axis, u, v):
    mesh.surface()
    corners = []
    for k in range(6):
        angle = 2 * math.pi * k / 6
        corners.append(tuple(0.014 * (math.cos(angle) * u[i] + math.sin(angle) * v[i])
                             for i in range(3)))
    base = tuple(at[i] + 0.12 * axis[i] for i in range(3))
    top = tuple(at[i] + 0.15 * axis[i] for i in range(3))
    for k in range(6):
        a, b = corners[k], corners[(k + 1) % 6]
        mid = tuple(a[i] + b[i] for i in range(3))
        mesh.panel([tuple(base[i] + a[i] for i in range(3)), tuple(base[i] + b[i] for i in range(3)),
                    tuple(top[i] + b[i] for i in range(3)), tuple(top[i] + a[i] for i in range(3))],
                   mid)
    mesh.panel([tuple(top[i] + c[i] for i in range(3)) for c in corners], axis)


# Body layout along z (front at +z) and up y.
FRONT, REAR = 1.95, -1.85
WHEELS_Z = (1.25, -1.05)
WHEEL_Y = TYRE_RADIUS
ARCH = 0.50
SILL, BELT = 0.50, 1.12
HALF_WIDTH = 0.86
BEVEL = 0.03
TRACK = 0.79


def arch_span(zc):
    half = math.sqrt(ARCH * ARCH - (SILL - WHEEL_Y) ** 2)
    return zc - half, zc + half


def sill_profile():
    """(z, bottom) points of the body side from the rear to the front, arches cut out."""
    points = [(REAR, SILL)]
    for zc in sorted(WHEELS_Z):
        start, end = arch_span(zc)
        a0 = math.asin((SILL - WHEEL_Y) / ARCH)
        for k in range(25):
            angle = math.pi - a0 - (math.pi - 2 * a0) * k / 24
            points.append((zc + ARCH * math.cos(angle), WHEEL_Y + ARCH * math.sin(angle)))
    points.append((FRONT, SILL))
    return points


def body(mesh):
    mesh.group("body", "paint")
    sill = sill_profile()
    top = BELT - BEVEL

    def side(s):
        x = s * HALF_WIDTH
        mesh.surface()
        for (z0, y0), (z1, y1) in zip(sill, sill[1:]):
            mesh.face([(x, y0, z0), (x, y1, z1), (x, top, z1), (x, top, z0)], (s, 0, 0))
        mesh.surface()
        # A bevel along the top edge catches the light above the flat side.
        mesh.panel([(x, top, REAR), (x, top, FRONT), (x - s * BEVEL, BELT, FRONT),
                    (x - s * BEVEL, BELT, REAR)], (s, 1, 0))
    mirrored(side)
    inner = HALF_WIDTH - BEVEL
    mesh.panel([(-inner, BELT, REAR), (inner, BELT, REAR), (inner, BELT, FRONT),
                (-inner, BELT, FRONT)], (0, 1, 0))
    for z, facing in ((FRONT, 1), (REAR, -1)):
        mesh.panel([(-HALF_WIDTH, SILL, z), (HALF_WIDTH, SILL, z), (HALF_WIDTH, top, z),
                    (inner, BELT, z), (-inner, BELT, z), (-HALF_WIDTH, top, z)], (0, 0, facing))
    # The underside, wheel well ceilings included, as one strip across the width.
    mesh.surface()
    for (z0, y0), (z1, y1) in zip(sill, sill[1:]):
        mesh.face([(-HALF_WIDTH, y0, z0), (HALF_WIDTH, y0, z0), (HALF_WIDTH, y1, z1),
                   (-HALF_WIDTH, y1, z1)], (0, -1, 0))
    mesh.surface()


def door_lines(mesh):
    """Thin dark shut lines of the doors, just proud of the side."""
    mesh.group("trim", "black")

    def lines(s):
        x = s * (HALF_WIDTH + 0.002)
        front, rear = 0.60, -0.46
        for z in (front, rear):
            mesh.panel([(x, SILL + 0.06, z - 0.006), (x, SILL + 0.06, z + 0.006),
                        (x, BELT - 0.04, z + 0.006), (x, BELT - 0.04, z - 0.006)], (s, 0, 0))
        # The handle sits by the rear shut line.
        mesh.panel([(x, 0.98, rear + 0.06), (x, 0.98, rear + 0.2), (x, 1.005, rear + 0.2),
                    (x, 1.005, rear + 0.06)], (s, 0, 0))
    mirrored(lines)


def flares(mesh):
    """Black arch flares: a band around each arch, standing out of the side."""
    mesh.group("flares", "black")
    width = 0.075
    a0 = math.asin((SILL - WHEEL_Y) / ARCH)
    steps = 24

    def flare(s, zc):
        inner, outer = s * (HALF_WIDTH - 0.02), s * (HALF_WIDTH + 0.035)

        def point(r, k, x):
            angle = a0 + (math.pi - 2 * a0) * k / steps
            return (x, WHEEL_Y + r * math.sin(angle), zc + r * math.cos(angle))
        mesh.surface()
        for k in range(steps):
            mesh.face([point(ARCH, k, outer), point(ARCH + width, k, outer),
                       point(ARCH + width, k + 1, outer), point(ARCH, k + 1, outer)], (s, 0, 0))
        for r, sign in ((ARCH, -1), (ARCH + width, 1)):
            mesh.surface()
            for k in range(steps):
                mid = a0 + (math.pi - 2 * a0) * (k + 0.5) / steps
                radial = (0, sign * math.sin(mid), sign * math.cos(mid))
                mesh.face([point(r, k, inner), point(r, k, outer), point(r, k + 1, outer),
                           point(r, k + 1, inner)], radial)
        mesh.surface()
        for k in (0, steps):
            mesh.panel([point(ARCH, k, inner), point(ARCH, k, outer),
                        point(ARCH + width, k, outer), point(ARCH + width, k, inner)],
                       (0, -1, 0))
    for zc in WHEELS_Z:
        mirrored(lambda s: flare(s, zc))


def rockers(mesh):
    """Running boards between the arches."""
    mesh.group("trim", "black")
    rear_end = arch_span(WHEELS_Z[1])[1] + 0.08
    front_end = arch_span(WHEELS_Z[0])[0] - 0.08
    mirrored(lambda s: box(mesh, *sorted((s * (HALF_WIDTH - 0.1), s * (HALF_WIDTH + 0.05))),
                           SILL - 0.05, SILL + 0.03, rear_end, front_end))


ROOF = 1.82
COWL_Z, PILLAR_TOP_Z = 0.55, 0.36


def cabin_x(y):
    """Half width of the hardtop at height y: its sides lean in a little towards the roof."""
    return 0.82 - 0.05 * (y - BELT) / (ROOF - BELT)


def windscreen_z(y):
    return COWL_Z + (PILLAR_TOP_Z - COWL_Z) * (y - BELT) / (ROOF - BELT)


def cabin(mesh):
    mesh.group("hardtop", "white")
    outline = [(REAR, BELT), (COWL_Z, BELT), (PILLAR_TOP_Z, ROOF), (REAR + 0.02, ROOF)]

    def side(s):
        mesh.panel([(s * cabin_x(y), y, z) for z, y in outline], (s, 0.1, 0))
    mirrored(side)
    for (z0, y0), (z1, y1) in zip(outline[1:], outline[2:] + outline[:1]):
        outward = (0, z0 - z1, y1 - y0)
        mesh.panel([(-cabin_x(y0), y0, z0), (cabin_x(y0), y0, z0), (cabin_x(y1), y1, z1),
                    (-cabin_x(y1), y1, z1)], outward)


def glass(mesh):
    mesh.group("glass", "glass")
    low, high = BELT + 0.08, ROOF - 0.07

    def pane(s, outline):
        mesh.panel([(s * (cabin_x(y) + 0.004), y, z) for z, y in outline], (s, 0, 0))

    def windows(s):
        front_low, front_high = windscreen_z(low) - 0.08, windscreen_z(high) - 0.08
        pane(s, [(-0.36, low), (front_low, low), (front_high, high), (-0.36, high)])
        pane(s, [(REAR + 0.12, low), (-0.46, low), (-0.46, high), (REAR + 0.12, high)])
    mirrored(windows)
    # The windscreen lies on the sloping front of the hardtop, raised off it a little.
    slope = (PILLAR_TOP_Z - COWL_Z, ROOF - BELT)
    length = math.hypot(*slope)
    lift = (slope[1] / length * 0.004, -slope[0] / length * 0.004)
    shield = []
    for y, inset in ((BELT + 0.05, 1), (ROOF - 0.05, 1), (ROOF - 0.05, -1), (BELT + 0.05, -1)):
        x = inset * (cabin_x(y) - 0.07)
        shield.append((x, y + lift[1], windscreen_z(y) + lift[0]))
    mesh.panel(shield, (0, 0.3, 1))
    mesh.panel([(-0.66, low + 0.04, REAR - 0.004), (0.66, low + 0.04, REAR - 0.004),
                (0.64, high, REAR - 0.004), (-0.64, high, REAR - 0.004)], (0, 0, -1))


def mirrors(mesh):
    mesh.group("mirrors", "black")

    def mirror(s):
        z = windscreen_z(BELT + 0.12) - 0.10
        box(mesh, *sorted((s * cabin_x(1.2), s * (HALF_WIDTH + 0.1))), 1.19, 1.22, z - 0.03, z)
        box(mesh, *sorted((s * (HALF_WIDTH + 0.06), s * (HALF_WIDTH + 0.12))), 1.16, 1.32,
            z - 0.12, z)
    mirrored(mirror)


def bumpers(mesh):
    mesh.group("bumpers", "chrome")
    box(mesh, -0.92, 0.92, 0.44, 0.62, FRONT + 0.02, FRONT + 0.13)
    box(mesh, -0.92, 0.92, 0.44, 0.60, REAR - 0.12, REAR - 0.02)
    # Brackets tie the bumpers to the frame.
    for x in (-0.46, 0.46):
        box(mesh, x - 0.04, x + 0.04, 0.48, 0.56, FRONT - 0.05, FRONT + 0.02)
        box(mesh, x - 0.04, x + 0.04, 0.48, 0.56, REAR - 0.02, REAR + 0.05)


def grille(mesh):
    mesh.group("grille", "black")
    box(mesh, -0.44, 0.44, 0.70, 1.04, FRONT, FRONT + 0.012)
    mesh.group("bumpers", "chrome")
    for y in (0.76, 0.87, 0.98):
        box(mesh, -0.42, 0.42, y - 0.012, y + 0.012, FRONT + 0.012, FRONT + 0.02)


def headlights(mesh):
    axis = (0.0, 0.0, 1.0)
    for x in (-0.64, 0.64):
        centre = (x, 0.90, FRONT)
        u, v = wheel_frame(axis)
        mesh.group("bumpers", "chrome")
        revolve(mesh, [(0.0, 0.115), (0.03, 0.115), (0.035, 0.095)], centre, axis, u, v)
        mesh.group("headlights", "lamp")
        revolve(mesh, [(0.03, 0.095), (0.04, 0.08), (0.047, 0.05), (0.05, 0.0)], centre, axis,
                u, v)


def lamps(mesh):
    mesh.group("taillights", "red lens")

    def tail(s):
        box(mesh, *sorted((s * 0.70, s * (HALF_WIDTH + 0.012))), 0.80, 1.00, REAR - 0.012,
            REAR + 0.10)
    mirrored(tail)
    mesh.group("indicators", "amber lens")

    def marker(s):
        box(mesh, *sorted((s * (HALF_WIDTH - 0.01), s * (HALF_WIDTH + 0.006))), 0.95, 1.01,
            FRONT - 0.16, FRONT - 0.04)
        box(mesh, *sorted((s * 0.40, s * 0.52)), 0.66, 0.70, FRONT, FRONT + 0.016)
    mirrored(marker)


def chassis(mesh):
    mesh.group("chassis", "frame")
    for x in (-0.48, 0.40):
        box(mesh, x, x + 0.08, 0.34, 0.50, REAR + 0.05, FRONT - 0.05)
    for z in WHEELS_Z:
        u, v = wheel_frame((1.0, 0.0, 0.0))
        revolve(mesh, [(-TRACK + 0.1, 0.0), (-TRACK + 0.1, 0.05), (TRACK - 0.1, 0.05),
                       (TRACK - 0.1, 0.0)], (0, WHEEL_Y, z), (1.0, 0.0, 0.0), u, v)
        box(mesh, -0.05, 0.25, WHEEL_Y - 0.12, WHEEL_Y + 0.12, z - 0.13, z + 0.13)
    # The swing-out carrier that holds the spare wheel behind the tailgate.
    box(mesh, 0.25, 0.35, 1.05, 1.15, REAR - 0.22, REAR)


def roof_rack(mesh):
    mesh.group("roof rack", "black")
    for x in (-0.62, 0.54):
        box(mesh, x, x + 0.08, ROOF + 0.05, ROOF + 0.085, REAR + 0.1, PILLAR_TOP_Z - 0.12)
        for z in (REAR + 0.15, -0.75, PILLAR_TOP_Z - 0.2):
            box(mesh, x + 0.01, x + 0.07, ROOF, ROOF + 0.05, z - 0.03, z + 0.03)


def build():
    mesh = Mesh()
    body(mesh)
    door_lines(mesh)
    flares(mesh)
    rockers(mesh)
    cabin(mesh)
    glass(mesh)
    mirrors(mesh)
    bumpers(mesh)
    grille(mesh)
    headlights(mesh)
    lamps(mesh)
    chassis(mesh)
    roof_rack(mesh)
    for z in WHEELS_Z:
        for s in (-1, 1):
            wheel(mesh, (s * TRACK, WHEEL_Y, z), (float(s), 0.0, 0.0))
    wheel(mesh, (0.30, 1.10, REAR - 0.19), (0.0, 0.0, -1.0))
    return mesh


# name: (ambient, diffuse, specular, Ns on the MTL scale of 0 to 1000)
MATERIALS = {
    "paint": ((0.55, 0.10, 0.06), (0.72, 0.13, 0.08), (0.55, 0.55, 0.55), 300),
    "white": ((0.85, 0.85, 0.82), (0.88, 0.88, 0.85), (0.45, 0.45, 0.45), 250),
    "glass": ((0.08, 0.10, 0.14), (0.10, 0.13, 0.18), (0.85, 0.85, 0.90), 700),
    "rubber": ((0.06, 0.06, 0.06), (0.09, 0.09, 0.09), (0.10, 0.10, 0.10), 60),
    "steel": ((0.55, 0.56, 0.58), (0.62, 0.63, 0.66), (0.90, 0.90, 0.90), 600),
    "black": ((0.04, 0.04, 0.04), (0.06, 0.06, 0.06), (0.25, 0.25, 0.25), 150),
    "chrome": ((0.60, 0.60, 0.62), (0.70, 0.70, 0.72), (1.00, 1.00, 1.00), 800),
    "lamp": ((0.95, 0.95, 0.85), (0.98, 0.97, 0.88), (1.00, 1.00, 1.00), 900),
    "red lens": ((0.80, 0.04, 0.03), (0.90, 0.06, 0.04), (0.80, 0.60, 0.60), 700),
    "amber lens": ((0.90, 0.45, 0.02), (0.98, 0.55, 0.05), (0.80, 0.70, 0.50), 700),
    "frame": ((0.10, 0.10, 0.11), (0.16, 0.16, 0.17), (0.20, 0.20, 0.20), 100),
}


def number(value):
    return "%.4f" % value


def material_name(name):
    # Names are single words in the files.
    return name.replace(" ", "_")


def write_obj(mesh, path):
    lines = ["# A boxy off-road wagon, written by make_bronco.py.", "mtllib bronco.mtl"]
    lines += ["v %s %s %s" % tuple(number(c) for c in p) for p in mesh.vertices]
    for name, (material, faces) in mesh.groups.items():
        lines += ["g " + material_name(name), "usemtl " + material_name(material)]
        lines += ["f " + " ".join(str(i) for i in face) for face in faces]
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    return sum(len(face) - 2 for _, faces in mesh.groups.values() for face in faces)


def write_mtl(path):
    lines = ["# Materials of bronco.obj, written by make_bronco.py."]
    for name, (ambient, diffuse, specular, ns) in MATERIALS.items():
        lines += ["", "newmtl " + material_name(name)]
        for key, colour in (("Ka", ambient), ("Kd", diffuse), ("Ks", specular)):
            lines.append(key + " " + " ".join(number(c) for c in colour))
        lines.append("Ns " + number(ns))
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    mesh = build()
    triangles = write_obj(mesh, os.path.join(here, "bronco.obj"))
    write_mtl(os.path.join(here, "bronco.mtl"))
    print("bronco.obj: %d vertices, %d triangles" % (len(mesh.vertices), triangles))


if __name__ == "__main__":
    main()
