"""Installing: cmake --install puts the module where the system's Python finds it, and the
README's example runs."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_install_puts_the_module_where_python_looks(tmp_path, bronco):
    if "VAK_BUILD_DIR" not in os.environ:
        pytest.skip("needs a build tree that installs (VAK_INSTALL), which ctest names")
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["VAK_CMAKE"], "--install", os.environ["VAK_BUILD_DIR"],
                    "--component", "python", "--prefix", prefix], check=True,
                   capture_output=True)
    relative = os.environ["VAK_PYTHON_INSTALL_DIR"]
    installed = list((prefix / relative).glob("vak.*.so"))
    assert len(installed) == 1
    # Under the prefix the build was configured for, that directory is on the interpreter's
    # own path, with no PYTHONPATH.
    searched = subprocess.run([sys.executable, "-c", "import sys; print('\\n'.join(sys.path))"],
                              env={}, check=True, capture_output=True, text=True).stdout
    assert os.path.join(os.environ["VAK_INSTALL_PREFIX"], relative) in searched.splitlines()
    script = "import sys, vak; print(vak.__file__); print(len(vak.read(sys.argv[1]).faces))"
    done = subprocess.run([sys.executable, "-c", script, bronco], cwd=tmp_path, check=True,
                          capture_output=True, text=True, env={"PYTHONPATH": installed[0].parent})
    assert done.stdout.splitlines() == [str(installed[0]), "26822"]


def test_the_readme_example_runs(tmp_path):
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    shutil.copytree(ROOT / "assets", tmp_path / "assets")
    import vak
    done = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, capture_output=True,
                          text=True, env={"PYTHONPATH": os.path.dirname(vak.__file__)})
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.startswith("16173 vertices, 26822 triangles, 17 groups\n")
    assert (tmp_path / "bronco_tall.obj").exists() and (tmp_path / "bronco_tall.mtl").exists()
