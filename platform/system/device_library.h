// The subsystems behind the device setup's lists (display, sound, input), brought up for as long
// as a DeviceLibrary lives, and the stable ids the lists give devices that have only a name.
#pragma once

#include <string>

#include "platform/types.h"  // Guid

namespace sorumedo {

enum class DeviceLibraryKind { kDisplay, kSound, kInput, kCount };

class DeviceLibrary {
 public:
  explicit DeviceLibrary(DeviceLibraryKind kind);
  ~DeviceLibrary();
  DeviceLibrary(const DeviceLibrary&) = delete;
  DeviceLibrary& operator=(const DeviceLibrary&) = delete;
  // False when the subsystem could not be brought up (nothing of it can be listed).
  bool loaded() const { return loaded_; }

 private:
  DeviceLibraryKind kind_;
  bool loaded_ = false;
};

// Tests: every load of that kind fails while fail is true.
void FailDeviceLibraryLoad(DeviceLibraryKind kind, bool fail);

// A 16-byte id made from a device's name: the same name gives the same id in every run.
Guid GuidFromName(const std::string& name);

}  // namespace sorumedo
