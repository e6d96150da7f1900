// The Python module vak: a model read by the library is a vak.Model whose arrays are numpy views
// of the model's own memory, its records plain Python objects and its operations methods. Every
// call installs a message handler on the calling thread for its own length and runs with the GIL
// released: the handler only gathers the messages, which become Python warnings and exceptions
// once the GIL is held again, so nothing the library says can end the interpreter.
#include "vak.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// vak.Error and vak.Warning, made with the module and kept for its life.
PyObject* errorType;
PyObject* warningType;

[[noreturn]] void raise(const std::string& message) {
    PyErr_SetString(errorType, message.c_str());
    throw py::error_already_set();
}

// A string of the model as Python text: names are bytes in the file, so bytes that are not UTF-8
// become surrogates, as file names do in Python, and nothing is lost.
py::object text(const char* bytes) {
    if (!bytes)
        return py::none();
    PyObject* decoded = PyUnicode_DecodeUTF8(bytes, (Py_ssize_t)strlen(bytes), "surrogateescape");
    if (!decoded)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(decoded);
}

// A path given as str, bytes or os.PathLike, as the bytes the library opens.
std::string fileName(const py::object& path) {
    return py::bytes(py::module_::import("os").attr("fsencode")(path));
}

// ---- Messages ----

// What the library said during one call. The handler touches no Python object, so it runs with
// the GIL released; the messages are reported once the call is over.
struct Messages {
    std::vector<std::string> warnings;
    std::string failure;

    static void receive(VakMessageKind kind, const char* text, void* context) {
        std::string message(text);
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        Messages* messages = static_cast<Messages*>(context);
        if (kind == VAK_FAILURE)
            messages->failure = message;
        else
            messages->warnings.push_back(message);
    }

    // Issues the warnings in order, then raises the failure, if there was one. A warning that the
    // warnings filter turns into an exception raises it instead.
    void report() const {
        for (const std::string& warning : warnings)
            if (PyErr_WarnEx(warningType, warning.c_str(), 1) < 0)
                throw py::error_already_set();
        if (!failure.empty())
            raise(failure);
    }
};

// Runs call, which calls the library, with the GIL released and a handler installed on this
// thread (handlers are per thread) for the call alone; returns what the library said.
template <typename Call> Messages callLibrary(Call&& call) {
    Messages messages;
    py::gil_scoped_release released;
    vakSetMessageHandler(Messages::receive, &messages);
    call();
    vakSetMessageHandler(nullptr, nullptr);
    return messages;
}

// ---- Arrays ----

// One array of the model that Python sees as a numpy view: each entry is columns numbers (a 1-D
// array when columns is 0), and an array that is 1-based has its element 0 left out of the view.
struct ArrayField {
    const char* name;
    py::dtype (*dtype)();
    size_t itemsize;
    uint32_t columns;
    uint32_t first; // 1 for the 1-based arrays, whose element 0 carries nothing
    void* (*data)(const Model&);
    void (*replace)(Model&, void*);
    uint32_t (*count)(const Model&);
    const char* doc;

    size_t entryBytes() const {
        return (columns ? columns : 1) * itemsize;
    }
    size_t bytes(const Model& model) const {
        return ((size_t)count(model) + first) * entryBytes();
    }
};

template <auto Data> void* dataOf(const Model& model) {
    return model.*Data;
}
template <auto Data> void replaceData(Model& model, void* data) {
    model.*Data = static_cast<std::remove_reference_t<decltype(model.*Data)>>(data);
}
template <auto Count> uint32_t countOf(const Model& model) {
    return model.*Count;
}

template <auto Data, auto Count>
ArrayField arrayField(const char* name, uint32_t columns, uint32_t first, const char* doc) {
    using Element = std::remove_pointer_t<std::remove_reference_t<decltype(Model().*Data)>>;
    return {name,         &py::dtype::of<Element>, sizeof(Element), columns, first,
            dataOf<Data>, replaceData<Data>,       countOf<Count>,  doc};
}

