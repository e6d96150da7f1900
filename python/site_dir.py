# Prints where the Python module is installed, relative to the install prefix given: of the
# directories the interpreter searches for packages, the shortest one under that prefix
# (lib/python3.11/dist-packages under /usr/local on Debian), else the standard one for it.
import os
import site
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
searched = [os.path.relpath(d, prefix) for d in site.getsitepackages()
            if d.startswith(prefix + os.sep)]
if searched:
    print(min(searched, key=lambda d: (d.count(os.sep), len(d))))
else:
    scheme = {"base": prefix, "platbase": prefix}
    print(os.path.relpath(sysconfig.get_path("platlib", "posix_prefix", scheme), prefix))
