/*
 * Keeps a registry in memory: a sorted map from lower-case key paths to values, under one lock. A
 * write takes the next number of a shared counter and stamps its key with it. Watches and
 * existence checks work by comparing these stamps, and writers wake the watches through one
 * condition variable.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>

#include "platform/posix/stand_in.h"

namespace zyl::platform {
namespace {

std::string Fold(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every path ends in a separator, so that a key's subkeys are exactly the paths that it begins.
std::string PathOf(const std::string& key) { return Fold(key.ends_with('\\') ? key : key + '\\'); }

struct Key {
  std::vector<RegistryValue> values;
  uint64_t lastChange = 0;

  auto Find(const std::string& name) {
    return std::ranges::find(values, Fold(name), [](const RegistryValue& value) { return Fold(value.name); });
  }
};

struct RegistryState {
  std::map<std::string, Key> keys;
  uint64_t changes = 0;
  std::condition_variable changed;

  // The latest change to the key or below it; 0 when there is no such key.
  uint64_t LastChange(const std::string& path) const {
    uint64_t last = 0;
    // Paths with a common beginning are neighbours in the sorted map, so the walk can stop at the
    // first mismatch. From "a\" it covers "a\b\" but not "ab\".
    for (auto key = keys.lower_bound(path); key != keys.end() && key->first.starts_with(path); ++key)
      last = std::max(last, key->second.lastChange);
    return last;
  }
};
using Store = Locked<RegistryState>;

class PosixRegistryWatch final : public RegistryWatch {
 public:
  // Starting from the current count leaves out writes made before the watch was opened.
  explicit PosixRegistryWatch(const std::string& key) : m_path(PathOf(key)), m_seen(Store()->changes) {}

  bool WaitForChange(uint32_t timeoutMs) override {
    Store store;
    auto hasChanged = [&] { return store->LastChange(m_path) > m_seen; };
    // The wait gives up the lock while it sleeps, so writers can get in. A change made between two
    // calls is found at once.
    if (!store->changed.wait_for(store.Lock(), std::chrono::milliseconds(timeoutMs), hasChanged)) return false;
    // Several writes merge into one wake: having seen 4, after writes 5 and 6 the watch returns
    // once and has seen 6.
    m_seen = store->changes;
    return true;
  }

 private:
  std::string m_path;
  uint64_t m_seen;
};

}  // namespace

std::vector<RegistryValue> EnumerateRegistryValues(const std::string& key) {
  Store store;
  auto found = store->keys.find(PathOf(key));
  return found == store->keys.end() ? std::vector<RegistryValue>() : found->second.values;
}

std::optional<RegistryValue> ReadRegistryValue(const std::string& key, const std::string& name) {
  // Wrapping the copied values in a Key reuses its case-blind search; a missing key is searched as
  // an empty list.
  Key copy{EnumerateRegistryValues(key)};
  auto value = copy.Find(name);
  return value == copy.values.end() ? std::nullopt : std::optional(*value);
}

// Stamps start at 1, so 0 means absent. Writing to "a\b" makes "a" exist too.
bool RegistryKeyExists(const std::string& key) { return Store()->LastChange(PathOf(key)) != 0; }

bool WriteRegistryValue(const std::string& key, const RegistryValue& value) {
  Store store;
  Key& target = store->keys[PathOf(key)];
  if (auto old = target.Find(value.name); old != target.values.end())
    *old = value;
  else
    target.values.push_back(value);
  target.lastChange = ++store->changes;
  // Watches on different keys share the condition, so all must wake and check their own path.
  store->changed.notify_all();
  return true;
}

void DeleteRegistryKey(const std::string& key) {
  std::erase_if(Store()->keys, [path = PathOf(key)](const auto& entry) { return entry.first.starts_with(path); });
}

std::unique_ptr<RegistryWatch> RegistryWatch::Open(const std::string& key) {
  return RegistryKeyExists(key) ? std::make_unique<PosixRegistryWatch>(key) : nullptr;
}

// The counter runs on, so a watch from before the reset still sees later writes as new.
void ResetRegistry() { Store()->keys.clear(); }

}  // namespace zyl::platform