// Every array the model lends, one line each.
const ArrayField kArrays[] = {
    arrayField<&Model::vertices, &Model::numvertices>(
        "vertices", 3, 1, "The vertex positions, N x 3 float32: a view of the model's own array."),
    arrayField<&Model::normals, &Model::numnormals>(
        "normals", 3, 1, "The normals, N x 3 float32 (a view), or None when the model has none."),
    arrayField<&Model::texcoords, &Model::numtexcoords>(
        "texcoords", 2, 1,
        "The texture coordinates, N x 2 float32 (a view), or None when the model has none."),
    arrayField<&Model::colors, &Model::numvertices>(
        "colors", 3, 1,
        "Each vertex's red, green and blue, N x 3 float32 (a view), or None when no v line gave "
        "them."),
    arrayField<&Model::facetnorms, &Model::numfacetnorms>(
        "facet_normals", 3, 1,
        "One normal per triangle once compute_facet_normals() made them, N x 3 float32 (a view), "
        "or None."),
    arrayField<&Model::facematerials, &Model::numtriangles>(
        "face_materials", 0, 0,
        "Each triangle's material, an index into materials, uint32 (a view), or None when the "
        "model has no materials."),
    arrayField<&Model::faceobjects, &Model::numtriangles>(
        "face_objects", 0, 0,
        "Each triangle's object, an index into objects (0 before the first o), uint32 (a view), "
        "or None when the file has no o."),
    arrayField<&Model::facesmoothing, &Model::numtriangles>(
        "face_smoothing", 0, 0,
        "Each triangle's smoothing group (0 for off), uint32 (a view), or None when the file has "
        "no s."),
};
constexpr size_t kArrayCount = sizeof kArrays / sizeof kArrays[0];

size_t arrayNamed(const char* name) {
    for (size_t i = 0; i < kArrayCount; i++)
        if (strcmp(kArrays[i].name, name) == 0)
            return i;
    throw std::logic_error(std::string("vak: no array named ") + name);
}

// A copy, which numpy will not let anyone write to: writing to it could not change the model.
py::array frozen(py::array array) {
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

// The corner indices of count records (triangles, segments, points), 0-based: the model's index
// i is i - 1 here, and its 0, which names nothing, is -1. A field of N corners gives N columns,
// and a field of one index a 1-D array.
template <typename Record, typename Field>
py::array cornerIndices(const Record* records, uint32_t count, Field Record::*corners) {
    constexpr size_t kCorners = std::is_array_v<Field> ? std::extent_v<Field> : 1;
    std::vector<py::ssize_t> shape = {(py::ssize_t)count};
    if (std::is_array_v<Field>)
        shape.push_back((py::ssize_t)kCorners);
    py::array_t<int64_t> indices(shape);
    int64_t* out = indices.mutable_data();
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t* first = reinterpret_cast<const uint32_t*>(&(records[r].*corners));
        for (size_t k = 0; k < kCorners; k++)
            *out++ = (int64_t)first[k] - 1;
    }
    return frozen(indices);
}

py::array triangleCorners(const Model& model, uint32_t (Triangle::*corners)[3]) {
    return cornerIndices(model.triangles, model.numtriangles, corners);
}

// ---- Records ----

struct TextureMapRecord {
    py::object keyword, options, file;
};

struct MaterialRecord {
    py::object name;
    py::tuple diffuse, ambient, specular, emissive;
    float shininess;
    int32_t illum;
    float ior;
    py::list maps;
    py::object diffuse_map;
    py::list statements;
};

struct GroupRecord {
    py::object name;
    uint32_t material;
    py::array triangles, segments, points;
};

py::tuple rgba(const float* colour) {
    return py::make_tuple(colour[0], colour[1], colour[2], colour[3]);
}

// The kept statements, one string per line, without its line end.
py::list statementLines(const char* statements) {
    py::list lines;
    for (const char* line = statements; line && *line;) {
        const char* end = strchr(line, '\n');
        std::string one(line, end ? end : line + strlen(line));
        lines.append(text(one.c_str()));
        line = end ? end + 1 : line + one.size();
    }
    return lines;
}

MaterialRecord materialRecord(const Material& material) {
    py::list maps;
    for (uint32_t i = 0; i < material.nummaps; i++) {
        const TextureMap& map = material.maps[i];
        maps.append(TextureMapRecord{text(map.keyword), text(map.options), text(map.file)});
    }
    return {text(material.name),
            rgba(material.diffuse),
            rgba(material.ambient),
            rgba(material.specular),
            rgba(material.emissive),
            material.shininess,
            material.illum,
            material.ior,
            maps,
            text(material.diffusemap),
            statementLines(material.statements)};
}

