"""The operations: each as a method that returns its model, and a round trip through the writer."""
import numpy as np
import pytest

import vak


def check_fit(before, model):
    assert np.abs(model.vertices).max() == pytest.approx(1)
    np.testing.assert_allclose(model.vertices, (before.vertices - [1, 0.5, 0]) / 1, atol=1e-6)


def check_scale(before, model):
    np.testing.assert_array_equal(model.vertices, before.vertices * 2.5)


def check_flip(before, model):
    np.testing.assert_array_equal(model.faces, before.faces[:, ::-1])
    np.testing.assert_array_equal(model.face_texcoords, before.face_texcoords[:, ::-1])


def check_facets(before, model):
    np.testing.assert_array_equal(model.facet_normals, [[0, 0, 1], [0, 0, 1]])


def check_vertex_normals(before, model):
    np.testing.assert_array_equal(model.normals, [[0, 0, 1]] * 4)
    assert (model.face_normals >= 0).all()


def check_planar(before, model):
    assert model.texcoords.shape == (4, 2)
    np.testing.assert_array_equal(model.face_texcoords, model.faces)
    np.testing.assert_allclose(model.texcoords[2], [1.5, 0.5])


def check_sphere(before, model):
    assert len(model.texcoords) == len(model.normals)
    np.testing.assert_array_equal(model.face_texcoords, model.face_normals)


def check_weld(before, model):
    assert len(model.vertices) == 2  # every vertex within 1.5 of the first or of (2, 0, 0)
    np.testing.assert_array_equal(model.vertices, [[0, 0, 0], [2, 0, 0]])


def check_write(before, model):
    np.testing.assert_array_equal(vak.read(model.path + ".out.obj").faces, model.faces)


# Each operation, how it is called, and what it must leave.
OPERATIONS = [
    ("fit_unit_cube", lambda m: m.fit_unit_cube(), check_fit),
    ("scale", lambda m: m.scale(2.5), check_scale),
    ("flip_winding", lambda m: m.flip_winding(), check_flip),
    ("compute_facet_normals", lambda m: m.compute_facet_normals(), check_facets),
    ("vertex_normals", lambda m: m.compute_facet_normals().vertex_normals(90),
     check_vertex_normals),
    ("planar_texcoords", lambda m: m.planar_texcoords(), check_planar),
    ("sphere_texcoords", lambda m: m.compute_facet_normals().vertex_normals(90).sphere_texcoords(),
     check_sphere),
    ("weld", lambda m: m.weld(1.5), check_weld),
    ("write", lambda m: m.write(m.path + ".out.obj", vak.Mode.TEXTURE), check_write),
]


@pytest.mark.parametrize("name,operation,check", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_operation(quad, name, operation, check):
    model = vak.read(quad)
    assert operation(model) is model
    check(vak.read(quad), model)


def test_operations_chain(bronco):
    model = vak.read(bronco).fit_unit_cube().compute_facet_normals().vertex_normals(90)
    assert np.abs(model.vertices).max() == pytest.approx(1)
    lengths = np.linalg.norm(model.normals, axis=1)
    np.testing.assert_allclose(lengths[lengths > 0], 1, rtol=1e-5)


def test_round_trip_keeps_the_model(bronco, tmp_path):
    model = vak.read(bronco).compute_facet_normals().vertex_normals(60).planar_texcoords()
    out = tmp_path / "copy.obj"
    mode = vak.Mode.SMOOTH | vak.Mode.TEXTURE | vak.Mode.MATERIAL
    model.write(out, mode)
    again = vak.read(out)
    for array in ("vertices", "normals", "texcoords"):
        np.testing.assert_allclose(getattr(again, array), getattr(model, array), atol=1e-6)
    for array in ("faces", "face_normals", "face_texcoords", "face_materials"):
        np.testing.assert_array_equal(getattr(again, array), getattr(model, array))
    assert again.mtllib == "copy.mtl"
    assert [(g.name, g.material, list(g.triangles)) for g in again.groups] == [
        (g.name, g.material, list(g.triangles)) for g in model.groups]
    fields = ("name", "diffuse", "ambient", "specular", "emissive", "illum", "ior", "statements")
    assert [[getattr(m, f) for f in fields] for m in again.materials] == [
        [getattr(m, f) for f in fields] for m in model.materials]
    assert [m.shininess for m in again.materials] == pytest.approx(
        [m.shininess for m in model.materials])


def test_mode_flags_combine():
    assert vak.Mode.SMOOTH | vak.Mode.MATERIAL == 18
    assert [flag.name for flag in vak.Mode] == [
        "FLAT", "SMOOTH", "TEXTURE", "COLOR", "MATERIAL", "VERTEXCOLOR"]
    assert vak.Mode.NONE == 0
