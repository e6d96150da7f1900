"""Fixtures shared by the tests: the bundled model and small files written to a fresh directory."""
import pathlib

import pytest

ASSETS = pathlib.Path(__file__).resolve().parents[2] / "assets"


@pytest.fixture
def bronco():
    """The bundled model, bronco.obj with its bronco.mtl."""
    return ASSETS / "bronco.obj"


@pytest.fixture
def write(tmp_path):
    """write(name, text) writes text to a file of that name in a fresh directory, returns its path."""
    def write(name, text):
        path = tmp_path / name
        path.write_text(text)
        return path
    return write


# A quad cut into two triangles, with one texture coordinate and one normal per corner, vertex
# colours, and two groups of their own materials.
QUAD_OBJ = """mtllib quad.mtl
v 0 0 0 1 0 0
v 2 0 0 0 1 0
v 2 1 0 0 0 1
v 0 1 0 1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
g left
usemtl red
f 1/1/1 2/2/1 3/3/1
g right
usemtl blue
f 1/1/1 3/3/1 4/4/1
"""
QUAD_MTL = """newmtl red
Kd 1 0 0
Ns 500
illum 2
map_Kd -s 2 2 1 red wood.png
Pr 0.5
newmtl blue
Kd 0 0 1
d 0.5
"""


@pytest.fixture
def quad(write):
    """The path of the quad model, with its material library beside it."""
    write("quad.mtl", QUAD_MTL)
    return write("quad.obj", QUAD_OBJ)