// A list of 0-based indices the model owns, as a read-only copy.
py::array indexList(const uint32_t* indices, uint32_t count) {
    py::array_t<uint32_t> copy((py::ssize_t)count);
    if (count)
        memcpy(copy.mutable_data(), indices, count * sizeof(uint32_t));
    return frozen(copy);
}

GroupRecord groupRecord(const Group& group) {
    return {text(group.name), group.material, indexList(group.triangles, group.numtriangles),
            indexList(group.segments, group.numsegments), indexList(group.points, group.numpoints)};
}

// ---- The model ----

// A model and what Python holds of it. Views of an array share one base object, its loan (a
// capsule holding a Loan), which keeps the model alive. An operation that recomputes an array
// frees or resizes it, so before such an operation the loan takes the array over, the model goes
// on with a copy, and the views keep the array as it was: they never see freed memory.
class PyModel {
  public:
    explicit PyModel(Model* model) : model_(model) {}
    ~PyModel() {
        vakFreeModel(model_);
    }
    PyModel(const PyModel&) = delete;
    PyModel& operator=(const PyModel&) = delete;

    // The model, while no other thread runs an operation on it.
    const Model& use() const {
        if (busy_)
            raise("vak.Model: another thread is running an operation on this model");
        return *model_;
    }

    py::object view(py::handle self, size_t array) {
        const ArrayField& field = kArrays[array];
        const Model& model = use();
        char* data = static_cast<char*>(field.data(model));
        if (!data)
            return py::none();
        std::vector<py::ssize_t> shape = {(py::ssize_t)field.count(model)};
        if (field.columns)
            shape.push_back(field.columns);
        return py::array(field.dtype(), shape, data + field.first * field.entryBytes(),
                         loan(self, array));
    }

    // Runs call(model), an operation that recomputes the arrays named, with the GIL released and
    // the model marked busy; then reports what the library said.
    template <typename Call> void operate(const std::vector<const char*>& recomputed, Call&& call) {
        use();
        for (const char* name : recomputed)
            detach(arrayNamed(name));
        busy_ = true;
        Messages messages = callLibrary([&] { call(model_); });
        busy_ = false;
        messages.report();
    }

  private:
    struct Loan {
        PyModel* owner;       // the model whose array this is, or nullptr once it is taken over
        py::object keepalive; // the vak.Model while the array is the model's
        size_t array;
        void* taken; // the array once it was taken over, freed with its last view
    };

    static void endLoan(void* pointer) {
        Loan* loan = static_cast<Loan*>(pointer);
        if (loan->owner)
            loan->owner->loans_[loan->array] = nullptr;
        free(loan->taken);
        delete loan;
    }

    py::object loan(py::handle self, size_t array) {
        if (loans_[array])
            return py::reinterpret_borrow<py::object>(loans_[array]);
        py::capsule capsule(
            new Loan{this, py::reinterpret_borrow<py::object>(self), array, nullptr}, endLoan);
        loans_[array] = capsule.ptr();
        return std::move(capsule);
    }

    // Gives the array's views its memory for their own, and the model a copy to go on with.
    void detach(size_t array) {
        if (!loans_[array])
            return;
        const ArrayField& field = kArrays[array];
        size_t bytes = field.bytes(*model_);
        void* copy = malloc(bytes ? bytes : 1);
        if (!copy)
            throw std::bad_alloc();
        memcpy(copy, field.data(*model_), bytes);
        Loan* loan = static_cast<Loan*>(PyCapsule_GetPointer(loans_[array], nullptr));
        loan->taken = field.data(*model_);
        field.replace(*model_, copy);
        loan->owner = nullptr;
        loans_[array] = nullptr;
        loan->keepalive = py::none();
    }

    Model* model_;
    bool busy_ = false;
    PyObject* loans_[kArrayCount] = {}; // each array's live loan, borrowed: it clears its entry
};

PyModel& unwrap(py::handle self) {
    return self.cast<PyModel&>();
}

// The model a reader returned, owned before its warnings are issued, since a warnings filter can
// turn one into an exception. A reader returns no model only after a failure, which report raises.
std::unique_ptr<PyModel> wrap(Model* model, const Messages& messages) {
    std::unique_ptr<PyModel> owned(model ? new PyModel(model) : nullptr);
    messages.report();
    return owned;
}

