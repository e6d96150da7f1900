"""Messages: failures raise vak.Error and warnings come as vak.Warning, each with the library's
text; nothing is printed and nothing ends the interpreter."""
import os
import subprocess
import sys
import warnings

import pytest

import vak

TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\n"

# A file, and the failure reading it raises.
FAILURES = [
    ("unknown v token", TRIANGLE + "vq 1\n", 'vakFirstPass(): Unknown token "vq".'),
]

# A file, and the warnings reading it gives, in order.
WARNINGS = [
    ("bad index", TRIANGLE + "f 1 2 9\n",
     ["vakReadOBJ() warning: 1 face indices name no element and were set to 0."]),
    ("missing library", "mtllib none.mtl\n" + TRIANGLE + "usemtl red\nf 1 2 3\n",
     ['vakReadMTL() failed: can\'t open material file "{dir}/none.mtl".',
      'vakFindMaterial():  can\'t find material "red".']),
]


def read_warnings(path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        model = vak.read(path)
    return model, caught


def test_a_file_that_cannot_be_opened_raises(tmp_path, capfd):
    missing = tmp_path / "none.obj"
    with pytest.raises(vak.Error) as error:
        vak.read(missing)
    assert str(error.value) == f'vakReadOBJ() failed: can\'t open data file "{missing}".'
    with pytest.raises(vak.Error, match="^vakReadOBJ\\(\\) failed: can't open data file"):
        vak.read(tmp_path)  # a directory
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("name,text,message", FAILURES, ids=[f[0] for f in FAILURES])
def test_a_failing_read_raises_the_message(write, capfd, name, text, message):
    path = write("m.obj", text)
    with pytest.raises(vak.Error) as error:
        vak.read(path)
    assert str(error.value) == message
    with pytest.raises(vak.Error) as error:
        vak.read_bytes(path.read_bytes(), path)
    assert str(error.value) == message
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("name,text,messages", WARNINGS, ids=[w[0] for w in WARNINGS])
def test_warnings_come_through_the_warnings_module(write, capfd, name, text, messages):
    path = write("m.obj", text)
    model, caught = read_warnings(path)
    assert [str(w.message) for w in caught] == [m.format(dir=path.parent) for m in messages]
    assert all(w.category is vak.Warning for w in caught)
    assert caught[0].filename == __file__  # the caller's line, not the module's
    assert len(model.faces) == 1
    assert capfd.readouterr() == ("", "")


def test_a_warning_the_filter_makes_an_error_raises_it(write):
    path = write("m.obj", TRIANGLE + "f 1 2 9\n")
    with warnings.catch_warnings():
        warnings.simplefilter("error", vak.Warning)
        with pytest.raises(vak.Warning, match="1 face indices name no element"):
            vak.read(path)


def test_the_operations_report_their_messages(quad, tmp_path, capfd):
    model = vak.read_bytes(TRIANGLE.encode() + b"f 1 2 3\n", tmp_path / "m.obj")
    with pytest.raises(vak.Warning, match="^vakWriteOBJ\\(\\) warning: smooth normal output "
                                          "requested with no normals defined.$"):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            model.write(tmp_path / "out.obj", vak.Mode.SMOOTH)
    target = tmp_path / "no" / "out.obj"
    with pytest.raises(vak.Error) as error:
        model.write(target, vak.Mode.NONE)
    assert str(error.value) == f'vakWriteOBJ() failed: can\'t open file "{target}" to write.'
    unused = vak.read_bytes(b"v 5 5 5\n" + quad.read_bytes(), quad).compute_facet_normals()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        unused.vertex_normals(90)
    assert [str(w.message) for w in caught] == ["vakVertexNormals(): vertex w/o a triangle"]
    assert capfd.readouterr() == ("", "")


def test_what_the_library_would_abort_on_raises(quad):
    model = vak.read(quad)
    with pytest.raises(vak.Error) as error:
        model.vertex_normals(90)
    assert str(error.value) == ("vertex_normals(): the model has no facet normals; call "
                                "compute_facet_normals() first")
    with pytest.raises(vak.Error) as error:
        vak.read_bytes(b"v 0 0 0\nf 1 1 1\n", "m.obj").sphere_texcoords()
    assert str(error.value) == ("sphere_texcoords(): the model has no normals; call "
                                "vertex_normals() first")


def test_arguments_are_checked(quad):
    with pytest.raises(TypeError):
        vak.read(quad, threads=-1)
    assert len(vak.read(quad, threads=4).faces) == 2
    with pytest.raises(TypeError):
        vak.read_bytes("not bytes", "m.obj")
    with pytest.raises(TypeError):
        vak.read(quad).write("out.obj", -1)


def test_after_a_failure_the_interpreter_goes_on(tmp_path):
    script = ("import vak\n"
              "for _ in range(3):\n"
              "    try:\n"
              "        vak.read('none.obj')\n"
              "    except vak.Error as error:\n"
              "        print(error)\n"
              "print('still here')\n")
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                          text=True, env={"PYTHONPATH": os.path.dirname(vak.__file__)})
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == 'vakReadOBJ() failed: can\'t open data file "none.obj".\n' * 3 + \
        "still here\n"
