// The material libraries one read of an OBJ file has read. A file may name its libraries in turns,
// a.mtl, b.mtl, a.mtl and so on: each is read once, and named again it is served from what that
// reading gave, so the read stays linear however often the names alternate.
#ifndef VAK_LIBRARIES_H
#define VAK_LIBRARIES_H

#include "vak.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace vak {

struct Library;

class Libraries {
  public:
    Libraries();
    ~Libraries();
    Libraries(const Libraries&) = delete;
    Libraries& operator=(const Libraries&) = delete;

    // Does what vakReadMTL(model, name) does, with the same materials and messages, reading the
    // file only the first time name is given. model->path stays the same throughout one read,
    // so a name always means the same file.
    void read(Model* model, const char* name);

  private:
    std::unordered_map<std::string, std::unique_ptr<Library>> read_;
};

} // namespace vak

#endif