// The thread count is the calling thread's setting in the library: set for the read alone.
std::unique_ptr<PyModel> readFile(const py::object& path, uint32_t threads) {
    std::string name = fileName(path);
    Model* model = nullptr;
    Messages messages = callLibrary([&] {
        vakSetReadThreads(threads);
        model = vakReadOBJ(name.c_str());
        vakSetReadThreads(1);
    });
    return wrap(model, messages);
}

std::unique_ptr<PyModel> readBytes(const py::buffer& data, const py::object& path) {
    std::string name = fileName(path);
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0)
        throw py::error_already_set();
    Model* model = nullptr;
    Messages messages = callLibrary(
        [&] { model = vakReadOBJFromMemory(view.buf, (size_t)view.len, name.c_str()); });
    PyBuffer_Release(&view);
    return wrap(model, messages);
}

py::list groups(const Model& model) {
    std::vector<const Group*> made;
    for (const Group* group = model.groups; group; group = group->next)
        made.push_back(group);
    py::list records;
    for (auto group = made.rbegin(); group != made.rend(); ++group)
        records.append(groupRecord(**group));
    return records;
}

// The corner indices of the model's records Records, as cornerIndices gives them.
template <auto Records, auto Count, auto Corners> py::array indexCopy(const PyModel& model) {
    const Model& record = model.use();
    return cornerIndices(record.*Records, record.*Count, Corners);
}

// None for index 0, which names no object, then the names: face_objects indexes it directly.
py::list objects(const Model& model) {
    py::list names;
    names.append(py::none());
    for (uint32_t i = 1; model.objects && i <= model.numobjects; i++)
        names.append(text(model.objects[i]));
    return names;
}

py::list materials(const Model& model) {
    py::list records;
    for (uint32_t i = 0; i < model.nummaterials; i++)
        records.append(materialRecord(model.materials[i]));
    return records;
}

// An operation as a method that returns the model, for chaining. An operation that needs an
// array (needs, with the message to raise without it) is refused before it starts: the library
// would end the process.
template <typename... Args, typename Call>
auto method(std::vector<const char*> recomputed, Call call, float* Model::*needs = nullptr,
            const char* message = nullptr) {
    return [recomputed, call, needs, message](py::object self, Args... args) {
        PyModel& model = unwrap(self);
        if (needs && !(model.use().*needs))
            raise(message);
        model.operate(recomputed, [&](Model* record) { call(record, args...); });
        return self;
    };
}

void defineRecords(py::module_& module) {
    py::class_<TextureMapRecord>(module, "TextureMap",
                                 "A texture map statement of a material: map_Kd -s 2 2 1 wood.png "
                                 "is the keyword map_Kd, the options -s 2 2 1 and the file "
                                 "wood.png.")
        .def_readonly("keyword", &TextureMapRecord::keyword)
        .def_readonly("options", &TextureMapRecord::options)
        .def_readonly("file", &TextureMapRecord::file)
        .def("__repr__", [](const TextureMapRecord& map) {
            return py::str("TextureMap({!r}, {!r}, {!r})")
                .format(map.keyword, map.options, map.file);
        });
    py::class_<MaterialRecord>(module, "Material",
                               "A material as the model holds it: colours as RGBA tuples, "
                               "shininess on OpenGL's 0 to 128 scale.")
        .def_readonly("name", &MaterialRecord::name)
        .def_readonly("diffuse", &MaterialRecord::diffuse)
        .def_readonly("ambient", &MaterialRecord::ambient)
        .def_readonly("specular", &MaterialRecord::specular)
        .def_readonly("emissive", &MaterialRecord::emissive)
        .def_readonly("shininess", &MaterialRecord::shininess)
        .def_readonly("illum", &MaterialRecord::illum, "0 when the library gives none")
        .def_readonly("ior", &MaterialRecord::ior, "0 when the library gives none")
        .def_readonly("maps", &MaterialRecord::maps, "The texture maps, in file order")
        .def_readonly("diffuse_map", &MaterialRecord::diffuse_map,
                      "The file of the last map_Kd, or None")
        .def_readonly("statements", &MaterialRecord::statements,
                      "Every other statement, verbatim, one string per line")
        .def("__repr__", [](const MaterialRecord& material) {
            return py::str("Material({!r})").format(material.name);
        });
    py::class_<GroupRecord>(module, "Group", "A named group of triangles sharing one material.")
        .def_readonly("name", &GroupRecord::name)
        .def_readonly("material", &GroupRecord::material, "An index into Model.materials")
        .def_readonly("triangles", &GroupRecord::triangles,
                      "Indices into the model's triangles (the rows of faces), uint32, a copy")
        .def_readonly("segments", &GroupRecord::segments,
                      "Indices into the model's segments (the rows of segments), uint32, a copy")
        .def_readonly("points", &GroupRecord::points,
                      "Indices into the model's points, uint32, a copy")
        .def("__repr__", [](const GroupRecord& group) {
            return py::str("Group({!r}, material={}, {} triangles)")
                .format(group.name, group.material, py::len(group.triangles));
        });
}

