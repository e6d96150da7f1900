"""Threads: the library's calls release the GIL, so threads read and prepare models at once, each
call with its own messages; a model another thread is working on is refused, never torn."""
import io
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import vak


def test_threads_read_files_at_once_each_with_its_own_messages(write):
    paths = []
    for i in range(12):
        text = "".join(f"v {k} {i} 0\n" for k in range(i + 3)) + "f 1 2 3\n"
        paths.append(write(f"m{i}.obj", text + (f"vq{i}\n" if i % 3 == 0 else "")))

    def load(i):
        try:
            model = vak.read(paths[i]).fit_unit_cube().compute_facet_normals()
            return len(model.vertices), model.facet_normals.shape
        except vak.Error as error:
            return str(error)

    with ThreadPoolExecutor(6) as pool:
        got = list(pool.map(load, list(range(12)) * 8))
    expected = [f'vakFirstPass(): Unknown token "vq{i}".' if i % 3 == 0 else (i + 3, (1, 3))
                for i in range(12)]
    assert got == expected * 8


def many_vertices(count):
    """OBJ text of count distinct vertices, enough for a weld to take a while."""
    positions = np.random.default_rng(7).random((count, 3))
    text = io.StringIO()
    np.savetxt(text, positions, fmt="v %.6f %.6f %.6f")
    return text.getvalue().encode()


def test_a_model_another_thread_works_on_is_refused(tmp_path):
    model = vak.read_bytes(many_vertices(200000), tmp_path / "m.obj")
    refused = threading.Event()

    # Welds until this thread has seen the model refused, which it can only see while the weld
    # runs with the GIL released; a bounded number of welds, so a GIL held throughout fails.
    def weld():
        for _ in range(500):
            if refused.is_set():
                return
            model.weld(0)

    worker = threading.Thread(target=weld)
    worker.start()
    while worker.is_alive() and not refused.is_set():
        try:
            model.vertices
        except vak.Error as error:
            assert str(error) == "vak.Model: another thread is running an operation on this model"
            refused.set()
    worker.join()
    assert refused.is_set()
    assert len(model.vertices) == 200000


def test_a_read_on_threads_gives_the_model_of_one(write):
    rows = [f"v {k % 1000} {k // 1000} 0.5\nvt 0.5 {k % 7}\n" + (
        f"f -1/-1 -2/-2 -3/-3\n" if k > 2 else "") + ("g part\nusemtl red\n" if k % 9999 == 0 else "")
        for k in range(300000)]
    path = write("big.obj", "mtllib m.mtl\n" + "".join(rows))
    write("m.mtl", "newmtl red\nKd 1 0 0\n")
    one = vak.read(path)
    assert path.stat().st_size > 8 << 20
    for threads in (3, 0):
        many = vak.read(path, threads=threads)
        for name in ("vertices", "texcoords", "faces", "face_texcoords", "face_materials"):
            np.testing.assert_array_equal(getattr(many, name), getattr(one, name))
        assert [g.name for g in many.groups] == [g.name for g in one.groups]
