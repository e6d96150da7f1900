"""Reading: the bundled model against a reading of its text made here, the records, and reading
from memory."""
import pathlib

import numpy as np
import pytest

import vak


def parse_obj(path):
    """The positions, fan-cut triangles (0-based), groups and usemtl names of a file of v, g,
    usemtl and f lines with plain vertex indices, as vak should read them."""
    vertices, faces, group_of, material_of = [], [], [], []
    group, material = "default", None
    for line in pathlib.Path(path).read_text().splitlines():
        keyword, _, rest = line.partition(" ")
        if keyword == "v":
            vertices.append([float(x) for x in rest.split()])
        elif keyword == "g":
            group = " " + rest  # the name keeps the blank after g
        elif keyword == "usemtl":
            material = rest
        elif keyword == "f":
            corners = [int(c) - 1 for c in rest.split()]
            for i in range(1, len(corners) - 1):
                faces.append([corners[0], corners[i], corners[i + 1]])
                group_of.append(group)
                material_of.append(material)
    return np.array(vertices, np.float32), np.array(faces), group_of, material_of


def parse_mtl(path):
    """Each material's Kd and Ns, by name, in file order."""
    materials, name = {}, None
    for line in pathlib.Path(path).read_text().splitlines():
        words = line.split()
        if words and words[0] == "newmtl":
            name = words[1]
            materials[name] = {}
        elif words and words[0] in ("Kd", "Ns"):
            materials[name][words[0]] = [float(x) for x in words[1:]]
    return materials


def test_bundled_model_reads_as_its_text_says(bronco):
    model = vak.read(bronco)
    vertices, faces, group_of, material_of = parse_obj(bronco)
    assert model.path == str(bronco)
    assert model.mtllib == "bronco.mtl"
    assert model.vertices.dtype == np.float32 and model.vertices.shape == vertices.shape
    np.testing.assert_array_equal(model.vertices, vertices)
    np.testing.assert_array_equal(model.faces, faces)
    assert model.normals is None and model.texcoords is None
    assert model.colors is None and model.facet_normals is None
    assert (model.face_normals == -1).all() and (model.face_texcoords == -1).all()

    names = [material.name for material in model.materials]
    mtl = parse_mtl(bronco.with_suffix(".mtl"))
    assert names == ["default"] + list(mtl)
    for material in model.materials[1:]:
        assert material.diffuse == pytest.approx(mtl[material.name]["Kd"] + [1], abs=1e-6)
        assert material.shininess == pytest.approx(mtl[material.name]["Ns"][0] * 128 / 1000)
    np.testing.assert_array_equal(model.face_materials, [names.index(m) for m in material_of])

    groups = model.groups
    assert [group.name for group in groups] == list(dict.fromkeys(["default"] + group_of))
    for group in groups:
        expected = [t for t, name in enumerate(group_of) if name == group.name]
        np.testing.assert_array_equal(group.triangles, expected)
        if expected:
            assert group.material == model.face_materials[expected[-1]]


def test_quad_records_hold_every_field(quad):
    model = vak.read(quad)
    np.testing.assert_array_equal(model.faces, [[0, 1, 2], [0, 2, 3]])
    np.testing.assert_array_equal(model.face_texcoords, [[0, 1, 2], [0, 2, 3]])
    np.testing.assert_array_equal(model.face_normals, [[0, 0, 0], [0, 0, 0]])
    np.testing.assert_array_equal(model.texcoords, [[0, 0], [1, 0], [1, 1], [0, 1]])
    np.testing.assert_array_equal(model.normals, [[0, 0, 1]])
    np.testing.assert_array_equal(model.colors, [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]])
    assert [(g.name, g.material, list(g.triangles)) for g in model.groups] == [
        ("default", 0, []), (" left", 1, [0]), (" right", 2, [1])]
    np.testing.assert_array_equal(model.face_materials, [1, 2])

    default, red, blue = model.materials
    assert default.name == "default" and red.name == "red" and blue.name == "blue"
    assert red.diffuse == (1, 0, 0, 1) and blue.diffuse == (0, 0, 1, 0.5)
    assert red.shininess == pytest.approx(64) and red.illum == 2 and blue.illum == 0
    assert [(m.keyword, m.options, m.file) for m in red.maps] == [
        ("map_Kd", "-s 2 2 1", "red wood.png")]
    assert red.diffuse_map == "red wood.png" and blue.diffuse_map is None
    assert red.statements == ["Pr 0.5"] and blue.statements == []
    assert red.emissive == (0, 0, 0, 1) and red.ior == 0


def test_read_bytes_gives_what_read_gives(quad):
    from_file = vak.read(quad)
    data = quad.read_bytes()
    for given in (data, bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
        model = vak.read_bytes(given, quad)
        assert model.path == str(quad)
        for name in ("vertices", "texcoords", "normals", "colors", "faces", "face_texcoords",
                     "face_materials"):
            np.testing.assert_array_equal(getattr(model, name), getattr(from_file, name))
        assert [m.name for m in model.materials] == ["default", "red", "blue"]


@pytest.mark.parametrize("kind", [str, pathlib.Path, lambda p: str(p).encode()])
def test_paths_may_be_str_pathlike_or_bytes(quad, kind, tmp_path):
    model = vak.read(kind(quad))
    assert model.path == str(quad)
    model.write(kind(tmp_path / "out.obj"), vak.Mode.NONE)
    assert (tmp_path / "out.obj").exists()


def test_names_that_are_not_utf8_survive(write):
    path = write("m.obj", "")
    path.write_bytes(b"v 0 0 0\nv 1 0 0\nv 0 1 0\ng caf\xe9\nf 1 2 3\n")
    name = vak.read(path).groups[1].name
    assert name == " caf\udce9" and name.encode("utf-8", "surrogateescape") == b" caf\xe9"


def test_a_model_cannot_be_made_but_by_reading():
    with pytest.raises(TypeError):
        vak.Model()