void defineProperties(py::class_<PyModel>& model) {
    for (size_t i = 0; i < kArrayCount; i++)
        model.def_property_readonly(
            kArrays[i].name, [i](py::object self) { return unwrap(self).view(self, i); },
            kArrays[i].doc);
    model
        .def_property_readonly(
            "path",
            [](const PyModel& m) {
                return py::module_::import("os").attr("fsdecode")(py::bytes(m.use().path));
            },
            "The file name the model was read from")
        .def_property_readonly(
            "mtllib", [](const PyModel& m) { return text(m.use().mtllib); },
            "The material library the file names, or None")
        .def_property_readonly(
            "faces", [](const PyModel& m) { return triangleCorners(m.use(), &Triangle::vindex); },
            "Each triangle's vertices, N x 3 int64 rows of 0-based indices into vertices (-1 "
            "names nothing): a read-only copy")
        .def_property_readonly(
            "face_normals",
            [](const PyModel& m) { return triangleCorners(m.use(), &Triangle::nindex); },
            "Each triangle's normals, as faces indexes vertices: a read-only copy")
        .def_property_readonly(
            "face_texcoords",
            [](const PyModel& m) { return triangleCorners(m.use(), &Triangle::tindex); },
            "Each triangle's texture coordinates, as faces indexes vertices: a read-only copy")
        .def_property_readonly(
            "segments", indexCopy<&Model::segments, &Model::numsegments, &Segment::vindex>,
            "Each line segment's two vertices, N x 2 int64, indexed as faces: a read-only copy")
        .def_property_readonly(
            "segment_texcoords", indexCopy<&Model::segments, &Model::numsegments, &Segment::tindex>,
            "Each line segment's two texture coordinates, as segments indexes vertices (-1 where "
            "an end has none): a read-only copy")
        .def_property_readonly("points",
                               indexCopy<&Model::points, &Model::numpoints, &PointElement::vindex>,
                               "Each point's vertex, 1-D int64, indexed as faces: a read-only copy")
        .def_property_readonly(
            "objects", [](const PyModel& m) { return objects(m.use()); },
            "None, then the object names in the order first named, so that face_objects indexes "
            "it")
        .def_property_readonly(
            "groups", [](const PyModel& m) { return groups(m.use()); },
            "The groups in the order they were made: the group 'default' first")
        .def_property_readonly(
            "materials", [](const PyModel& m) { return materials(m.use()); },
            "The materials; 'default' first when there are any")
        .def("__repr__", [](const PyModel& m) {
            const Model& record = m.use();
            return py::str("<vak.Model {!r}: {} vertices, {} triangles>")
                .format(text(record.path), record.numvertices, record.numtriangles);
        });
}

