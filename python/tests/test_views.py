"""Views: the model's own memory, edited both ways, alive as long as a view is, and left intact
when an operation replaces the array they show."""
import gc
import weakref

import numpy as np
import pytest

import vak


def test_a_write_through_a_view_is_seen_by_the_operations(quad, tmp_path):
    model = vak.read(quad)
    vertices = model.vertices
    assert np.shares_memory(vertices, model.vertices)
    vertices[:, 2] = vertices[:, 0]  # tilts the quad out of the z = 0 plane
    normal = model.compute_facet_normals().facet_normals[0]
    np.testing.assert_allclose(normal, [-1 / np.sqrt(2), 0, 1 / np.sqrt(2)], rtol=1e-6)
    model.write(tmp_path / "out.obj", vak.Mode.NONE)
    np.testing.assert_array_equal(vak.read(tmp_path / "out.obj").vertices, vertices)


def test_an_operation_in_place_is_seen_through_a_view(quad):
    model = vak.read(quad)
    vertices, colors = model.vertices, model.colors
    before = vertices.copy()
    model.scale(3)
    np.testing.assert_array_equal(vertices, before * 3)
    model.compute_facet_normals()
    facets = model.facet_normals
    model.flip_winding()
    np.testing.assert_array_equal(facets, [[0, 0, -1], [0, 0, -1]])
    colors[0] = [0.25, 0.5, 0.75]
    np.testing.assert_array_equal(model.colors[0], [0.25, 0.5, 0.75])


def test_face_materials_is_a_view_the_writer_follows(quad, tmp_path):
    model = vak.read(quad)
    model.face_materials[:] = 2
    model.write(tmp_path / "out.obj", vak.Mode.MATERIAL)
    np.testing.assert_array_equal(vak.read(tmp_path / "out.obj").face_materials, [2, 2])


def test_a_view_outlives_its_model(quad):
    model = vak.read(quad)
    alive = weakref.ref(model)
    vertices, texcoords = model.vertices, model.texcoords[1:]
    del model
    gc.collect()
    assert alive() is not None
    vertices *= 2  # the memory is still the model's, and still writable
    np.testing.assert_array_equal(vertices[2], [4, 2, 0])
    np.testing.assert_array_equal(texcoords[0], [1, 0])
    alive().scale(0.5)
    np.testing.assert_array_equal(vertices[2], [2, 1, 0])
    del vertices, texcoords
    gc.collect()
    assert alive() is None


# Each operation that gives the model a new array, and the arrays it replaces.
RECOMPUTING = [
    ("weld", lambda m: m.weld(10), ["vertices", "colors"]),
    ("compute_facet_normals", lambda m: m.compute_facet_normals(), ["facet_normals"]),
    ("vertex_normals", lambda m: m.vertex_normals(0), ["normals"]),
    ("planar_texcoords", lambda m: m.planar_texcoords(), ["texcoords"]),
    ("sphere_texcoords", lambda m: m.sphere_texcoords(), ["texcoords"]),
]


@pytest.mark.parametrize("name,operation,arrays", RECOMPUTING, ids=[r[0] for r in RECOMPUTING])
def test_views_keep_an_array_an_operation_replaces(quad, name, operation, arrays):
    model = vak.read(quad).compute_facet_normals().vertex_normals(90)
    views = {array: getattr(model, array) for array in arrays}
    before = {array: view.copy() for array, view in views.items()}
    operation(model)
    for array, view in views.items():
        np.testing.assert_array_equal(view, before[array])
        assert not np.shares_memory(view, getattr(model, array))
        view[...] = 7  # the old memory belongs to the views now
    del model
    gc.collect()
    for view in views.values():
        assert (view == 7).all()


def test_a_weld_shrinks_the_vertices_but_not_an_older_view(write):
    model = vak.read(write("m.obj", "v 0 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 3 4\nf 2 3 4\n"))
    vertices = model.vertices
    model.weld(0.001)
    assert vertices.shape == (4, 3) and model.vertices.shape == (3, 3)
    np.testing.assert_array_equal(model.faces, [[0, 1, 2], [0, 1, 2]])


def test_index_arrays_and_records_are_read_only_copies(quad):
    model = vak.read(quad)
    for copy in (model.faces, model.face_normals, model.face_texcoords,
                 model.groups[1].triangles):
        with pytest.raises(ValueError, match="read-only"):
            copy[0] = 1
    assert model.faces.dtype == np.int64
    assert not np.shares_memory(model.faces, model.faces)
    with pytest.raises(AttributeError):
        model.groups[1].name = "other"


def test_arrays_a_model_lacks_are_none(write):
    model = vak.read(write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"))
    assert model.normals is None and model.texcoords is None and model.colors is None
    assert model.facet_normals is None and model.face_materials is None
    assert model.materials == [] and model.mtllib is None
