// Faults that the pipeline fuzz target found in the road from reading through the operations to
// writing and reading back, each pinned with its smallest input.
#include "support.h"
#include "vak.h"

#include <string.h>

#include <string>

namespace {

class Pipeline : public vaktest::TempDir {};

// A word longer than a line piece leaves a 127-character name: the OBJ's "u" word and the MTL's
// "n" word each fill 127 characters, and the line piece after them is the name. Written as
// "usemtl <name>" the line no longer fits one piece, and its last character starts a statement
// of its own when the file is read back: a face, a vertex, or a library that cannot be opened,
// which ends the process.
TEST_F(Pipeline, LongMaterialNameReadsBackAsWritten) {
    for (char last : {'f', 'v', 'm'}) {
        SCOPED_TRACE(std::string(1, last));
        std::string name = std::string(126, 'b') + last;
        write("m.mtl", "n" + std::string(126, 'a') + name + "\n");
        std::string obj = write("m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng x\nu" +
                                             std::string(126, 'c') + name + "\nf 1 2 3\n");
        Model* model = vakReadOBJ(obj.c_str());
        vakWriteOBJ(model, path("w.obj").c_str(), MODE_MATERIAL);
        Model* back = vakReadOBJ(path("w.obj").c_str());
        EXPECT_EQ(back->numvertices, model->numvertices);
        EXPECT_EQ(back->numtriangles, model->numtriangles);
        const Group* group = vakFindGroup(model, " x");
        const Group* groupBack = vakFindGroup(back, " x");
        ASSERT_NE(group, nullptr);
        ASSERT_NE(groupBack, nullptr);
        EXPECT_STREQ(back->materials[groupBack->material].name,
                     model->materials[group->material].name);
        vakFreeModel(back);
        vakFreeModel(model);
    }
}

} // namespace
