// The model record's lifetime and lookups.
#include "model.h"
#include "common.h"
#include "material.h"

#include <stdlib.h>
#include <string.h>

// Walks from the head, where vakPrependGroup inserts, so of two groups with one name the newest is
// found.
Group* vakFindGroup(Model* model, const char* name) {
    VAK_CHECK(model);
    for (Group* group = model->groups; group; group = group->next)
        if (strcmp(group->name, name) == 0)
            return group;
    return NULL;
}

Group* vakAddGroup(Model* model, const char* name) {
    Group* group = NULL;
    vakRunOperation([&] {
        group = vakFindGroup(model, name);
        if (!group)
            group = vakPrependGroup(model, name);
    });
    return group;
}

Group* vakPrependGroup(Model* model, const char* name) {
    // The copy is owned until the group holds it, so a failure thrown by the second allocation
    // still frees the name.
    vak::Owned<char> copy(vakStrdup(name));
    Group* group = (Group*)vakAlloc(1, sizeof(Group));
    group->name = copy.release();
    group->next = model->groups;
    model->groups = group;
    model->numgroups++;
    return group;
}

// A miss returns 0, which is also the first material's index, so the result alone does not tell
// the two apart.
uint32_t vakFindMaterial(const Model* model, const char* name) {
    VAK_CHECK(model);
    for (uint32_t i = 0; i < model->nummaterials; i++)
        if (strcmp(model->materials[i].name, name) == 0)
            return i;
    return vakMaterialMissing(name);
}

uint32_t vakMaterialMissing(const char* name) {
    vakWarn(stdout, "vakFindMaterial():  can't find material \"%s\".\n", name);
    return 0;
}

void vakFreeModel(Model* model) {
    VAK_CHECK(model);
    // free accepts null, so arrays the model never received need no test.
    free(model->path);
    free(model->mtllib);
    free(model->vertices);
    free(model->normals);
    free(model->texcoords);
    free(model->facetnorms);
    free(model->triangles);
    // The test keeps the loop from indexing a null array, whatever nummaterials says.
    if (model->materials) {
        for (uint32_t i = 0; i < model->nummaterials; i++)
            vakReleaseMaterial(&model->materials[i]);
        free(model->materials);
    }
    free(model->facematerials);
    free(model->colors);
    while (model->groups) {
        Group* group = model->groups;
        // The head moves on before its group is freed, since next lies inside that group.
        model->groups = group->next;
        free(group->name);
        free(group->triangles);
        free(group);
    }
    free(model);
}
