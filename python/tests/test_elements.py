"""Objects, smoothing groups, lines and points: the per-triangle views, the index arrays and the
normals by smoothing group."""
import numpy as np
import pytest

import vak

# Two objects; triangles in smoothing groups 1, 2 and off; lines and points, some in a group of
# their own, and a line end without a texture coordinate.
ELEMENTS_OBJ = """v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
vt 0 0
vt 1 1
f 1 2 4
o first
s 1
f 1 2 3
f 1 3 4
s 2
f 1 5 2
o second
s off
f 2 5 3
l 1 2 3
l 4/1 5/2
p 1 5
g lines
l 3/2 4
p 2
o first
s 1
f 3 5 4
"""


def read(write):
    return vak.read(write("elements.obj", ELEMENTS_OBJ))


def test_objects_and_smoothing_groups_per_triangle(write):
    model = read(write)
    assert model.objects == [None, "first", "second"]
    np.testing.assert_array_equal(model.face_objects, [0, 1, 1, 1, 2, 1])
    np.testing.assert_array_equal(model.face_smoothing, [0, 1, 1, 2, 0, 1])
    assert [model.objects[i] for i in model.face_objects[1:3]] == ["first", "first"]


def test_face_objects_and_smoothing_are_views_the_operations_follow(write):
    model = read(write)
    objects, smoothing = model.face_objects, model.face_smoothing
    assert objects.dtype == np.uint32 and smoothing.dtype == np.uint32
    assert np.shares_memory(objects, model.face_objects)
    assert np.shares_memory(smoothing, model.face_smoothing)
    objects[0] = 2
    assert model.face_objects[0] == 2
    smoothing[:] = 0  # every triangle off: each corner gets its own facet's normal
    model.compute_facet_normals().smoothing_group_normals()
    np.testing.assert_array_equal(model.normals[model.face_normals],
                                  np.repeat(model.facet_normals[:, None, :], 3, axis=1))


def test_a_model_without_o_or_s_has_neither_view(quad):
    model = vak.read(quad)
    assert model.face_objects is None and model.face_smoothing is None
    assert model.objects == [None]
    assert model.segments.shape == (0, 2) and model.points.shape == (0,)


def test_segments_and_points_are_0_based_copies(write):
    model = read(write)
    np.testing.assert_array_equal(model.segments, [[0, 1], [1, 2], [3, 4], [2, 3]])
    np.testing.assert_array_equal(model.segment_texcoords, [[-1, -1], [-1, -1], [0, 1], [1, -1]])
    np.testing.assert_array_equal(model.points, [0, 4, 1])
    for copy in (model.segments, model.segment_texcoords, model.points):
        assert copy.dtype == np.int64 and not copy.flags.writeable
    groups = {group.name: group for group in model.groups}  # g keeps the blank: " lines"
    np.testing.assert_array_equal(groups["default"].segments, [0, 1, 2])
    np.testing.assert_array_equal(groups["default"].points, [0, 1])
    np.testing.assert_array_equal(groups[" lines"].segments, [3])
    np.testing.assert_array_equal(groups[" lines"].points, [2])
    np.testing.assert_array_equal(groups[" lines"].triangles, [5])


def expected_smoothing_normals(model):
    """Each corner's normal by the rule: the unit sum of the facet normals of the faces of its
    smoothing group at its vertex, or its own facet's normal in group 0."""
    facets, faces, groups = model.facet_normals, model.faces, model.face_smoothing
    corners = np.repeat(facets[:, None, :], 3, axis=1)
    for t, group in enumerate(groups):
        if group == 0:
            continue
        for k, vertex in enumerate(faces[t]):
            sharing = [u for u in range(len(faces)) if groups[u] == group and vertex in faces[u]]
            total = facets[sharing].sum(axis=0)
            corners[t, k] = total / np.linalg.norm(total)
    return corners


def test_smoothing_group_normals_chains_and_follows_the_groups(write):
    model = read(write)
    assert model.compute_facet_normals().smoothing_group_normals() is model
    np.testing.assert_allclose(model.normals[model.face_normals],
                               expected_smoothing_normals(model), atol=1e-6)
    # Faces 1 and 2 share vertex 0 in group 1 and so one normal there; face 3 (group 2) does not.
    assert model.face_normals[1, 0] == model.face_normals[2, 0]
    assert model.face_normals[3, 0] != model.face_normals[1, 0]


def test_smoothing_group_normals_needs_facet_normals(write):
    model = read(write)
    with pytest.raises(vak.Error, match=r"^smoothing_group_normals\(\): the model has no facet "
                       r"normals; call compute_facet_normals\(\) first$"):
        model.smoothing_group_normals()