void defineOperations(py::class_<PyModel>& model) {
    model
        .def("fit_unit_cube", method({}, vakFitUnitCube),
             "Centres the model on the origin and scales it uniformly into the cube from -1 to 1.")
        .def("scale", method<float>({}, vakScaleUniform), py::arg("factor"),
             "Multiplies every vertex by factor.")
        .def("flip_winding", method({}, vakFlipWinding),
             "Turns the model inside out: reverses every triangle and negates the normals.")
        .def("compute_facet_normals", method({"facet_normals"}, vakComputeFacetNormals),
             "Replaces facet_normals with one unit normal per triangle (zero for a zero-area "
             "one).")
        .def("vertex_normals",
             method<float>({"normals"}, vakVertexNormals, &Model::facetnorms,
                           "vertex_normals(): the model has no facet normals; call "
                           "compute_facet_normals() first"),
             py::arg("angle"),
             "Replaces normals and face_normals: at each vertex, facets within angle degrees of "
             "each other share one average normal.")
        .def("smoothing_group_normals",
             method({"normals"}, vakSmoothingGroupNormals, &Model::facetnorms,
                    "smoothing_group_normals(): the model has no facet normals; call "
                    "compute_facet_normals() first"),
             "Replaces normals and face_normals: at each vertex, the faces of one smoothing group "
             "(face_smoothing) share one average normal, and a face of group 0 keeps its facet "
             "normal.")
        .def("planar_texcoords", method({"texcoords"}, vakPlanarTexCoords),
             "Replaces texcoords with one pair per vertex, projected on the x-z plane.")
        .def("sphere_texcoords",
             method({"texcoords"}, vakSphereMapTexCoords, &Model::normals,
                    "sphere_texcoords(): the model has no normals; call vertex_normals() first"),
             "Replaces texcoords with one pair per normal, from its direction.")
        .def("weld", method<float>({"vertices", "colors"}, vakMergeVertices), py::arg("epsilon"),
             "Merges each vertex into the first earlier one within epsilon on every axis.")
        .def(
            "write",
            [](py::object self, const py::object& path, uint32_t mode) {
                std::string name = fileName(path);
                unwrap(self).operate({},
                                     [&](Model* model) { vakWriteOBJ(model, name.c_str(), mode); });
                return self;
            },
            py::arg("path"), py::arg("mode"),
            "Writes the model to path as OBJ with what mode (vak.Mode flags) asks for, and under "
            "Mode.MATERIAL its materials beside it.");
}

void defineModel(py::module_& module) {
    py::class_<PyModel> model(
        module, "Model",
        "A model read by vak.read or vak.read_bytes. Its float arrays are numpy views of the "
        "model's own memory: writing to them changes the model, the operations see it, and a view "
        "keeps the model alive. An operation that recomputes an array (compute_facet_normals, "
        "vertex_normals, smoothing_group_normals, planar_texcoords, sphere_texcoords, weld) gives "
        "the model a new one; views taken before keep the array as it was. Index arrays, groups, "
        "objects and materials are copies, made on each access.");
    defineProperties(model);
    defineOperations(model);
}

void defineMode(py::module_& module) {
    py::list flags;
    flags.append(py::make_tuple("NONE", MODE_NONE));
    flags.append(py::make_tuple("FLAT", MODE_FLAT));
    flags.append(py::make_tuple("SMOOTH", MODE_SMOOTH));
    flags.append(py::make_tuple("TEXTURE", MODE_TEXTURE));
    flags.append(py::make_tuple("COLOR", MODE_COLOR));
    flags.append(py::make_tuple("MATERIAL", MODE_MATERIAL));
    flags.append(py::make_tuple("VERTEXCOLOR", MODE_VERTEXCOLOR));
    py::object mode =
        py::module_::import("enum").attr("IntFlag")("Mode", flags, py::arg("module") = "vak");
    mode.attr("__doc__") = "What Model.write writes beside the positions: FLAT facet normals, "
                           "SMOOTH vertex normals, TEXTURE texture coordinates, MATERIAL the "
                           "materials; a mode the model cannot serve is narrowed with a warning.";
    module.attr("Mode") = mode;
}

} // namespace

PYBIND11_MODULE(vak, module) {
    module.doc() = "Wavefront OBJ models and their MTL materials, read, prepared and written by "
                   "the vak library, with numpy arrays.";
    uint32_t version = vakVersion();
    module.attr("__version__") = std::to_string(version / 10000) + "." +
                                 std::to_string(version / 100 % 100) + "." +
                                 std::to_string(version % 100);
    errorType = PyErr_NewException("vak.Error", PyExc_Exception, nullptr);
    warningType = PyErr_NewException("vak.Warning", PyExc_UserWarning, nullptr);
    if (!errorType || !warningType)
        throw py::error_already_set();
    module.add_object("Error", py::handle(errorType));
    module.add_object("Warning", py::handle(warningType));
    defineMode(module);
    defineRecords(module);
    defineModel(module);
    module.def(
        "read", readFile, py::arg("path"), py::arg("threads") = 1,
        "Reads an OBJ file and its material library into a Model. Failures raise "
        "vak.Error, warnings come as vak.Warning. threads: how many threads read it, 0 for one "
        "per processor; the model is the same on any number.");
    module.def("read_bytes", readBytes, py::arg("data"), py::arg("path"),
               "Reads OBJ text from a bytes-like object exactly as read() reads a file holding "
               "it; path is the name it goes by, in whose directory material libraries are "
               "found.");
}
