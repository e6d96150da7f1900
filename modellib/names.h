// Names to values for one read: the groups and the materials of a model found by name in flat
// tables, where walking the model's lists would cost a pass over them for each statement.
#ifndef VAK_NAMES_H
#define VAK_NAMES_H

#include "common.h"
#include "model.h"

#include <stdint.h>
#include <string.h>

#include <sys/random.h>
#include <vector>

namespace vak {

// Names to values for one read, in a flat table built for the read and freed with it, so a
// group or material statement finds its name without walking a list. Names are hashed under a
// key drawn for each table: the polynomial of their characters at a random point modulo the
// prime 2^61 - 1, under which two distinct names collide with a chance of their length over 2^61
// whatever they are, so no file can choose names that pile into one run of slots. The table
// holds the names' own pointers, which must outlive it.
template <typename Value> class NameIndex {
  public:
    NameIndex() {
        uint64_t key = (uint64_t)(uintptr_t)this * 0x9e3779b97f4a7c15u;
        if (getrandom(&key, sizeof key, GRND_NONBLOCK) != (ssize_t)sizeof key)
            key ^= (uint64_t)(uintptr_t)&key;
        key_ = key % (kPrime - 1) + 1;
        slots_.resize(16);
    }

    // The value of name, or null.
    const Value* find(const char* name) const {
        const Slot& slot = slots_[position(name, hash(name))];
        return slot.name ? &slot.value : nullptr;
    }

    // Adds name with value unless it is present: the first value given for a name is kept.
    void insert(const char* name, Value value) {
        uint64_t hashed = hash(name);
        Slot& slot = slots_[position(name, hashed)];
        if (slot.name)
            return;
        slot = {hashed, name, value};
        if (++count_ * 2 > slots_.size())
            grow();
    }

  private:
    static constexpr uint64_t kPrime = ((uint64_t)1 << 61) - 1;

    struct Slot {
        uint64_t hash;
        const char* name; // null in an empty slot
        Value value;
    };

    // a * b modulo kPrime, for a and b below 2^62; the result may be kPrime itself, which stands
    // for 0 as well.
    static uint64_t multiply(uint64_t a, uint64_t b) {
        unsigned __int128 product = (unsigned __int128)a * b;
        uint64_t sum = ((uint64_t)product & kPrime) + (uint64_t)(product >> 61);
        return sum >= kPrime ? sum - kPrime : sum;
    }
    uint64_t hash(const char* name) const {
        uint64_t hashed = 0;
        for (const unsigned char* c = (const unsigned char*)name; *c; ++c)
            hashed = multiply(hashed, key_) + *c + 1;
        return hashed;
    }
    // The slot that holds name, or the empty one where it would go: linear probing from the
    // slot the top bits of the spread hash choose.
    size_t position(const char* name, uint64_t hashed) const {
        size_t mask = slots_.size() - 1;
        size_t at = (size_t)((hashed * 0x9e3779b97f4a7c15u) >> 32) & mask;
        while (slots_[at].name && (slots_[at].hash != hashed || strcmp(slots_[at].name, name) != 0))
            at = (at + 1) & mask;
        return at;
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.name)
                slots_[position(slot.name, slot.hash)] = slot;
    }

    uint64_t key_;
    size_t count_ = 0;
    std::vector<Slot> slots_; // a power of two in size, at most half full
};

// The groups of one read by name.
class GroupIndex {
  public:
    explicit GroupIndex(Model* model) : model_(model) {
        // From the head, as vakFindGroup searches: the first match is the one kept.
        for (Group* group = model->groups; group; group = group->next)
            groups_.insert(group->name, group);
    }
    // As vakFindGroup.
    Group* find(const char* name) const {
        Group* const* found = groups_.find(name);
        return found ? *found : NULL;
    }
    // As vakAddGroup.
    Group* add(const char* name) {
        if (Group* group = find(name))
            return group;
        Group* group = vakPrependGroup(model_, name);
        if (group && group->name)
            groups_.insert(group->name, group);
        return group;
    }

  private:
    Model* model_;
    NameIndex<Group*> groups_;
};

// The materials of one read by name, first match kept, as vakFindMaterial finds them.
class MaterialIndex {
  public:
    explicit MaterialIndex(const Model* model) {
        for (uint32_t i = 0; i < model->nummaterials; i++)
            materials_.insert(model->materials[i].name, i);
    }
    // As vakFindMaterial, message included.
    uint32_t find(const char* name) const {
        const uint32_t* found = materials_.find(name);
        return found ? *found : vakMaterialMissing(name);
    }

  private:
    NameIndex<uint32_t> materials_;
};

} // namespace vak

#endif
